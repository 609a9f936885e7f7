#pragma once

#include "platform/core/export.h"

#include <QString>

#include <stdexcept>

namespace velmora {

// Every platform service fails with this: a stable code the application can act on
// ("invalid-credential", "not-found", "unavailable", ...) and a message for people.
class VELMORA_PLATFORM_EXPORT ServiceError : public std::runtime_error {
public:
    ServiceError(QString code, QString message);

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

} // namespace velmora

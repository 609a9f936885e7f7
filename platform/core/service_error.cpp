/*
 * Builds the error, converting the message to UTF-8 for what().
 */
#include "platform/core/service_error.h"

namespace velmora {

ServiceError::ServiceError(QString code, QString message)
    : std::runtime_error(message.toStdString()), code_(std::move(code)), message_(std::move(message))
{
}

} // namespace velmora

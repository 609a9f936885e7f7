#pragma once

#include "platform/core/service_error.h"

#include <QtGlobal>

#include <cstddef>

namespace velmora::server {

// What one answer holds in the server while it is built (the documents read for it and
// what it repeats), refused with "resource-exhausted" once past the server's limit, so
// that no request makes the server hold more than that, however many documents it
// names or how often.
class AnswerBudget {
public:
    explicit AnswerBudget(qint64 limitBytes)
        : limit_(limitBytes)
    {
    }

    void add(size_t bytes)
    {
        held_ += qint64(bytes);
        if (held_ > limit_)
            throw ServiceError(QStringLiteral("resource-exhausted"),
                QStringLiteral("The answer would be larger than %1 MB. Ask for fewer documents at once.")
                    .arg(limit_ / (1024 * 1024)));
    }
    // What was held has been sent or dropped.
    void release(size_t bytes) { held_ -= qint64(bytes); }
    void clear() { held_ = 0; }

private:
    const qint64 limit_;
    qint64 held_ = 0;
};

} // namespace velmora::server

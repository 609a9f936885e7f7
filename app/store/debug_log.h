#pragma once

#include <QString>

#include <functional>

namespace velmora {

// The developer's log of failures that are only logged, never shown to anyone (a
// session load that failed, a push registration that could not be refreshed). A burst
// of lines is cut short so that a failure repeating in a loop cannot flood the log;
// the next line that gets through says how many were dropped.
void debugLog(const QString& line);

// Sends the log's lines to `sink` instead of the Qt log while it lives, starting with
// an empty rate budget (tests).
class ScopedDebugLogSink {
public:
    explicit ScopedDebugLogSink(std::function<void(const QString&)> sink);
    ~ScopedDebugLogSink();
    ScopedDebugLogSink(const ScopedDebugLogSink&) = delete;
    ScopedDebugLogSink& operator=(const ScopedDebugLogSink&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

} // namespace velmora

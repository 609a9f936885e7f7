/*
 * Limits debug output to 20 lines per one-second window on a monotonic clock, counts the lines it
 * drops and reports that count in front of the next line that gets through. Lines go to an
 * installed sink, or otherwise to the velmora.debug logging category. ScopedDebugLogSink swaps a
 * sink in for its lifetime and restores the previous one afterwards. All callers share one static
 * state.
 */
#include "app/store/debug_log.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <utility>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(velmoraDebug, "velmora.debug")

constexpr int kLinesPerSecond = 20;

struct LogState {
    std::function<void(const QString&)> sink;
    qint64 windowStartMillis = -1;
    int linesInWindow = 0;
    int dropped = 0;
};

LogState& state()
{
    static LogState s;
    return s;
}

qint64 monotonicMillis()
{
    // A wall-clock change must not reopen or freeze the budget.
    return QDeadlineTimer::current().deadline();
}

} // namespace

void debugLog(const QString& line)
{
    LogState& s = state();
    const qint64 now = monotonicMillis();
    if (s.windowStartMillis < 0 || now - s.windowStartMillis >= 1000) {
        s.windowStartMillis = now;
        s.linesInWindow = 0;
    }
    if (s.linesInWindow >= kLinesPerSecond) {
        ++s.dropped;
        return;
    }
    ++s.linesInWindow;
    QString text = line;
    // The drop count is reported once and then cleared.
    if (s.dropped > 0) {
        text = QStringLiteral("(%1 earlier lines dropped) ").arg(s.dropped) + text;
        s.dropped = 0;
    }
    if (s.sink)
        s.sink(text);
    else
        qCDebug(velmoraDebug).noquote() << text;
}

ScopedDebugLogSink::ScopedDebugLogSink(std::function<void(const QString&)> sink)
    : previous_(std::exchange(state().sink, std::move(sink)))
{
    // A new sink starts with a fresh budget. linesInWindow is reset on the next call because
    // windowStartMillis is -1.
    state().windowStartMillis = -1;
    state().dropped = 0;
}

ScopedDebugLogSink::~ScopedDebugLogSink()
{
    // Only the sink is restored. The window and drop count carry over as they are.
    state().sink = std::move(previous_);
}

} // namespace velmora

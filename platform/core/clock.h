#pragma once

#include "platform/core/export.h"

#include <QDateTime>

namespace velmora {

// The one source of the current time. Code never asks the system clock directly, so
// tests can fix and move time.
class VELMORA_PLATFORM_EXPORT Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    qint64 nowMillis() const { return now().toMSecsSinceEpoch(); }

    // The system clock.
    static Clock& system();

    // The clock the application reads: the system clock unless a test installed another.
    static const Clock& current();
    static void setCurrent(const Clock* clock);
};

// Installs a clock for the lifetime of this object (tests).
class VELMORA_PLATFORM_EXPORT ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// A clock that stands still until moved.
class VELMORA_PLATFORM_EXPORT FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void set(QDateTime time) { now_ = std::move(time); }
    void advanceMillis(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_;
};

} // namespace velmora

#pragma once

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>
#include <string>

namespace velmora::test {

// A fixed reading time so that "absent date reads as now" is checkable.
class FixedTimeRecordTest : public ::testing::Test {
protected:
    static QDateTime readingTime() { return QDateTime(QDate(2026, 3, 14), QTime(9, 30, 15, 250), QTimeZone::utc()); }
    FixedClock clock_{readingTime()};
    ScopedClock scoped_{clock_};
};

// Times are built in an explicit zone, so the results do not depend on the
// machine's zone.
inline const QTimeZone kLondon("Europe/London");

// A stored instant and its timestamp value.
inline QDateTime storedTime() { return QDateTime(QDate(2025, 11, 2), QTime(17, 45, 5, 123), QTimeZone::utc()); }
inline Value storedStamp() { return Value(storedTime()); }

// Runs a reader that must fail on the given key.
inline void expectReadError(const std::function<void()>& read, const QString& key)
{
    try {
        read();
        ADD_FAILURE() << "read did not fail for " << key.toStdString();
    } catch (const records::RecordReadError& e) {
        EXPECT_EQ(e.key(), key) << e.what();
    }
}

} // namespace velmora::test

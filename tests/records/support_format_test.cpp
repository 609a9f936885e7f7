/*
 * Tests the support-case text helpers: which statuses count as closed, when a case is a shared
 * staff chat, and how a case's target response time becomes a sentence relative to now. It also
 * covers two derived records, bookable consultation slots and counselor duration labels. The
 * target label tests install a fixed clock at kNow, so every label is computed against 9:00 on 10
 * March 2026 in London.
 */
#include "app/records/counselor_performance_snapshot.h"
#include "app/records/date_format.h"
#include "app/records/scheduling_records.h"
#include "app/records/support_format.h"

#include "platform/core/clock.h"
#include "tests/records/record_test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::kLondon;

// 9:00 London time, so offsets of whole hours land on known calendar days in the labels below.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), kLondon);

// Builds a case with only a target time and a status set, the two inputs the label tests vary.
SupportCase caseWithTarget(std::optional<QDateTime> target, const QString& status = QStringLiteral("Open"))
{
    SupportCase supportCase;
    supportCase.targetResponseAt = std::move(target);
    supportCase.status = status;
    return supportCase;
}

// The status is trimmed and compared without regard to case, and must equal a closed word exactly,
// so "closed out" does not count.
TEST(SupportFormat, ClosedStatus)
{
    for (const char* status : { "  Closed ", "RESOLVED", "completed" })
        EXPECT_TRUE(isClosedSupportStatus(QString::fromUtf8(status))) << status;
    for (const char* status : { "Cancelled", "Open", "", "closed out" })
        EXPECT_FALSE(isClosedSupportStatus(QString::fromUtf8(status))) << status;
}

// The category match ignores surrounding blanks, and an assigned email of only blanks still means
// nobody owns the chat.
TEST(SupportFormat, SharedStaffChat)
{
    SupportCase supportCase;
    supportCase.category = QStringLiteral("  Staff Chat ");
    supportCase.assignedStaffEmail = QStringLiteral("   ");
    EXPECT_TRUE(isSharedStaffChatCase(supportCase));
    supportCase.assignedStaffEmail = QStringLiteral("ada@velmora.test");
    EXPECT_FALSE(isSharedStaffChatCase(supportCase));
    supportCase.assignedStaffEmail.clear();
    supportCase.category = QStringLiteral("Admissions");
    EXPECT_FALSE(isSharedStaffChatCase(supportCase));
}

// Whole days between now and the target are cut toward zero. At -20 h that is 0 days, so yesterday
// still reads "is", while -30 h is -1 day and reads "passed on". At 95 h it is 3 days and keeps
// "is", but 96 h is 4 days and switches to the colon form. A closed status reads "was" for both a
// past and a future target.
TEST(SupportFormat, TargetLabelCountsWholeDaysTowardZero)
{
    // ScopedClock makes the fixed clock the time source while it lives, so the labels do not
    // depend on the real date.
    FixedClock clock(kNow);
    ScopedClock scoped(clock);
    auto label = [](qint64 hoursFromNow, const QString& status = QStringLiteral("Open")) {
        return formatSupportTargetLabel(caseWithTarget(kNow.addSecs(hoursFromNow * 3600), status));
    };

    EXPECT_EQ(formatSupportTargetLabel(caseWithTarget(std::nullopt)),
        QStringLiteral("Target date will appear once this request is registered."));
    EXPECT_EQ(label(-20), QStringLiteral("Target response date is 9 Mar 2026."));
    EXPECT_EQ(label(-30), QStringLiteral("Target response date passed on 9 Mar 2026."));
    EXPECT_EQ(label(0), QStringLiteral("Target response date is 10 Mar 2026."));
    EXPECT_EQ(label(3 * 24 + 23), QStringLiteral("Target response date is 14 Mar 2026."));
    EXPECT_EQ(label(4 * 24), QStringLiteral("Target response date: 14 Mar 2026"));
    EXPECT_EQ(label(-30, QStringLiteral(" Resolved")), QStringLiteral("Target response date was 9 Mar 2026."));
    EXPECT_EQ(label(100, QStringLiteral("closed")), QStringLiteral("Target response date was 14 Mar 2026."));
}

// make trims the slot text for both label fields and appends the trimmed advisor name after a
// separator only when that name has text; staffName stays exactly as passed.
TEST(DerivedRecords, BookableSlotDisplayLabel)
{
    const auto general = BookableConsultationSlot::make(QStringLiteral("  Monday, 10:00 AM "));
    EXPECT_EQ(general, (BookableConsultationSlot { "Monday, 10:00 AM", "Monday, 10:00 AM", "" }));

    const auto blankAdvisor = BookableConsultationSlot::make(QStringLiteral("Monday, 10:00 AM"), QStringLiteral("  "));
    EXPECT_EQ(blankAdvisor.displayLabel, QStringLiteral("Monday, 10:00 AM"));
    EXPECT_EQ(blankAdvisor.staffName, QStringLiteral("  "));

    const auto advisor
        = BookableConsultationSlot::make(QStringLiteral("Monday, 10:00 AM"), QStringLiteral(" Ada Lovelace "));
    EXPECT_EQ(advisor.displayLabel, QString::fromUtf8("Monday, 10:00 AM \xC2\xB7 Ada Lovelace"));
    EXPECT_EQ(advisor.staffName, QStringLiteral(" Ada Lovelace "));
}

TEST(DerivedRecords, SnapshotWithoutRepliesAwaitsFirstReply)
{
    // A snapshot with no average first response formats as still awaiting a reply, and 200 minutes
    // formats as 3h 20m.
    CounselorPerformanceSnapshot snapshot { StaffAdvisor {}, 3, 1, 0, std::nullopt, 2, 1, 0, 1 };
    EXPECT_EQ(formatDurationLabel(snapshot.averageFirstResponse), QStringLiteral("Awaiting first reply"));
    snapshot.averageFirstResponse = std::chrono::minutes(200);
    EXPECT_EQ(formatDurationLabel(snapshot.averageFirstResponse), QStringLiteral("3h 20m"));
}

} // namespace
} // namespace velmora

/*
 * Checks how the StudentRecord constructor fills a new record, that each record and each copy
 * holds its own containers, and how completionScore adds a fixed weight for each filled field. The
 * placeholder helper gives a record that scores zero. The score test then applies its steps in
 * order on that one record, so each expectation depends on every step before it. keysOf turns the
 * checklist's ordered keys into a list, so a single comparison with kArrivalItems checks both the
 * items and their order.
 */
#include "app/records/student_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

// Its blank phone and its stage left at the default earn no points, so completion tests built on
// it start from a score of 0.
StudentRecord placeholder()
{
    return StudentRecord(QStringLiteral("New Student"), QStringLiteral("new@student.test"), QString(),
                         QStringLiteral("Not set"), QStringLiteral("Upcoming intake"));
}

// The built-in arrival tasks in the order a new record lists them; the tests compare key order,
// not just membership.
const QStringList kArrivalItems{
    "Secure your accommodation plan",
    "Book travel to the UK",
    "Set up your UK SIM and mobile data",
    "Register with a GP",
    "Open a UK bank account",
    "Apply for your local travel card or railcard",
    "Prepare right-to-work or NI number guidance",
};

QStringList keysOf(const records::OrderedMap<QString, bool>& map)
{
    // Keys are copied in the map's own iteration order, which follows insertion, so equality with
    // kArrivalItems also checks that order.
    QStringList out;
    for (const QString& key : map.keys())
        out.append(key);
    return out;
}

TEST(StudentRecord, NewRecordDefaults)
{
    const StudentRecord s(QStringLiteral("Ada"), QStringLiteral(" Ada@Mail.test "), QStringLiteral("0700"),
                          QStringLiteral("Ghana"), QStringLiteral("September 2026"));
    EXPECT_EQ(s.email, QStringLiteral(" Ada@Mail.test ")); // kept as given
    EXPECT_EQ(s.phone, QStringLiteral("0700"));
    EXPECT_EQ(s.intake, QStringLiteral("September 2026"));
    EXPECT_TRUE(s.currentCity.isEmpty() && s.studyInterest.isEmpty() && s.budgetRange.isEmpty());
    EXPECT_EQ(s.assignedCounselor, QStringLiteral("Unassigned"));
    EXPECT_EQ(s.applicationStage, QStringLiteral("Discovery"));
    EXPECT_EQ(s.visaStatus, QStringLiteral("Not started"));
    EXPECT_EQ(s.accommodationStatus, QStringLiteral("Not started"));
    EXPECT_EQ(s.jobSupportStatus, QStringLiteral("Not started"));
    EXPECT_FALSE(s.acceptedPolicies || s.marketingOptIn || s.communityOptIn);
    EXPECT_TRUE(s.notificationPreferences.emailEnabled);
    EXPECT_FALSE(s.notificationPreferences.pushEnabled);
    EXPECT_FALSE(s.budgetPlanner.hasAnyData());
    EXPECT_TRUE(s.pushSubscriptions.isEmpty() && s.shortlistedUniversityIds.isEmpty()
                && s.selectedCourseByUniversity.isEmpty() && s.uploadedDocuments.isEmpty()
                && s.sharedDocuments.isEmpty() && s.notifications.isEmpty() && s.directMessages.isEmpty());
    // Every built-in task is present, in order, and each one starts undone.
    EXPECT_EQ(keysOf(s.arrivalChecklist), kArrivalItems);
    for (const auto& [item, done] : s.arrivalChecklist)
        EXPECT_FALSE(done) << item.toStdString();
}

TEST(StudentRecord, EachRecordOwnsItsChecklist)
{
    StudentRecord first = placeholder();
    StudentRecord second = placeholder();
    first.arrivalChecklist.insert(kArrivalItems[3], true);
    // Ticking a task in one record must not show in another record built from the same defaults.
    EXPECT_FALSE(second.arrivalChecklist.value(kArrivalItems[3]));

    // A copy is separate too, and so is a fresh default map.
    StudentRecord copy = first;
    copy.arrivalChecklist.insert(kArrivalItems[0], true);
    copy.shortlistedUniversityIds.insert(QStringLiteral("uni-1"));
    EXPECT_FALSE(first.arrivalChecklist.value(kArrivalItems[0]));
    EXPECT_TRUE(first.shortlistedUniversityIds.isEmpty());
    // defaultArrivalChecklistStatus hands back a new map on each call, so editing one result
    // leaves the next call's result untouched.
    auto fresh = StudentRecord::defaultArrivalChecklistStatus();
    fresh.insert(kArrivalItems[1], true);
    EXPECT_FALSE(StudentRecord::defaultArrivalChecklistStatus().value(kArrivalItems[1]));

    // A custom task goes after the built-in ones.
    first.arrivalChecklist.insert(QStringLiteral("Collect BRP"), false);
    // Inserting a new key appends it, so the seven built-in tasks stay first and in their order.
    EXPECT_EQ(keysOf(first.arrivalChecklist).mid(0, 7), kArrivalItems);
}

TEST(StudentRecord, CompletionScore)
{
    StudentRecord s = placeholder();
    EXPECT_EQ(s.completionScore(), 0);

    // A phone of only blanks earns nothing, so the score has to trim before it tests for text.
    s.phone = QStringLiteral("   ");
    s.applicationStage = QStringLiteral("Discovery");
    EXPECT_EQ(s.completionScore(), 0);

    // Each condition with its weight, added one after the other.
    const std::vector<std::pair<int, std::function<void(StudentRecord&)>>> steps{
        {10, [](StudentRecord& r) { r.phone = QStringLiteral("0700 000"); }},
        {10, [](StudentRecord& r) { r.currentCity = QStringLiteral("Leeds"); }},
        {10, [](StudentRecord& r) { r.studyInterest = QStringLiteral("Law"); }},
        {10, [](StudentRecord& r) { r.budgetRange = QStringLiteral("15k"); }},
        {20, [](StudentRecord& r) { r.shortlistedUniversityIds.insert(QStringLiteral("uni-1")); }},
        {10, [](StudentRecord& r) { r.selectedCourseByUniversity.insert(QStringLiteral("uni-1"), QStringLiteral("llb")); }},
        {20, [](StudentRecord& r) { r.uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("p.pdf")); }},
        {10, [](StudentRecord& r) { r.applicationStage = QStringLiteral("discovery"); }}, // case matters
    };
    int expected = 0;
    // Each step mutates the same record, so each expected score is the running sum: 10 after the
    // phone, 20 after the city, and so on up to 100.
    for (const auto& [weight, apply] : steps) {
        apply(s);
        expected += weight;
        EXPECT_EQ(s.completionScore(), expected);
    }
    // Guards the table itself: if a weight changes, the weights must still add to 100 for the cap
    // check below to mean anything.
    ASSERT_EQ(expected, 100);

    // Every condition: 120 points, capped at 100.
    s.applicationCases.append(StudentApplicationCase{});
    s.budgetPlanner.notes = QStringLiteral("Savings from summer job");
    // Application cases and budget planner data together add 20 more, giving 120 raw points, which
    // the score clips to 100.
    EXPECT_EQ(s.completionScore(), 100);

    StudentRecord other = placeholder();
    other.applicationCases.append(StudentApplicationCase{});
    other.budgetPlanner.tuitionFee = 1;
    // A single tuition fee of 1 is enough for the budget planner to count, and these two
    // conditions score without any profile field filled.
    EXPECT_EQ(other.completionScore(), 20);
    // Opt-ins and identity do not count.
    other.acceptedPolicies = other.marketingOptIn = other.communityOptIn = true;
    EXPECT_EQ(other.completionScore(), 20);
}

} // namespace
} // namespace velmora

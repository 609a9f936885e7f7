/*
 * Builds the desktops' identities and the documents they send, shared by both sides of the
 * comparison. A profile change's phone number ends with the change's sequence, which
 * profileSequenceOf reads back from a stored document. The first document carries sequence 0.
 * Booking ids come from the clock, kept strictly increasing per desktop by BookingIds.
 */
#include "bench/load_workload.h"

#include "tests/support/hostile_shapes.h"

#include <QDateTime>

namespace velmora::load {

// Students take indices 0 to students−1 and staff the rest. With 300 desktops and 5 staff, index 0
// is student-0001 and index 295 is staff-1. Servers are assigned round robin, so `servers` must be
// at least 1.
std::vector<Identity> identities(const LoadOptions& options, int servers)
{
    std::vector<Identity> desktops;
    const int students = options.desktops - options.staff;
    for (int i = 0; i < options.desktops; ++i) {
        Identity identity;
        identity.index = i;
        identity.staff = i >= students;
        identity.email = identity.staff ? QStringLiteral("staff-%1@velmora.co.uk").arg(i - students + 1)
                                        : QStringLiteral("student-%1@load.example.org").arg(i + 1, 4, 10, QLatin1Char('0'));
        identity.name = identity.staff ? QStringLiteral("Advisor %1").arg(i - students + 1)
                                       : QStringLiteral("Student %1").arg(i + 1);
        identity.server = i % servers;
        desktops.push_back(identity);
    }
    return desktops;
}

namespace {

// The desktop number, padded to four digits, followed by the sequence after the last space: index
// 6 with sequence 12 gives "+44 7700 0007 12".
QString phoneOf(const Identity& student, int sequence)
{
    return QStringLiteral("+44 7700 %1 %2").arg(student.index + 1, 4, 10, QLatin1Char('0')).arg(sequence);
}

// profileChange picks city number sequence % 5, so the city repeats every five changes.
const QStringList kCities { QStringLiteral("Manchester"), QStringLiteral("Leeds"), QStringLiteral("Glasgow"),
    QStringLiteral("Bristol"), QStringLiteral("London") };

} // namespace

// Its phone carries sequence 0, so a stored first document reads back as profile change 0;
// updatedAt is left to the server's clock.
ValueMap firstStudentDocument(const Identity& student)
{
    ValueMap notifications;
    for (const char* key : { "consultations", "applications", "messages", "events" })
        notifications.insert(QString::fromLatin1(key), true);
    ValueMap planner;
    planner.insert(QStringLiteral("monthlyIncome"), 1200.0);
    planner.insert(QStringLiteral("rent"), 650.0);
    planner.insert(QStringLiteral("food"), 220.0);
    planner.insert(QStringLiteral("transport"), 60.0);
    ValueList shortlist;
    for (const char* id : { "uom", "leeds", "glasgow" })
        shortlist.push_back(QString::fromLatin1(id));
    ValueList updates;
    for (int i = 0; i < 3; ++i) {
        ValueMap update;
        update.insert(QStringLiteral("id"), QStringLiteral("update-%1").arg(i));
        update.insert(QStringLiteral("title"), QStringLiteral("Welcome to Velmora"));
        update.insert(QStringLiteral("message"), QStringLiteral("Your advisor will be in touch about your intake soon."));
        // Each update's time differs by its position, so the three are distinct.
        update.insert(QStringLiteral("createdAt"), Timestamp { 1'765'000'000'000'000 + i });
        updates.push_back(Value(std::move(update)));
    }
    ValueMap document;
    document.insert(QStringLiteral("name"), student.name);
    document.insert(QStringLiteral("email"), student.email);
    document.insert(QStringLiteral("phone"), phoneOf(student, 0));
    document.insert(QStringLiteral("countryOfOrigin"), QStringLiteral("Sri Lanka"));
    document.insert(QStringLiteral("currentCity"), QStringLiteral("Colombo"));
    document.insert(QStringLiteral("studyInterest"), QStringLiteral("Computer Science"));
    document.insert(QStringLiteral("budgetRange"), QStringLiteral("GBP 15,000 - 20,000"));
    document.insert(QStringLiteral("intake"), QStringLiteral("September 2027"));
    document.insert(QStringLiteral("acceptedPolicies"), true);
    document.insert(QStringLiteral("marketingOptIn"), false);
    document.insert(QStringLiteral("assignedCounselor"), QStringLiteral("Unassigned"));
    document.insert(QStringLiteral("applicationStage"), QStringLiteral("Discovery"));
    document.insert(QStringLiteral("visaStatus"), QStringLiteral("Not started"));
    document.insert(QStringLiteral("accommodationStatus"), QStringLiteral("Not started"));
    document.insert(QStringLiteral("jobSupportStatus"), QStringLiteral("Not started"));
    document.insert(QStringLiteral("communityOptIn"), true);
    document.insert(QStringLiteral("notificationPreferences"), Value(std::move(notifications)));
    document.insert(QStringLiteral("budgetPlanner"), Value(std::move(planner)));
    document.insert(QStringLiteral("role"), QStringLiteral("student"));
    document.insert(QStringLiteral("shortlistedUniversityIds"), Value(std::move(shortlist)));
    document.insert(QStringLiteral("liveUpdates"), Value(std::move(updates)));
    document.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    return document;
}

// Only the phone, the city and the server time, merged into the stored student.
ValueMap profileChange(const Identity& student, int sequence)
{
    ValueMap change;
    change.insert(QStringLiteral("phone"), phoneOf(student, sequence));
    change.insert(QStringLiteral("currentCity"), kCities[sequence % kCities.size()]);
    change.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    return change;
}

// Returns -1 when the phone is missing, is not text, or does not end in a number after its last
// space; "+44 7700 0007 12" gives 12.
int profileSequenceOf(const ValueMap& document)
{
    const Value& phone = document.value(QStringLiteral("phone"));
    if (!phone.isText())
        return -1;
    bool ok = false;
    const int sequence = phone.toText().section(u' ', -1).toInt(&ok);
    return ok ? sequence : -1;
}

// The time slot carries the booking's sequence, so each booking of a desktop differs in content.
ValueMap booking(const Identity& student, int sequence)
{
    ValueMap data;
    data.insert(QStringLiteral("studentEmail"), student.email);
    data.insert(QStringLiteral("studentName"), student.name);
    data.insert(QStringLiteral("topic"), QStringLiteral("Visa guidance"));
    data.insert(QStringLiteral("timeSlot"), QStringLiteral("Mon 10:00 - %1").arg(sequence));
    data.insert(QStringLiteral("notes"), QStringLiteral("Which documents do I need?"));
    data.insert(QStringLiteral("status"), QStringLiteral("Scheduled"));
    data.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    return data;
}

// Takes the current millisecond, or one past the last id when the clock has not moved on: last
// 1000 and clock 1000 give 1001, while clock 1500 gives 1500. A retry therefore always gets a new
// id, while two desktops can still pick the same millisecond.
QString BookingIds::next()
{
    last_ = std::max(last_ + 1, QDateTime::currentMSecsSinceEpoch());
    return QStringLiteral("consultation-%1").arg(last_);
}

// Uses the queued push built by the shared test support, addressed to the student's own email.
ValueMap notificationPush(const Identity& student)
{
    return test::queuedPush(student.email);
}

ValueMap notificationEmail(const Identity& student)
{
    return test::queuedEmail(student.email);
}

} // namespace velmora::load

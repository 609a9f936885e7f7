// The student data export as a file leaves the system: byte for byte against fixtures
// under a fixed clock, and the file date of its name.
#include "app/staff/workspace/student_data_export.h"

#include "app/records/deployment_settings.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"
#include "tests/support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Reads a fixture from the source tree as UTF-8. A fixture that will not open is recorded as a
// non-fatal failure, and reading the unopened file gives an empty string, so the comparison that
// follows still runs and also fails.
QString expectedExport(const QString& name)
{
    QFile file(sourcePath(QStringLiteral("tests/staff/workspace/fixtures/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Local times, so that the fixtures read the same in every time zone.
QDateTime at(int day, int hour, int minute, int ms = 0)
{
    // Every date falls in March 2026 with zero seconds, so a call only needs the day, hour and
    // minute. The optional milliseconds let the fixture clock below use 250 ms, so the time fed to
    // the export has a non-zero millisecond part.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, 0, ms));
}

// Members are built in the order they are declared. The fixed clock exists first, the scoped clock
// then installs it, and the store is built last, so the store and everything it stamps see 7 March
// 2026 10:15:15.250. The constructor empties the store's students so each test holds only the
// students it adds. The universities are kept, and the full test depends on them.
class StudentDataExportTest : public ::testing::Test {
protected:
    StudentDataExportTest() { store.students.clear(); }

    // Only the name and email vary; phone, country and intake are the same for every student added
    // here. The record is shared with the store's list, so edits through the returned reference
    // are exactly what the export later reads.
    StudentRecord& add(const QString& name, const QString& email)
    {
        auto record = std::make_shared<StudentRecord>(
            name, email, QStringLiteral("+44 7000 000000"), QStringLiteral("Ghana"), QStringLiteral("September 2026"));
        store.students.append(record);
        return *record;
    }

    FixedClock clock { at(7, 10, 15, 250) };
    ScopedClock scopedClock { clock };
    VelmoraStore store { false };
};

TEST_F(StudentDataExportTest, FullStudentMatchesTheFixture)
{
    // The values below mix non-ASCII letters, embedded quotes, a pound sign, a newline, a tab and
    // a backslash, so the fixture pins down how each of them is written out.
    StudentRecord& s = add(QString::fromUtf8("Zoë Ångström"), QStringLiteral("zoe@example.com"));
    s.currentCity = QString::fromUtf8("Kraków");
    s.studyInterest = QStringLiteral("Data \"science\"");
    s.budgetRange = QStringLiteral("£15k");
    s.acceptedPolicies = true;
    s.communityOptIn = true;
    s.communityNickname = QStringLiteral("zo");
    s.budgetPlanner.tuitionFee = 1500;
    s.budgetPlanner.livingCost = 820.5;
    s.budgetPlanner.notes = QStringLiteral("Line one\nline two");
    s.applicationStage = QStringLiteral("Offer received");

    // The test uses the store's own university catalogue. These asserts stop the test before
    // first() could be called on an empty list.
    ASSERT_FALSE(store.universities.isEmpty());
    const University& university = store.universities.first();
    ASSERT_FALSE(university.courses.isEmpty());
    s.shortlistedUniversityIds.insert(university.id);
    s.selectedCourseByUniversity.insert(university.id, university.courses.first().slug());
    s.applicationRequestUniversityIds.insert(university.id);
    s.uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("passport-scan.pdf"));

    EventWebinarRecord event;
    event.id = QStringLiteral("event-1");
    event.title = QStringLiteral("Visa briefing");
    event.category = QStringLiteral("Visa briefing");
    event.startsAt = at(20, 18, 0);
    event.location = QStringLiteral("Online");
    store.events.append(event);
    s.bookedEventIds.insert(event.id);

    ReferralRecord referral;
    // The referrer address differs from the student's only in letter case, so the fixture records
    // how the export treats that difference.
    referral.referrerEmail = QStringLiteral("ZOE@example.com");
    referral.friendName = QStringLiteral("Kofi");
    referral.friendEmail = QStringLiteral("kofi@example.com");
    referral.friendPhone = QStringLiteral("+233 20 000 0000");
    referral.studyInterest = QStringLiteral("Nursing");
    referral.createdAt = at(2, 9, 0);
    store.referrals.append(referral);

    SharedDocument shared;
    shared.id = QStringLiteral("staff-doc-1");
    shared.title = QStringLiteral("Offer letter");
    shared.fileName = QStringLiteral("offer.pdf");
    shared.uploadedBy = QStringLiteral("rowan@velmora.test");
    shared.uploadedAt = at(3, 11, 30);
    s.sharedDocuments.append(shared);

    StudentApplicationCase application;
    application.id = QStringLiteral("case-1");
    application.universityName = university.name;
    application.courseName = university.courses.first().name;
    application.stage = QStringLiteral("Submitted");
    application.deadline = at(31, 23, 59);
    application.statusNote = QString::fromUtf8("Waiting on references · two left");
    s.applicationCases.append(application);

    StudentUpdateEntry update;
    update.title = QStringLiteral("Case updated");
    update.detail = QStringLiteral("Offer stage reached.");
    update.timestamp = at(4, 8, 0);
    s.liveUpdates.append(update);

    StudentNotificationEntry notification;
    notification.title = QStringLiteral("New offer");
    notification.detail = QStringLiteral("Check your portal.");
    notification.kind = QStringLiteral("Application");
    notification.createdAt = at(4, 8, 1);
    s.notifications.append(notification);

    StaffCourseRecommendation recommendation;
    recommendation.universityId = university.id;
    recommendation.universityName = university.name;
    recommendation.courseSlug = university.courses.first().slug();
    recommendation.courseName = university.courses.first().name;
    recommendation.recommendedByEmail = QStringLiteral("rowan@velmora.test");
    recommendation.recommendedByName = QStringLiteral("Rowan Hale");
    recommendation.note = QStringLiteral("Strong fit");
    recommendation.createdAt = at(1, 12, 0);
    s.staffCourseRecommendations.append(recommendation);

    DirectMessage message;
    message.senderEmail = QStringLiteral("zoe@example.com");
    message.senderName = QString::fromUtf8("Zoë");
    message.text = QStringLiteral("Tab\there \\ and a quote \"");
    message.attachmentName = QStringLiteral("transcript.pdf");
    message.attachmentFileName = QStringLiteral("1700000000000-transcript.pdf");
    message.createdAt = at(5, 7, 45);
    s.directMessages.append(message);

    CommunicationLogEntry contact;
    contact.id = QStringLiteral("comm-1");
    contact.channel = QStringLiteral("Phone call");
    contact.direction = QStringLiteral("Outbound");
    contact.summary = QStringLiteral("Called about references.");
    contact.staffEmail = QStringLiteral("rowan@velmora.test");
    contact.staffName = QStringLiteral("Rowan Hale");
    contact.occurredAt = at(6, 14, 0);
    contact.nextStep = QStringLiteral("Chase referee");
    // Contact-log entries and staff notes are not held on the student record. They are kept in the
    // store under the student's address, so the export has to look them up by that email.
    store.communicationLogByStudent[QStringLiteral("zoe@example.com")].append(contact);

    StaffNoteEntry note;
    note.id = QStringLiteral("note-1");
    note.authorEmail = QStringLiteral("rowan@velmora.test");
    note.authorName = QStringLiteral("Rowan Hale");
    note.note = QStringLiteral("Prefers e-mail.");
    note.createdAt = at(6, 15, 0);
    store.staffNotesByStudent[QStringLiteral("zoe@example.com")].append(note);

    SupportCase support;
    // The support case is tied to the student only through studentEmail and lives in the store's
    // shared list, not on the record.
    support.id = QStringLiteral("zoe-example-com-1");
    support.studentEmail = QStringLiteral("zoe@example.com");
    support.studentName = s.name;
    support.category = QStringLiteral("Privacy & data rights");
    support.summary = QStringLiteral("Data copy request");
    support.assignedStaffName = QStringLiteral("Rowan Hale");
    support.createdAt = at(6, 9, 0);
    // Built directly rather than through at(), because at() can only make dates in March and this
    // target falls in April.
    support.targetResponseAt = QDateTime(QDate(2026, 4, 6), QTime(9, 0));
    store.supportCases.append(support);

    // Exact string equality means any change in key order, indentation, escaping or date format
    // breaks this test until the fixture is regenerated.
    EXPECT_EQ(buildStudentDataExportSummary(s, store), expectedExport(QStringLiteral("student_export_full.json")));
}

// A student with only the fields set by add(); the test name and fixture cover empty lists and the
// guide categories.
TEST_F(StudentDataExportTest, StudentWithNothingRecordedExportsEmptyListsAndTheGuideCategories)
{
    const StudentRecord& s = add(QStringLiteral("Ben Ode"), QStringLiteral("ben@example.com"));
    EXPECT_EQ(buildStudentDataExportSummary(s, store), expectedExport(QStringLiteral("student_export_empty.json")));
}

// Month and day are always padded to two digits while the year is not: year 987 stays "987",
// giving "987-01-02".
TEST(StudentDataExportFiles, FileDatePadsMonthAndDayOnly)
{
    EXPECT_EQ(formatFileDate(QDate(2026, 3, 7)), QStringLiteral("2026-03-07"));
    EXPECT_EQ(formatFileDate(QDate(2026, 12, 25)), QStringLiteral("2026-12-25"));
    EXPECT_EQ(formatFileDate(QDate(987, 1, 2)), QStringLiteral("987-01-02"));
}

} // namespace
} // namespace velmora::test

/*
 * Checks that a student session acts only on its own address while staff may act on any. Each row
 * of kRows runs one support, consultation or chat operation against kBen's records, or sends under
 * an address or role that isn't the session's own, and the table runs every row under a student, a
 * signed-out and a staff session. Refused runs must throw a fixed message and leave the in-memory
 * store and the database as the fixture set them up. The fixture adds file storage holding one
 * attachment in kBen's message folder, two students, one advisor and one scheduled booking for
 * kBen, stored both in memory and as a database document.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <functional>
#include <tuple>

namespace velmora::test {
namespace {

const QString kBenFile = QStringLiteral("1-transcript.pdf");

// Ana's session acting on Ben's records, each operation of the support, consultation
// and chat operations once.
class OwnStudentAccessTest : public StoreTest {
public:
    OwnStudentAccessTest()
    {
        // The raw pointer is taken before ownership moves into services, so tests can still reach
        // the storage.
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        storage = fileStorage.get();
        // Opened before the upload below, which needs an open storage.
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
        // Places kBenFile in kBen's direct-message folder, so the attachment test asks for a file
        // that really exists.
        await(storage->upload(QStringLiteral("students/ben@example.com/direct_messages/") + kBenFile, "%PDF"));

        store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        store->ensureStudent(kBen, { QStringLiteral("Ben"), {}, {}, {} });
        StaffAdvisor amy;
        amy.email = kAmy;
        amy.name = QStringLiteral("Amy");
        store->staffAdvisors = { amy };
        ConsultationRecord booked;
        booked.id = QStringLiteral("consultation-ben");
        booked.studentEmail = kBen;
        booked.studentName = QStringLiteral("Ben");
        booked.topic = QStringLiteral("Visa guidance");
        booked.timeSlot = QStringLiteral("Monday, 10:00 AM · Amy");
        store->consultations = { booked };
        // The booking also exists in the database, so a refused cancel or reschedule must leave
        // this one document unchanged.
        writeDocument(QStringLiteral("consultations/consultation-ben"), booked.toBookingMap());
    }

    qsizetype documentsIn(const QString& collection) { return await(db->collection(collection).get()).size(); }
    // Counts the directMessages documents stored under one student's document.
    qsizetype messagesOf(const QString& email)
    {
        return await(
            db->collection(QStringLiteral("students")).doc(email).collection(QStringLiteral("directMessages")).get())
            .size();
    }

    EmbeddedFileStorage* storage = nullptr;
};

struct AccessRow {
    const char* name;
    std::function<QCoro::Task<>(VelmoraStore&)> run;
};

// Adapts a task returning a SupportCase to Task<>, so every row shares one signature.
QCoro::Task<> discard(QCoro::Task<SupportCase> task)
{
    co_await std::move(task);
}

// Ten rows; the last three try to message kBen's thread, send flagged as staff, or send under
// kAmy's address.
const AccessRow kRows[] = {
    { "OpenCase",
        [](VelmoraStore& s) {
            return discard(
                s.createSupportCaseAndSync(QStringLiteral("Visa"), {}, {}, {}, {}, kBen, QStringLiteral("s")));
        } },
    { "DataRightsRequest",
        [](VelmoraStore& s) {
            return s.submitDataRightsRequestAndSync({}, QStringLiteral("Record correction request"), kBen);
        } },
    { "StaffChatCase", [](VelmoraStore& s) { return discard(s.ensureSharedStaffChatCaseAndSync(kBen)); } },
    { "Booking",
        [](VelmoraStore& s) {
            return s.addConsultationAndSync({}, kBen, QStringLiteral("Ben"), QStringLiteral("Tuesday, 2:00 PM · Amy"),
                QStringLiteral("Visa guidance"));
        } },
    { "Cancelling",
        [](VelmoraStore& s) { return s.cancelConsultationAndSync(QStringLiteral("consultation-ben"), kBen); } },
    // The booking's stored address decides, not the one given.
    { "CancellingUnderOwnAddress",
        [](VelmoraStore& s) { return s.cancelConsultationAndSync(QStringLiteral("consultation-ben"), kAna); } },
    { "Rescheduling",
        [](VelmoraStore& s) {
            return s.rescheduleConsultationAndSync(
                QStringLiteral("consultation-ben"), QStringLiteral("Tuesday, 2:00 PM · Amy"), kBen);
        } },
    { "MessageInAnotherThread",
        [](VelmoraStore& s) {
            return s.addDirectMessageAndSync(
                {}, {}, {}, false, kAna, QStringLiteral("Ana"), kBen, QStringLiteral("hi"));
        } },
    { "MessageAsStaff",
        [](VelmoraStore& s) {
            return s.addDirectMessageAndSync({}, {}, {}, true, kAna, QStringLiteral("Ana"), kAna, QStringLiteral("hi"));
        } },
    { "MessageAsSomebodyElse",
        [](VelmoraStore& s) {
            return s.addDirectMessageAndSync(
                {}, {}, {}, false, kAmy, QStringLiteral("Amy"), kAna, QStringLiteral("hi"));
        } },
};

enum class SessionKind { Student, SignedOut, Staff };

class OwnStudentAccessTable : public OwnStudentAccessTest,
                              public ::testing::WithParamInterface<std::tuple<AccessRow, SessionKind>> { };

// The signed-out case calls no signIn and keeps the fixture's initial session.
TEST_P(OwnStudentAccessTable, StudentsActOnlyOnTheirOwnAddressStaffOnAny)
{
    const auto& [row, session] = GetParam();
    if (session == SessionKind::Student)
        signIn(UserRole::student, kAna);
    if (session == SessionKind::Staff)
        signIn(UserRole::staff, kAmy);

    if (session == SessionKind::Staff) {
        // Staff may act on any address, so every row must complete; the state checks below apply
        // only to refused runs.
        EXPECT_NO_THROW(await(row.run(*store)));
        return;
    }
    try {
        await(row.run(*store));
        // Reached only if the operation did not throw.
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Sign in to your own student account to continue.");
    }
    // From here on, nothing the refused operation could touch may have changed, in memory or in
    // the database.
    EXPECT_TRUE(store->supportCases.isEmpty());
    ASSERT_EQ(store->consultations.size(), 1);
    EXPECT_EQ(store->consultations.first().status, QStringLiteral("Scheduled"));
    EXPECT_EQ(store->consultations.first().timeSlot, QStringLiteral("Monday, 10:00 AM · Amy"));
    EXPECT_TRUE(store->findStudent(kBen)->liveUpdates.isEmpty());
    EXPECT_TRUE(store->findStudent(kAna)->directMessages.isEmpty());
    EXPECT_TRUE(store->findStudent(kBen)->directMessages.isEmpty());
    EXPECT_TRUE(store->auditTrail.isEmpty());
    EXPECT_EQ(documentsIn(QStringLiteral("supportCases")), 0);
    EXPECT_EQ(documentsIn(QStringLiteral("consultations")), 1);
    EXPECT_EQ(messagesOf(kBen), 0);
    EXPECT_EQ(messagesOf(kAna), 0);
    // kBen's student record exists only in memory, so any write on kBen's behalf would create this
    // document.
    EXPECT_FALSE(documentExists(QStringLiteral("students/ben@example.com")));
}

// Ten rows by three sessions gives thirty cases, named like "Booking_Staff".
INSTANTIATE_TEST_SUITE_P(Access, OwnStudentAccessTable,
    ::testing::Combine(::testing::ValuesIn(kRows),
        ::testing::Values(SessionKind::Student, SessionKind::SignedOut, SessionKind::Staff)),
    [](const auto& info) {
        const SessionKind session = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name)
            + (session == SessionKind::Student      ? "_Student"
                    : session == SessionKind::Staff ? "_Staff"
                                                    : "_SignedOut");
    });

TEST_F(OwnStudentAccessTest, AttachmentAddressesOfAnotherThreadAreNotHandedOut)
{
    signIn(UserRole::student, kAna);
    // A student asking for the file in kBen's thread gets no address rather than an error.
    EXPECT_EQ(await(store->directMessageAttachmentDownloadUrl(kBenFile, kBen)), std::nullopt);
    signIn(UserRole::staff, kAmy);
    EXPECT_TRUE(await(store->directMessageAttachmentDownloadUrl(kBenFile, kBen)));
}

} // namespace
} // namespace velmora::test

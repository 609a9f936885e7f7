// Every operation that takes a student address, tried by the student it names,
// another student, nobody and staff: a student acts only on its own address, staff on
// any, and a refused call changes, notifies and writes nothing.

#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "platform/database/database_faults.h"
#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <functional>
#include <stdexcept>

namespace velmora::test {
namespace {

// The refusal text expected from an operation that is not staff-only, when anyone other than the
// named student or staff calls it.
const char* const kOwnAccount = "Sign in to your own student account to continue.";

// The four kinds of caller each operation is tried with; every operation below acts on Ana's
// address.
enum class Caller { ownStudent, otherStudent, signedOut, staff };

// Gives the caller's part of the generated test names. The return after the switch covers a value
// outside the four enumerators.
const char* callerName(Caller caller)
{
    switch (caller) {
    case Caller::ownStudent:
        return "OwnStudent";
    case Caller::otherStudent:
        return "OtherStudent";
    case Caller::signedOut:
        return "SignedOut";
    case Caller::staff:
        return "Staff";
    }
    return "";
}

class AccessTest : public StoreTest {
protected:
    // The storage is opened before it is registered. A raw pointer is kept because ownership moves
    // into the services. Ana's document, her two stored files, a support case and a consultation
    // give every operation something to act on or load.
    AccessTest()
    {
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        storage = fileStorage.get();
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));

        // Ana is stored with one upload and one shared file; push delivery is on, so
        // the push queue gets as far as its check.
        writeDocument(kAnaDoc,
            { { "name", "Ana Lima" }, { "email", kAna },
                { "uploadedDocuments", Value::map({ { "Passport", "passport.pdf" } }) } });
        await(storage->upload(kAnaDoc + QStringLiteral("/documents/passport.pdf"), QByteArrayLiteral("%PDF-1")));
        await(storage->upload(kAnaDoc + QStringLiteral("/staff_documents/guide.pdf"), QByteArrayLiteral("%PDF-1")));
        writeDocument(QStringLiteral("supportCases/s1"), { { "studentEmail", kAna }, { "subject", "Visa" } });
        writeDocument(QStringLiteral("consultations/c1"), { { "studentEmail", kAna }, { "topic", "Visa" } });
        store->runtimeServiceConfig.pushDeliveryEnabled = true;
    }

    // The signed-out caller signs nobody in, so it reaches the store with no session.
    void enter(Caller caller)
    {
        switch (caller) {
        case Caller::ownStudent:
            signIn(UserRole::student, kAna);
            break;
        case Caller::otherStudent:
            signIn(UserRole::student, kBen);
            break;
        case Caller::signedOut:
            break;
        case Caller::staff:
            signIn(UserRole::staff, kAdvisor);
            break;
        }
    }

    // Non-owning; the services own the storage.
    EmbeddedFileStorage* storage = nullptr;
};

// Wraps a plain synchronous store call in a task so it fits the same table signature as the
// asynchronous operations.
QCoro::Task<> syncCall(std::function<void()> call)
{
    call();
    co_return;
}

// run performs one operation for the given address. staffOnly means even the named student is
// refused. A quiet operation is expected to return without throwing when refused.
struct AddressedOperation {
    const char* name;
    std::function<QCoro::Task<>(VelmoraStore&, const QString&)> run;
    bool staffOnly = false;
    // A loader never fails: refused, it does nothing.
    bool quietWhenRefused = false;
};

const AddressedOperation kOperations[] = {
    { "CommunicationLog",
        [](VelmoraStore& s, const QString& e) {
            return s.addCommunicationLogAndSync(QStringLiteral("Email"), QStringLiteral("Outbound"), kAdvisor,
                QStringLiteral("Advisor"), e, QStringLiteral("Ana"), QStringLiteral("Sent the checklist."));
        } },
    { "Notification",
        [](VelmoraStore& s, const QString& e) {
            return s.addStudentNotificationAndSync(
                QStringLiteral("Detail"), QStringLiteral("Documents"), e, QStringLiteral("Title"));
        } },
    { "LiveUpdateAndSync",
        [](VelmoraStore& s, const QString& e) {
            return s.addStudentLiveUpdateAndSync(QStringLiteral("Detail"), e, QStringLiteral("Title"));
        } },
    { "LiveUpdate",
        [](VelmoraStore& s, const QString& e) {
            // e is copied into the inner lambda, so the wrapped call never refers to the outer
            // lambda's argument.
            return syncCall([&s, e] { s.addStudentLiveUpdate(QStringLiteral("Detail"), e, QStringLiteral("Title")); });
        } },
    { "MarkNotificationRead",
        [](VelmoraStore& s, const QString& e) {
            return s.markStudentNotificationReadAndSync(QStringLiteral("n1"), e);
        } },
    { "MarkLiveUpdateRead",
        [](VelmoraStore& s, const QString& e) { return s.markStudentLiveUpdateReadAndSync(QStringLiteral("u1"), e); } },
    { "MarkAllNotificationsRead",
        [](VelmoraStore& s, const QString& e) { return s.markAllStudentNotificationsReadAndSync(e); } },
    { "MarkAllLiveUpdatesRead",
        [](VelmoraStore& s, const QString& e) { return s.markAllStudentLiveUpdatesReadAndSync(e); } },
    { "DeleteNotification",
        [](VelmoraStore& s, const QString& e) { return s.deleteStudentNotificationAndSync(QStringLiteral("n1"), e); } },
    { "DeleteLiveUpdate",
        [](VelmoraStore& s, const QString& e) { return s.deleteStudentLiveUpdateAndSync(QStringLiteral("u1"), e); } },
    { "Upload",
        [](VelmoraStore& s, const QString& e) {
            return s.uploadDocumentAndSync(
                QByteArrayLiteral("%PDF-1"), QStringLiteral("Transcript"), QStringLiteral("transcript.pdf"), e);
        } },
    { "UploadLocally",
        [](VelmoraStore& s, const QString& e) {
            return syncCall(
                [&s, e] { s.uploadDocument(QStringLiteral("Transcript"), QStringLiteral("transcript.pdf"), e); });
        } },
    { "StaffShare",
        [](VelmoraStore& s, const QString& e) {
            // The trailing true marks this as staff-only: a student may not share a document, even
            // with its own address.
            return s.uploadStaffDocumentAndSync(
                QByteArrayLiteral("%PDF-1"), QStringLiteral("offer.pdf"), e, QStringLiteral("Offer"), kAdvisor);
        },
        true },
    { "PushQueue",
        [](VelmoraStore& s, const QString& e) {
            return s.queuePushNotificationAndSync(
                QStringLiteral("Body"), QStringLiteral("Documents"), e, QStringLiteral("Title"));
        } },
    { "BrandedEmail",
        [](VelmoraStore& s, const QString& e) {
            records::OrderedMap<QString, QString> context;
            context.insert(QStringLiteral("intake"), QStringLiteral("September 2026"));
            return s.queueBrandedEmailAndSync(std::move(context), QStringLiteral("Ana"), QStringLiteral("welcome"), e);
        } },
    { "SaveStudent",
        [](VelmoraStore& s, const QString& e) {
            // Saves a record with a different name under Ana's address, so a refused save would
            // show up as a new or changed student.
            return s.saveStudentToCloud(StudentRecord(QStringLiteral("Someone Else"), e, QString(),
                QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));
        } },
    { "LoadStudent", [](VelmoraStore& s, const QString& e) { return s.loadStudentFromCloud(e); } },
    { "LoadCases", [](VelmoraStore& s, const QString& e) { return s.loadSupportCasesForStudentFromCloud(e); }, false,
        true },
    { "LoadConsultations", [](VelmoraStore& s, const QString& e) { return s.loadConsultationsForStudentFromCloud(e); },
        false, true },
};

class StudentAddressAccess : public AccessTest,
                             public ::testing::WithParamInterface<std::tuple<AddressedOperation, Caller>> { };

// Every operation is tried by all four callers.
TEST_P(StudentAddressAccess, OnlyTheStudentItselfOrStaff)
{
    const auto& [operation, caller] = GetParam();
    enter(caller);
    // Staff are always allowed. The named student is allowed unless the operation is staff-only;
    // other students and nobody never are.
    const bool allowed = caller == Caller::staff || (caller == Caller::ownStudent && !operation.staffOnly);
    if (allowed) {
        // In the allowed case the test only checks that the call does not throw.
        EXPECT_NO_THROW(await(operation.run(*store, kAna)));
        return;
    }

    // Before a refused call, database writes and the storage gate are both held. Any write or
    // storage call the operation started would then show as reached or waiting instead of
    // completing and hiding.
    const qsizetype students = store->students.size();
    const auto writes = db->faults().hold(DatabaseAccess::Write, QString());
    storage->gate().hold();
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    QString refusal;
    try {
        await(operation.run(*store, kAna));
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    // A quiet loader must not throw. A staff-only operation gives the staff message, and every
    // other operation gives kOwnAccount.
    if (operation.quietWhenRefused)
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    else if (operation.staffOnly)
        EXPECT_EQ(refusal, QStringLiteral("Only Velmora staff can share documents with a student."));
    else
        EXPECT_EQ(refusal, QString::fromUtf8(kOwnAccount));
    // Nothing may change: no student added or loaded, no log, case or consultation in memory, no
    // changed signal, no database write reached and no storage call waiting.
    EXPECT_EQ(store->students.size(), students);
    EXPECT_EQ(store->findStudent(kAna), nullptr);
    EXPECT_TRUE(store->communicationLogByStudent.empty());
    EXPECT_TRUE(store->supportCases.isEmpty());
    EXPECT_TRUE(store->consultations.isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(writes->reached());
    EXPECT_EQ(storage->gate().waitingCalls(), 0);
    // Releases the gate and clears the faults so fixture teardown is not left waiting on them.
    storage->gate().release();
    db->faults().clear();
}

INSTANTIATE_TEST_SUITE_P(Store, StudentAddressAccess,
    ::testing::Combine(::testing::ValuesIn(kOperations),
        ::testing::Values(Caller::ownStudent, Caller::otherStudent, Caller::signedOut, Caller::staff)),
    [](const auto& info) {
        // Test names join the operation and the caller, for example "Upload_OtherStudent".
        return std::string(std::get<0>(info.param).name) + "_" + callerName(std::get<1>(info.param));
    });

// url gives a download address, or no value when the caller is refused.
struct Download {
    const char* name;
    std::function<QCoro::Task<std::optional<QString>>(VelmoraStore&, const QString&)> url;
};

const Download kDownloads[] = {
    { "StudentUpload",
        [](VelmoraStore& s, const QString& e) {
            return s.studentDocumentDownloadUrl(QStringLiteral("passport.pdf"), e);
        } },
    { "SharedDocument",
        [](VelmoraStore& s, const QString& e) {
            return s.staffSharedDocumentDownloadUrl(QStringLiteral("guide.pdf"), e);
        } },
};

class DownloadAccess : public AccessTest, public ::testing::WithParamInterface<std::tuple<Download, Caller>> { };

TEST_P(DownloadAccess, GivesAnAddressOnlyToTheStudentItselfOrStaff)
{
    const auto& [download, caller] = GetParam();
    enter(caller);
    const bool allowed = caller == Caller::staff || caller == Caller::ownStudent;
    // An address is returned exactly when the caller is staff or Ana herself; for any other caller
    // it is empty.
    EXPECT_EQ(await(download.url(*store, kAna)).has_value(), allowed);
}

INSTANTIATE_TEST_SUITE_P(Store, DownloadAccess,
    ::testing::Combine(::testing::ValuesIn(kDownloads),
        ::testing::Values(Caller::ownStudent, Caller::otherStudent, Caller::signedOut, Caller::staff)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + callerName(std::get<1>(info.param));
    });

// The loaders are tried as nobody, as a student, and as staff with MFA required but not satisfied,
// and in those three sessions nothing loads. Only after MFA is marked satisfied does the same
// staff session load the students, leads, incidents and referrals.
TEST_F(AccessTest, StaffOnlyLoadersLoadNothingForStudentsVisitorsOrAStaffSessionAtTheGate)
{
    // Extra documents so that the lead, incident and referral loaders each have something to find.
    writeDocument(QStringLiteral("leads/l1"), { { "name", "Priya" }, { "lastUpdated", Value(clock.now()) } });
    writeDocument(QStringLiteral("incidents/i1"), { { "title", "Lost laptop" }, { "createdAt", Value(clock.now()) } });
    writeDocument(QStringLiteral("referrals/r1"), { { "referrerEmail", kBen }, { "createdAt", Value(clock.now()) } });
    const auto loadAll = [this] {
        await(store->loadStudentsFromCloud());
        await(store->loadLeadsFromCloud());
        await(store->loadIncidentsFromCloud());
        await(store->loadReferralsFromCloud());
        await(store->loadSupportCasesFromCloud());
        await(store->loadConsultationsFromCloud());
        await(store->loadAuditTrailFromCloud());
        await(store->loadAppErrorsFromCloud());
    };
    const auto holdsAny = [this] {
        return !store->students.isEmpty() || !store->leads.isEmpty() || !store->incidents.isEmpty()
            || !store->referrals.isEmpty() || !store->supportCases.isEmpty() || !store->consultations.isEmpty();
    };

    loadAll();
    EXPECT_FALSE(holdsAny()) << "signed out";
    signIn(UserRole::student, kAna);
    loadAll();
    EXPECT_FALSE(holdsAny()) << "student";
    signIn(UserRole::staff, kAdvisor);
    // MFA is required after the staff sign-in, so the session sits at the gate until mfaSatisfied
    // is set.
    store->runtimeServiceConfig.staffMfaRequired = true;
    loadAll();
    EXPECT_FALSE(holdsAny()) << "staff at the gate";

    store->mfaSatisfied = true;
    loadAll();
    EXPECT_NE(store->findStudent(kAna), nullptr);
    EXPECT_FALSE(store->leads.isEmpty());
    EXPECT_FALSE(store->incidents.isEmpty());
    EXPECT_FALSE(store->referrals.isEmpty());
}

} // namespace
} // namespace velmora::test

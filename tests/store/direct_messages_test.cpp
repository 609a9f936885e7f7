/*
 * Tests how the store sends direct messages between a student and staff, with and without
 * attachments, and how it handles data-rights requests and the shared staff chat. MessagesTest
 * extends StoreTest: it registers an embedded file storage under the data folder as the "storage"
 * service, signs in as the student Ana and makes sure her record exists. Its helpers read back
 * stored file names, stored message documents and Ana's record in memory. A table of failure rows
 * drives every failure point of a send through one test, which checks the recorded error, the
 * thrown sentence and what is left stored. Later tests check the wording of requests, the privacy
 * counts and reuse of the shared chat case.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "app/records/date_format.h"
#include "app/records/document_upload.h"

#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace velmora::test {
namespace {

// Bytes that begin like a PDF header. Sends use them as attachment content, and the downloaded
// file is compared against them.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.7 cv");

// An advisor for kAmy marked online. Tests that put it in staffAdvisors expect requests to be
// assigned to her and replies to carry her name.
StaffAdvisor amyOnline()
{
    StaffAdvisor amy;
    amy.email = kAmy;
    amy.name = QStringLiteral("Amy");
    amy.isOnline = true;
    return amy;
}

class MessagesTest : public StoreTest {
public:
    using StoreTest::db;

    // The storage object is moved into services, and the raw pointer kept in storage is used
    // afterwards by the helpers and the failure rows. It is opened before it is registered.
    MessagesTest()
    {
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        storage = fileStorage.get();
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
        signIn(UserRole::student, kAna);
        StudentRecord& ana = store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        ana.assignedCounselor = QStringLiteral("Unassigned");
    }

    // Ana sends as herself. When a file is given, the same name is passed as both the attachment
    // name and the file name, and the bytes default to kPdf. Without a file, the bytes are dropped
    // so a plain text message goes out.
    QCoro::Task<> studentSends(
        QString text, std::optional<QString> file = std::nullopt, std::optional<QByteArray> bytes = kPdf)
    {
        return store->addDirectMessageAndSync(
            file ? bytes : std::nullopt, file, file, false, kAna, QStringLiteral("Ana"), kAna, std::move(text));
    }

    // The names of every stored file.
    QStringList storedFiles() const
    {
        QStringList names;
        // Walks every subfolder under the storage root and keeps only the file names, so the
        // folder layout used by the storage does not affect the checks.
        QDirIterator files(storage->rootFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names.append(QFileInfo(files.next()).fileName());
        return names;
    }

    // Counts the message documents actually stored in the database for Ana, as opposed to the
    // messages in memory.
    qsizetype storedMessages() { return await(messagesOf(kAna).get()).size(); }

    CollectionReference messagesOf(const QString& email) const
    {
        // The path is students/<email>/directMessages. The fault rows below name the same path
        // with Ana's address written out.
        return db->collection(QStringLiteral("students")).doc(email).collection(QStringLiteral("directMessages"));
    }

    // Dereferences without a check. It relies on ensureStudent having created Ana, which the
    // offline test repeats after it replaces the store.
    const StudentRecord& ana() const { return *store->findStudent(kAna); }

    EmbeddedFileStorage* storage = nullptr;
};

TEST_F(MessagesTest, MessageWithAnAttachmentIsStoredUnderASafeUniqueName)
{
    await(studentSends(QStringLiteral("Here is my CV"), QStringLiteral("My CV (final).pdf")));

    ASSERT_EQ(ana().directMessages.size(), 1);
    const DirectMessage& sent = ana().directMessages.first();
    EXPECT_EQ(sent.attachmentName, QStringLiteral("My CV (final).pdf"));
    // The stored name is a prefix, a dash, then the display name with its spaces and brackets
    // turned into underscores. The display name itself is kept unchanged.
    EXPECT_TRUE(sent.attachmentFileName.endsWith(QStringLiteral("-My_CV_final_.pdf")));
    const QString millis = sent.attachmentFileName.section(u'-', 0, 0);
    // The part before the first dash is a millisecond count. It may run ahead of the fixed clock,
    // but it is never behind it.
    EXPECT_GE(millis.toLongLong(), clock.now().toMSecsSinceEpoch());
    EXPECT_EQ(storedFiles(), QStringList { sent.attachmentFileName });

    const QuerySnapshot stored = await(messagesOf(kAna).get());
    ASSERT_EQ(stored.size(), 1);
    const ValueMap& document = stored.docs.front().data;
    // Pins the exact fields, in the order keys() returns them, that a message with an attachment
    // stores.
    EXPECT_EQ(document.keys(),
        (QStringList {
            "senderEmail", "senderName", "text", "fromStaff", "attachmentName", "attachmentFileName", "createdAt" }));
    EXPECT_EQ(document.value(QStringLiteral("attachmentFileName")), Value(sent.attachmentFileName));

    // An email with a leading space and mixed case still finds Ana's attachment. With embedded
    // storage the URL is a local file URL whose content can be read back.
    const std::optional<QString> url
        = await(store->directMessageAttachmentDownloadUrl(sent.attachmentFileName, QStringLiteral(" Ana@Example.com")));
    ASSERT_TRUE(url);
    QFile file(QUrl(*url).toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kPdf);

    // Two files of the same name sent in the same millisecond never share a stored name.
    await(studentSends(QString(), QStringLiteral("My CV (final).pdf")));
    EXPECT_EQ(storedFiles().size(), 2);
}

TEST_F(MessagesTest, StudentMessageFollowUps)
{
    await(studentSends(QStringLiteral("Hello")));
    const ValueMap document = await(messagesOf(kAna).get()).docs.front().data;
    // A plain message stores attachmentName as an empty Value rather than leaving the field out.
    EXPECT_EQ(document.value(QStringLiteral("attachmentName")), Value());
    EXPECT_EQ(document.value(QStringLiteral("fromStaff")), Value(false));

    const CommunicationLogEntry& logged = store->communicationLogByStudent.at(kAna).first();
    EXPECT_EQ(logged.channel, QStringLiteral("Portal chat"));
    EXPECT_EQ(logged.direction, QStringLiteral("Inbound"));
    // An inbound student message has no staff email and is credited to the team name.
    EXPECT_EQ(logged.staffEmail, QString());
    EXPECT_EQ(logged.staffName, QStringLiteral("Velmora Team"));
    EXPECT_EQ(logged.nextStep, QStringLiteral("Advisor to respond if needed."));
    EXPECT_TRUE(ana().notifications.isEmpty()); // only staff replies notify the student
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Ana added a portal chat message."));
    EXPECT_EQ(store->analyticsEvents.first().label, QStringLiteral("Student direct message"));
}

// A staff reply with no text switches the log summary, the notification and the audit wording to
// the attachment phrasing. Unlike a student message, it notifies the student.
TEST_F(MessagesTest, StaffAttachmentOnlyReply)
{
    signIn(UserRole::staff, kAmy);
    store->staffAdvisors = { amyOnline() };
    await(store->addDirectMessageAndSync(kPdf, QStringLiteral("offer.pdf"), QStringLiteral("offer.pdf"), true, kAmy,
        QStringLiteral("Amy"), kAna, QString()));

    EXPECT_EQ(ana().directMessages.first().text, QString());
    const CommunicationLogEntry& logged = store->communicationLogByStudent.at(kAna).first();
    EXPECT_EQ(logged.summary, QStringLiteral("Shared an attachment in private chat."));
    EXPECT_EQ(logged.direction, QStringLiteral("Outbound"));
    EXPECT_EQ(logged.staffEmail, kAmy);
    EXPECT_EQ(ana().notifications.first().title, QStringLiteral("New reply from Velmora"));
    EXPECT_EQ(ana().notifications.first().detail, QStringLiteral("Amy shared an attachment in your private chat."));
    EXPECT_EQ(
        store->auditTrail.first().detail, QStringLiteral("Amy added a portal chat message with attachment offer.pdf."));
}

TEST_F(MessagesTest, WithoutBackendTheAttachmentKeepsItsNameAndNothingIsUploaded)
{
    // The replacement store has no backend, so Ana has to be created again. No bytes are passed,
    // the attachment keeps its name as given without a unique prefix, and no download URL exists.
    store = makeOfflineStore();
    store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
    await(store->addDirectMessageAndSync(std::nullopt, QStringLiteral("My CV.pdf"), QStringLiteral("My CV.pdf"), false,
        kAna, QStringLiteral("Ana"), kAna, QStringLiteral("hi")));
    EXPECT_EQ(ana().directMessages.first().attachmentFileName, QStringLiteral("My CV.pdf"));
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_EQ(await(store->directMessageAttachmentDownloadUrl(QStringLiteral("My CV.pdf"), kAna)), std::nullopt);
}

TEST_F(MessagesTest, BlockedOrOversizedFileIsRefusedBeforeAnythingHappens)
{
    // One byte over the upload limit.
    const QByteArray tooBig(kMaxDocumentUploadBytes + 1, 'x');
    for (const auto& [name, bytes] :
        { std::pair { QStringLiteral("setup.exe"), kPdf }, std::pair { QStringLiteral("scan.pdf"), tooBig } }) {
        try {
            await(studentSends(QStringLiteral("look"), name, bytes));
            ADD_FAILURE() << name.toStdString();
        } catch (const std::runtime_error& error) {
            // The thrown sentence must equal the message that assessDocumentUpload gives for the
            // same name and bytes, so both send paths word a refusal alike. ADD_FAILURE is reached
            // only if nothing throws.
            EXPECT_EQ(QString::fromUtf8(error.what()), assessDocumentUpload(name, bytes).message);
        }
    }
    // A refused file leaves nothing behind: no message in memory, no stored file and no message
    // document.
    EXPECT_TRUE(ana().directMessages.isEmpty());
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_EQ(storedMessages(), 0);
}

// One failure point of a send. arrange installs a fault before the send, withBytes false passes a
// file name without its bytes, and errorTitle is the title of the recorded app error.
struct FailureRow {
    const char* name;
    std::function<void(MessagesTest&)> arrange;
    bool withBytes;
    const char* errorTitle;
    const char* message; // null: the send succeeds
};

class MessageFailureTable : public MessagesTest, public ::testing::WithParamInterface<FailureRow> { };

TEST_P(MessageFailureTable, FailureIsRecordedAndWordedForPeople)
{
    const FailureRow& row = GetParam();
    if (row.arrange)
        row.arrange(*this);

    std::optional<std::string> thrown;
    try {
        await(
            store->addDirectMessageAndSync(row.withBytes ? std::optional(kPdf) : std::nullopt, QStringLiteral("cv.pdf"),
                QStringLiteral("cv.pdf"), false, kAna, QStringLiteral("Ana"), kAna, QStringLiteral("Hello")));
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    // A null message in the row means the send is expected not to throw at all.
    EXPECT_EQ(thrown, row.message ? std::optional<std::string>(row.message) : std::nullopt);
    ASSERT_FALSE(store->appErrors.isEmpty());
    EXPECT_EQ(store->appErrors.first().title, QString::fromUtf8(row.errorTitle));
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("addDirectMessageAndSync"));
    if (row.message) {
        EXPECT_TRUE(ana().directMessages.isEmpty());
        EXPECT_TRUE(storedFiles().isEmpty()); // an uploaded file is removed again
        EXPECT_EQ(storedMessages(), 0);
    } else {
        EXPECT_EQ(ana().directMessages.size(), 1);
        EXPECT_EQ(storedMessages(), 1);
    }
}

// The rows fail, in turn, on missing bytes, the storage upload, the message document write and the
// communication-log write. Only the last of these lets the message stand.
INSTANTIATE_TEST_SUITE_P(Messages, MessageFailureTable,
    ::testing::Values(
        FailureRow { "BytesMissing", nullptr, false, "Direct message attachment bytes missing",
            "The selected attachment could not be read in this browser. Please choose it again and retry." },
        FailureRow { "UploadFails", [](MessagesTest& t) { t.storage->gate().failNext("storage-io", {}, "upload"); },
            true, "Direct message attachment upload failed",
            "The attachment could not be uploaded right now. Please try again shortly." },
        FailureRow { "MessageDocumentFails",
            [](MessagesTest& t) {
                t.db->faults().failWrites(QStringLiteral("students/ana@example.com/directMessages"));
            },
            true, "Direct message sync failed", "Your message could not be sent right now. Please try again shortly." },
        FailureRow { "FollowUpFails",
            [](MessagesTest& t) {
                t.db->faults().failWrites(QStringLiteral("students/ana@example.com/communicationLog"));
            },
            true, "Direct message follow-up logging failed", nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Data-rights requests and the shared staff chat -----------------------------------

TEST_F(MessagesTest, DataRightsRequestWithAndWithoutDetails)
{
    store->staffAdvisors = { amyOnline() };
    // Blank details and a kind padded with spaces give a summary with no Details part. A target
    // response time is set, and the log's next step quotes its calendar date.
    await(store->submitDataRightsRequestAndSync(
        QStringLiteral("  "), QStringLiteral(" Data copy or export request "), kAna));
    const SupportCase& request = store->supportCases.first();
    EXPECT_EQ(request.category, QStringLiteral("Privacy & data rights"));
    EXPECT_EQ(request.summary, QStringLiteral("Data copy or export request submitted by Ana."));
    EXPECT_EQ(request.assignedStaffEmail, kAmy);
    ASSERT_TRUE(request.targetResponseAt);
    const CommunicationLogEntry& logged = store->communicationLogByStudent.at(kAna).first();
    EXPECT_EQ(logged.summary, QStringLiteral("Data copy or export request submitted."));
    EXPECT_EQ(logged.direction, QStringLiteral("Student -> Staff"));
    EXPECT_EQ(logged.staffName, QStringLiteral("Amy"));
    EXPECT_EQ(logged.nextStep,
        QStringLiteral("Review the student privacy request and respond by ")
            + formatCalendarDate(*request.targetResponseAt) + u'.');
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Student Ana submitted a Data copy or export request."));

    // With details, the summary gains " Details: " followed by the text. Both requests count as
    // Ana's privacy requests.
    await(store->submitDataRightsRequestAndSync(
        QStringLiteral("Fix my name"), QStringLiteral("Record correction request"), kAna));
    EXPECT_EQ(store->supportCases.first().summary,
        QStringLiteral("Record correction request submitted by Ana. Details: Fix my name"));
    EXPECT_EQ(store->privacyRequestsForStudent(kAna).size(), 2);
}

// Each kind the profile page offers is named once as a request in every text the
// request leaves behind: two kinds already end in "request", the third gains it.
TEST_F(MessagesTest, EveryDataRightsRequestKindReadsAsOneRequest)
{
    store->staffAdvisors = { amyOnline() };
    // Each pair is a kind as offered and the name every text must contain. The deletion review
    // gains "request", and the other two must not double it.
    const QList<std::pair<QString, QString>> kinds {
        { QStringLiteral("Record correction request"), QStringLiteral("Record correction request") },
        { QStringLiteral("Data copy or export request"), QStringLiteral("Data copy or export request") },
        { QStringLiteral("Account or data deletion review"),
            QStringLiteral("Account or data deletion review request") },
    };
    for (const auto& [kind, named] : kinds) {
        SCOPED_TRACE(kind.toStdString());
        await(store->submitDataRightsRequestAndSync(QString(), kind, kAna));
        const SupportCase& opened = store->supportCases.first();
        // Summary, log entry, audit detail, live update and notification are all checked for the
        // same naming.
        const QStringList texts { opened.summary, store->communicationLogByStudent.at(kAna).first().summary,
            store->auditTrail.first().detail, store->liveUpdatesForStudent(kAna).first().detail,
            store->notificationsForStudent(kAna).first().detail };
        for (const QString& text : texts) {
            EXPECT_TRUE(text.contains(named)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("request request"))) << text.toStdString();
        }
    }
}

TEST_F(MessagesTest, PrivacyCountsIgnoreClosedAndUndatedRequests)
{
    const auto request = [&](const char* status, std::optional<QDateTime> target) {
        SupportCase supportCase;
        // The category has a leading space and different case yet still counts as privacy, so the
        // category match ignores both.
        supportCase.category = QStringLiteral(" PRIVACY & data rights");
        supportCase.status = QString::fromUtf8(status);
        supportCase.targetResponseAt = target;
        return supportCase;
    };
    // Three are not completed, so the open count is three. Only the open one whose target passed a
    // second ago is overdue. The undated one and the one due in two days are not, and the
    // completed one is not counted even though its target has passed.
    store->supportCases = { request("Open", clock.now().addSecs(-1)), request("In review", std::nullopt),
        request("Completed", clock.now().addDays(-3)), request("Open", clock.now().addDays(2)) };
    EXPECT_EQ(store->openPrivacyRequestCount(), 3);
    EXPECT_EQ(store->overduePrivacyRequestCount(), 1);
}

TEST_F(MessagesTest, SharedStaffChatIsReusedUntilClosed)
{
    // The shared chat is assigned to no person and is named for the team. It leaves
    // lastAssignedStaffEmail untouched, so creating it does not move the advisor rotation.
    store->staffAdvisors = { amyOnline() };
    store->lastAssignedStaffEmail = QStringLiteral("someone@velmora.test");
    const SupportCase first = await(store->ensureSharedStaffChatCaseAndSync(kAna));
    EXPECT_EQ(first.category, QStringLiteral("Staff chat"));
    EXPECT_EQ(first.assignedStaffEmail, QString());
    EXPECT_EQ(first.assignedStaffName, QStringLiteral("Velmora Team"));
    EXPECT_EQ(store->lastAssignedStaffEmail, QStringLiteral("someone@velmora.test"));

    // A second call a second later returns the same case and adds none.
    clock.advanceMillis(1000);
    EXPECT_EQ(await(store->ensureSharedStaffChatCaseAndSync(kAna)).id, first.id);
    EXPECT_EQ(store->supportCases.size(), 1);

    // Closing the case needs staff sign-in. Once it is closed, the student's next call opens a new
    // case with a new id.
    signIn(UserRole::staff, kAmy);
    await(store->updateSupportCaseStatus(first.id, QStringLiteral("Closed")));
    signIn(UserRole::student, kAna);
    clock.advanceMillis(1000);
    EXPECT_NE(await(store->ensureSharedStaffChatCaseAndSync(kAna)).id, first.id);
    EXPECT_EQ(store->supportCases.size(), 2);
}

} // namespace
} // namespace velmora::test

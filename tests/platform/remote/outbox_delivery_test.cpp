// A running server delivering the outboxes while one request cannot be delivered: what
// fails on its own fails alone, and every e-mail goes into the spool once.

#include "platform/core/private_files.h"
#include "platform/database/value_encoding.h"
#include "server/mail_spool.h"
#include "tests/platform/push/backend_outboxes.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Names of the three outbox collections the server delivers.
const QString kPushes = QStringLiteral("outboundPushNotifications");
const QString kEmails = QStringLiteral("outboundEmails");
const QString kVerifications = QStringLiteral("verificationEmailRequests");

// A consultation_booked e-mail request with no status yet; queuing adds status and createdAt.
ValueMap emailTo(const QString& to)
{
    return ValueMap { { QStringLiteral("toEmail"), to }, { QStringLiteral("recipientName"), QStringLiteral("Ada") },
        { QStringLiteral("templateKind"), QStringLiteral("consultation_booked") },
        { QStringLiteral("context"),
            ValueMap { { QStringLiteral("topic"), QStringLiteral("Visa") },
                { QStringLiteral("timeSlot"), QStringLiteral("Monday 10:00") } } } };
}

// A verification request naming address both as recipient and as creator.
ValueMap verificationOf(const QString& address)
{
    return ValueMap { { QStringLiteral("email"), address }, { QStringLiteral("createdBy"), address } };
}

// A push request; its delivery leaves rows in push_deliveries under the recipient's device tokens,
// which waitingFor counts.
ValueMap pushTo(const QString& recipient)
{
    return ValueMap { { QStringLiteral("recipientEmail"), recipient },
        { QStringLiteral("title"), QStringLiteral("Your offer") }, { QStringLiteral("kind"), QStringLiteral("offer") },
        { QStringLiteral("body"), QStringLiteral("Leeds made you an offer.") } };
}

// A student whose one enabled subscription names `token`.
ValueMap studentWithDevice(const QString& token)
{
    return ValueMap { { QStringLiteral("pushSubscriptions"),
        ValueList { ValueMap { { QStringLiteral("token"), token }, { QStringLiteral("enabled"), true } } } } };
}

QDir spoolFolder()
{
    return QDir(sharedBackend().spoolDir());
}

// The spool's e-mails, and the messages staged beside them, by file name.
QStringList mailsInSpool()
{
    return spoolFolder().entryList({ QStringLiteral("mail-*.eml") }, QDir::Files, QDir::Name);
}

QStringList mailsStaged()
{
    // Staged names begin with a dot, so QDir::Hidden is needed for them to be listed.
    return spoolFolder().entryList({ QStringLiteral(".mail-*.staged") }, QDir::Files | QDir::Hidden, QDir::Name);
}

// An empty array when the file does not exist, which the killed-server case reads as no mail
// written.
QByteArray spooledMessage(const QString& collection, const QString& id)
{
    QFile file(spoolFolder().filePath(server::spoolFileName(collection, id)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Value statusOfRequest(const ValueMap& request)
{
    return request.value(QStringLiteral("status"));
}

class OutboxDelivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Documents, accounts and spool files are cleared so each test sees only the requests and
        // mails it creates.
        sharedBackend().clearDocuments();
        sharedBackend().clearAccounts();
        clearSpoolFolder();
    }
    void TearDown() override
    {
        // Removes the trigger one test installs so later tests insert into push_deliveries
        // normally; IF EXISTS lets tests that never made it pass.
        run("DROP TRIGGER IF EXISTS refused_for_one_recipient ON push_deliveries; "
            "DROP FUNCTION IF EXISTS refused_for_one_recipient()");
        clearSpoolFolder();
    }

    static void clearSpoolFolder()
    {
        for (const QString& name : mailsInSpool() + mailsStaged())
            QFile::remove(spoolFolder().filePath(name));
    }

    // Statements as the cluster's superuser.
    void run(const char* script)
    {
        // runScript takes several statements in one string, as the trigger set-up needs.
        pool_.withConnection([&](server::SqlConnection& sql) { sql.runScript(script); });
    }

    // Rows waiting in push_deliveries for one device token, counted as text and parsed.
    int waitingFor(const QString& deviceToken)
    {
        int count = 0;
        pool_.withConnection([&](server::SqlConnection& sql) {
            count = sql.run("SELECT count(*)::text FROM push_deliveries WHERE device_token = $1",
                           { server::SqlParam::text(deviceToken) })
                        .bytes(0, 0)
                        .toInt();
        });
        return count;
    }

    // True once none of the three collections holds a queued request.
    bool noneQueued()
    {
        return outboxes.noneQueued(kPushes) && outboxes.noneQueued(kEmails) && outboxes.noneQueued(kVerifications);
    }

    // A separate one-connection pool, used to install triggers and count rows directly in the
    // database.
    server::ConnectionPool pool_ { sharedBackend().conninfo(), 1 };
    BackendOutboxes outboxes;
};

TEST_F(OutboxDelivery, ARequestThatFailsOnItsOwnHoldsNoneQueuedAfterIt)
{
    // A device token as long as none is any more, stored before tokens had a cap: random
    // letters, which no compression makes fit an index entry.
    QString longToken;
    // The same letter generator as randomLetters in the migration tests, with seed 7, run to 3000
    // letters.
    for (quint32 state = 7; longToken.size() < 3000;) {
        state = state * 1103515245u + 12345u;
        longToken.append(QChar(u'a' + (state >> 16) % 26));
    }
    outboxes.put(QStringLiteral("students/old@example.org"), studentWithDevice(longToken));
    outboxes.put(QStringLiteral("students/broken@example.org"), studentWithDevice(QStringLiteral("broken-device")));
    outboxes.put(QStringLiteral("students/ada@example.org"), studentWithDevice(QStringLiteral("ada-device")));
    // The database refuses every message for one recipient, as it would a value it
    // cannot store.
    run(R"sql(
CREATE FUNCTION refused_for_one_recipient() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.recipient_email = 'broken@example.org' THEN
    RAISE EXCEPTION 'refused by the test' USING ERRCODE = '22023';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER refused_for_one_recipient BEFORE INSERT ON push_deliveries FOR EACH ROW
  EXECUTE FUNCTION refused_for_one_recipient();
)sql");

    // The refused recipient is queued between the other two: the old and ada pushes must still be
    // delivered, so one failing request does not hold back those queued after it.
    const QString toOld = outboxes.queue(kPushes, pushTo(QStringLiteral("old@example.org")));
    const QString toBroken = outboxes.queue(kPushes, pushTo(QStringLiteral("broken@example.org")));
    const QString toAda = outboxes.queue(kPushes, pushTo(QStringLiteral("ada@example.org")));
    const QString email = outboxes.queue(kEmails, emailTo(QStringLiteral("ada@example.org")));
    const QString verification = outboxes.queue(kVerifications, verificationOf(QStringLiteral("new@example.org")));

    ASSERT_TRUE(waitUntil([&] { return noneQueued(); }));
    std::map<QString, ValueMap> pushes = outboxes.requests(kPushes);
    EXPECT_EQ(statusOfRequest(pushes[toOld]), Value(QStringLiteral("delivered")));
    EXPECT_EQ(statusOfRequest(pushes[toAda]), Value(QStringLiteral("delivered")));
    // Each delivered push leaves one waiting row for its device, the long token included.
    EXPECT_EQ(waitingFor(longToken), 1);
    EXPECT_EQ(waitingFor(QStringLiteral("ada-device")), 1);

    // The trigger's error leaves this request failed, with failedAt set and a reason of its own
    // that ends in a full stop and does not carry the database's message.
    const ValueMap& failed = pushes[toBroken];
    EXPECT_EQ(statusOfRequest(failed), Value(QStringLiteral("failed")));
    EXPECT_TRUE(failed.value(QStringLiteral("failedAt")).isTimestamp());
    const QString reason = failed.value(QStringLiteral("failedReason")).toText();
    EXPECT_TRUE(reason.endsWith(u'.')) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("refused by the test"))) << "the database's words stay in the log";

    EXPECT_EQ(statusOfRequest(outboxes.requests(kEmails)[email]), Value(QStringLiteral("delivered")));
    EXPECT_EQ(statusOfRequest(outboxes.requests(kVerifications)[verification]), Value(QStringLiteral("delivered")));
    // Only the e-mail and the verification produce spool files; pushes produce none.
    EXPECT_EQ(mailsInSpool().size(), 2);
}

// An e-mail request `gap` bytes under the document cap as stored, with the time and
// status the queue adds.
ValueMap emailUnderTheCap(const QString& to, qsizetype gap)
{
    // The document size, 1048576 bytes, that each request is built to fall just under.
    constexpr qsizetype kCap = 1024 * 1024;
    ValueMap large = emailTo(to);
    // The request's encoded size as stored, with the status and creation time queuing adds.
    const auto storedSize = [&] {
        ValueMap stored = large;
        stored.insert(QStringLiteral("status"), QStringLiteral("queued"));
        stored.insert(QStringLiteral("createdAt"), Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
        return documents::encodeDocument(stored).size();
    };
    large.insert(QStringLiteral("notes"), QString());
    // Grows notes by the bytes still missing until the encoded size equals kCap - gap. Example:
    // with gap 240 the target is 1048336; if the size is 1000 with empty notes, notes becomes
    // 1047336 'n's, and the loop runs again only while the size still differs.
    while (storedSize() != kCap - gap)
        large.insert(QStringLiteral("notes"),
            QString(large.value(QStringLiteral("notes")).toText().size() + (kCap - gap - storedSize()), u'n'));
    return large;
}

TEST_F(OutboxDelivery, EmailsAtTheDocumentCapAreSpooledOnceAndMarkedDelivered)
{
    // Room for the claim and not the delivered mark, and for neither.
    std::vector<QString> nearCap;
    // Whatever room each stored document leaves for the server's own additions, every one must
    // still end delivered with one file.
    for (const qsizetype gap : { 240, 60, 8 })
        nearCap.push_back(outboxes.queue(kEmails, emailUnderTheCap(QStringLiteral("ada@example.org"), gap)));
    const QString after = outboxes.queue(kEmails, emailTo(QStringLiteral("bob@example.org")));
    const QString verification = outboxes.queue(kVerifications, verificationOf(QStringLiteral("new@example.org")));

    ASSERT_TRUE(waitUntil([&] { return noneQueued(); }));
    std::map<QString, ValueMap> emails = outboxes.requests(kEmails);
    for (const QString& id : nearCap) {
        EXPECT_EQ(statusOfRequest(emails[id]), Value(QStringLiteral("delivered")));
        EXPECT_TRUE(emails[id].value(QStringLiteral("deliveredAt")).isTimestamp());
    }
    EXPECT_EQ(statusOfRequest(emails[after]), Value(QStringLiteral("delivered")));
    EXPECT_EQ(statusOfRequest(outboxes.requests(kVerifications)[verification]), Value(QStringLiteral("delivered")));
    // Five files: the three near the cap, the one queued after them and the verification; no
    // staged file may remain.
    EXPECT_EQ(mailsInSpool().size(), 5);
    EXPECT_TRUE(mailsStaged().isEmpty());

    // The pick-up job takes the files; a later pass, which delivers a new request,
    // writes none of them again.
    for (const QString& name : mailsInSpool())
        QFile::remove(spoolFolder().filePath(name));
    // With the earlier files taken away, delivering a new request must write only its own file:
    // requests already marked delivered are not spooled again.
    const QString later = outboxes.queue(kEmails, emailTo(QStringLiteral("cy@example.org")));
    ASSERT_TRUE(waitUntil([&] { return noneQueued(); }));
    EXPECT_EQ(mailsInSpool(), QStringList { server::spoolFileName(kEmails, later) });
}

// A server killed at each step of spooling an e-mail it had claimed, and started again.
struct KilledSpoolCase {
    // Used as the instance name and inside the request id.
    const char* name;
    // What the killed server left: its message staged, or already moved into the spool
    // (and perhaps taken from it by the pick-up job).
    bool staged;
};

// Runs under the OutboxDelivery fixture, so documents and spool files are cleared around each
// case.
class KilledWhileSpooling : public OutboxDelivery, public ::testing::WithParamInterface<KilledSpoolCase> { };

TEST_P(KilledWhileSpooling, TheEmailGoesIntoTheSpoolOnce)
{
    // The claim key the server derives from its spool folder; storing it in claimedBy makes the
    // request look claimed by this server.
    const QString key = server::spoolClaimKey(sharedBackend().spoolDir());
    ValueMap claimed = emailTo(QStringLiteral("ada@example.org"));
    claimed.insert(QStringLiteral("claimedBy"), key);
    // Unlike anything composeMail builds, so the spooled file shows whether the staged message was
    // moved or a new one written.
    const QByteArray message = "To: ada@example.org\r\nSubject: Staged before the kill\r\n\r\nHello\r\n";
    // Staged before the claim, as the server does; the claim commits with the request.
    const QString id = QStringLiteral("killed-%1").arg(QString::fromLatin1(GetParam().name));
    // In the staged case a staged file sits beside the claimed request; in the other case neither
    // a staged nor a spooled file exists, as after the pick-up job took the moved one.
    if (GetParam().staged) {
        ASSERT_TRUE(writePrivateFile(spoolFolder().path(), server::stagedFileName(kEmails, id), message));
    }
    // Stored as queued and already claimed, as the killed server would have left it.
    outboxes.put(kEmails + u'/' + id, [&] {
        ValueMap queued = claimed;
        queued.insert(QStringLiteral("status"), QStringLiteral("queued"));
        return queued;
    }());

    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kEmails); }));
    EXPECT_EQ(statusOfRequest(outboxes.requests(kEmails)[id]), Value(QStringLiteral("delivered")));
    // Staged: the spooled file holds exactly the staged bytes. Moved: no file at all, as the
    // server marks the request delivered without writing it again.
    EXPECT_EQ(spooledMessage(kEmails, id), GetParam().staged ? message : QByteArray())
        << "the staged message is moved as it is, and a moved one is never written again";
    EXPECT_TRUE(mailsStaged().isEmpty());
}

// staged is true for a kill between claim and move, false for a kill after the move.
const KilledSpoolCase kKilledSpoolCases[] = {
    { "AfterItsClaimBeforeItsMove", true },
    { "AfterItsMoveBeforeItsMark", false },
};

INSTANTIATE_TEST_SUITE_P(Server, KilledWhileSpooling, ::testing::ValuesIn(kKilledSpoolCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test

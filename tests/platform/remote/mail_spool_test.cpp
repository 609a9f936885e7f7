/*
 * Tests composeMail, which turns an outbox request into a CRLF mail message or a refusal, and the
 * running server's delivery of such requests into the spool folder as mail-*.eml files. ReadMail
 * splits a composed message into header lines and body and checks line ends as it goes, so each
 * test can look headers up by name. The composing tests call composeMail directly with a
 * collection, request id, request map, sender and a time. MailDelivery instead queues requests
 * through BackendOutboxes, waits until none is queued, then reads the spooled files and each
 * request's status. Its fixture empties the documents and the spool before each test and the spool
 * after it, so file counts start from zero.
 */
#include "server/mail_spool.h"
#include "tests/platform/push/backend_outboxes.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The sender most tests pass; its address is the one From is expected to carry, and Message-ID is
// expected to end with its domain. MailSender {} below is used for no sender.
const server::MailSender kSpoolSender { QStringLiteral("hello@velmora.co.uk"),
    QStringLiteral("https://velmora.co.uk") };

// A message split at its first empty line: header lines and body.
struct ReadMail {
    QList<QByteArray> headers;
    QByteArray body;

    // Example: "A: 1\r\nB: 2\r\n\r\nhi" has its empty line at index 10; left(12) keeps both CRLFs,
    // splitting on LF gives "A: 1\r", "B: 2\r" and an empty last piece, which is dropped, and the
    // body is "hi".
    explicit ReadMail(const QByteArray& message)
    {
        const qsizetype end = message.indexOf("\r\n\r\n");
        // Fails the test when there is no blank line at all (-1) or no header before it (0).
        EXPECT_GT(end, 0) << "no empty line after the headers";
        headers = message.left(end + 2).split('\n');
        headers.removeLast();
        for (QByteArray& line : headers) {
            // Splitting on LF alone means a header line ended by a bare LF shows up here without
            // its trailing CR.
            EXPECT_TRUE(line.endsWith('\r')) << "a bare LF ends a header line: " << line.toStdString();
            line.chop(1);
        }
        body = message.mid(end + 4);
    }

    // The values of the header `name`, one per occurrence.
    QList<QByteArray> all(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const QByteArray& line : headers)
            if (line.startsWith(name + ": "))
                values.append(line.mid(name.size() + 2));
        return values;
    }
    // Fails the test unless the header occurs exactly once; value(0) gives an empty array when it
    // is absent, so the caller's own check fails too instead of crashing.
    QByteArray one(const QByteArray& name) const
    {
        const QList<QByteArray> values = all(name);
        EXPECT_EQ(values.size(), 1) << name.toStdString();
        return values.value(0);
    }
};

// Builds a request in the shape an outboundEmails document holds, already marked queued, with the
// template's values under context.
ValueMap queuedEmail(const QString& to, const QString& name, const QString& kind, const ValueMap& context)
{
    return ValueMap { { QStringLiteral("toEmail"), to }, { QStringLiteral("recipientName"), name },
        { QStringLiteral("templateKind"), kind }, { QStringLiteral("context"), context },
        { QStringLiteral("status"), QStringLiteral("queued") } };
}

TEST(MailSpool, AQueuedEmailBecomesOneWellFormedMessage)
{
    // The leading space and capitals of this address must be gone from To, so the address is
    // trimmed and lowercased.
    const ValueMap request = queuedEmail(QStringLiteral(" Ada@Example.org"), QStringLiteral("Ada Lovelace"),
        QStringLiteral("offer_received"),
        ValueMap { { QStringLiteral("university"), QStringLiteral("University of Leeds") },
            { QStringLiteral("course"), QStringLiteral("MSc Data Science") } });
    const server::ComposedMail mail
        = server::composeMail(QStringLiteral("outboundEmails"), QStringLiteral("e1"), request, kSpoolSender, 0);
    ASSERT_TRUE(mail.refusal.isEmpty());
    const ReadMail read(mail.message);
    EXPECT_EQ(read.one("From"), "\"Velmora\" <hello@velmora.co.uk>");
    EXPECT_EQ(read.one("To"), "\"Ada Lovelace\" <ada@example.org>");
    EXPECT_EQ(read.one("Subject"), "You have an offer from University of Leeds");
    // Time 0 passed to composeMail is expected to come out as the epoch in the Date header.
    EXPECT_EQ(read.one("Date"), "01 Jan 1970 00:00:00 +0000");
    EXPECT_TRUE(read.one("Message-ID").startsWith('<'));
    EXPECT_TRUE(read.one("Message-ID").endsWith("@velmora.co.uk>"));
    EXPECT_EQ(read.one("MIME-Version"), "1.0");
    EXPECT_EQ(read.one("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(read.body.startsWith("Hello Ada Lovelace,\r\n\r\n"));
    EXPECT_TRUE(read.body.contains("University of Leeds has made you an offer for MSc Data Science."));
    EXPECT_FALSE(read.body.contains("\r\r")) << "line ends are CRLF";

    // The same collection and id composed at another time must give the same Message-ID, so the ID
    // does not depend on the time.
    const server::ComposedMail again
        = server::composeMail(QStringLiteral("outboundEmails"), QStringLiteral("e1"), request, kSpoolSender, 5000);
    EXPECT_EQ(ReadMail(again.message).one("Message-ID"), read.one("Message-ID"))
        << "every delivery of one request carries the same Message-ID";

    // A verification request names its recipient in "email"; non-ASCII names are
    // encoded words.
    const server::ComposedMail verification
        = server::composeMail(QStringLiteral("verificationEmailRequests"), QStringLiteral("v1"),
            ValueMap { { QStringLiteral("email"), QStringLiteral("zoe@example.org") },
                { QStringLiteral("recipientName"), QStringLiteral("Zoë") } },
            server::MailSender {}, 0);
    const ReadMail verifying(verification.message);
    EXPECT_TRUE(verifying.all("From").isEmpty()) << "without a sender the mail system sets From";
    // An encoded word is =?UTF-8?B?, then the base64 of the name's UTF-8 bytes, then ?=.
    EXPECT_EQ(verifying.one("To"), "=?UTF-8?B?" + QStringLiteral("Zoë").toUtf8().toBase64() + "?= <zoe@example.org>");
    EXPECT_EQ(verifying.one("Subject"), "Confirm your e-mail address");
    EXPECT_TRUE(verifying.body.contains("zoe@example.org"));
}

TEST(MailSpool, TheWelcomeNamesTheIntakeOnce)
{
    // Rows pair what a student typed as intake with the sentence expected: text holding intake as
    // a whole word, in any case, is used as it stands, a hyphen counts as a word edge, "Intakes"
    // and "Preintake" do not count and get " intake" added, and empty text reads "next intake".
    const struct {
        const char* typed;
        const char* said;
    } cases[] = {
        { "Next available intake", "plan your next available intake step by step." },
        { "September 2027", "plan your September 2027 intake step by step." },
        { "January Intake", "plan your January Intake step by step." },
        { "", "plan your next intake step by step." },
        // The word counts wherever it stands, in any case, but only as a word.
        { "Intake: Sept 2027", "plan your Intake: Sept 2027 step by step." },
        { "INTAKE September 2027", "plan your INTAKE September 2027 step by step." },
        { "Sept 2027 (spring-intake)", "plan your Sept 2027 (spring-intake) step by step." },
        { "Intakes 2027", "plan your Intakes 2027 intake step by step." },
        { "Preintake course", "plan your Preintake course intake step by step." },
    };
    // Each typed intake is sent as the welcome's context value; the body must hold the matching
    // sentence.
    for (const auto& row : cases) {
        const ValueMap request = queuedEmail(QStringLiteral("ada@example.org"), QStringLiteral("Ada"),
            QStringLiteral("welcome"), ValueMap { { QStringLiteral("intake"), QString::fromUtf8(row.typed) } });
        const server::ComposedMail mail
            = server::composeMail(QStringLiteral("outboundEmails"), QStringLiteral("w1"), request, kSpoolSender, 0);
        EXPECT_TRUE(ReadMail(mail.message).body.contains(row.said)) << row.typed;
    }
}

// One request per row: its address, name and university values, and whether composeMail must
// refuse it outright rather than build a message.
struct InjectionCase {
    const char* name;
    const char* to;
    const char* recipientName;
    const char* university;
    bool refused;
};

// Line breaks in the name or in the subject's university still leave a message to be built; line
// breaks, a comma, a '>' or nothing at all in the address make composeMail refuse.
const InjectionCase kInjectionCases[] = {
    { "NameWithCrLf", "ada@example.org", "Ada\r\nBcc: eve@evil.example", "Leeds", false },
    { "NameWithBareLf", "ada@example.org", "Ada\nBcc: eve@evil.example", "Leeds", false },
    { "SubjectValueWithCrLf", "ada@example.org", "Ada", "Leeds\r\nBcc: eve@evil.example", false },
    { "AddressWithCrLf", "ada@example.org\r\nBcc: eve@evil.example", "Ada", "Leeds", true },
    { "TwoAddresses", "ada@example.org,eve@evil.example", "Ada", "Leeds", true },
    { "AddressInBrackets", "ada@example.org>eve@evil.example", "Ada", "Leeds", true },
    { "NoAddress", "", "Ada", "Leeds", true },
};

class MailHeaderInjection : public ::testing::TestWithParam<InjectionCase> { };

TEST_P(MailHeaderInjection, NoValueAddsAHeader)
{
    const InjectionCase& c = GetParam();
    const server::ComposedMail mail = server::composeMail(QStringLiteral("outboundEmails"), QStringLiteral("e2"),
        queuedEmail(QString::fromUtf8(c.to), QString::fromUtf8(c.recipientName), QStringLiteral("offer_received"),
            ValueMap { { QStringLiteral("university"), QString::fromUtf8(c.university) } }),
        kSpoolSender, 0);
    // A refused request has no message and a non-empty refusal; any other has a message and an
    // empty refusal.
    EXPECT_EQ(mail.message.isEmpty(), c.refused);
    EXPECT_EQ(mail.refusal.isEmpty(), !c.refused);
    if (c.refused)
        return;
    const ReadMail read(mail.message);
    for (const QByteArray& line : read.headers)
        EXPECT_FALSE(line.startsWith("Bcc")) << line.toStdString();
    // Eight header lines and no more: a line break carried over from a value into the headers
    // would raise the count.
    EXPECT_EQ(read.headers.size(), 8);
    // To still ends with the bare address and nothing taken from a value after a line break.
    EXPECT_TRUE(read.one("To").endsWith("<ada@example.org>"));
}

// Each instance is named after its row so a failure shows the case; the names use only letters, as
// gtest parameter names require.
INSTANTIATE_TEST_SUITE_P(Cases, MailHeaderInjection, ::testing::ValuesIn(kInjectionCases),
    [](const auto& info) { return std::string(info.param.name); });

// The spool folder's e-mails, by file name.
QStringList spooledMails()
{
    // Only finished files match mail-*.eml; the listing is sorted by name so it can be compared
    // with an ordered list.
    return QDir(sharedBackend().spoolDir()).entryList({ QStringLiteral("mail-*.eml") }, QDir::Files, QDir::Name);
}

void clearSpooledMails()
{
    for (const QString& name : spooledMails())
        QFile::remove(QDir(sharedBackend().spoolDir()).filePath(name));
}

// Each test starts with no documents and no spooled files and leaves no files behind, so the
// counts below see only its own mails.
class MailDelivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedBackend().clearDocuments();
        clearSpooledMails();
    }
    void TearDown() override { clearSpooledMails(); }

    BackendOutboxes outboxes;
};

TEST_F(MailDelivery, TwoServersWriteOneFileForEachQueuedEmailOnceAndMarkItDelivered)
{
    sharedBackend().startServer();
    const QString emails = QStringLiteral("outboundEmails");
    const QString verifications = QStringLiteral("verificationEmailRequests");
    // A std::map keeps the file names sorted, which gives the expected listing in name order.
    std::map<QString, QString> recipients; // file name -> address
    // Twelve consultation e-mails, each to its own address, so every file can be matched to its
    // request by the To header.
    for (int i = 0; i < 12; ++i) {
        const QString to = QStringLiteral("student%1@example.org").arg(i);
        const QString id = outboxes.queue(emails,
            queuedEmail(to, QStringLiteral("Student %1").arg(i), QStringLiteral("consultation_booked"),
                ValueMap { { QStringLiteral("topic"), QStringLiteral("Visa") },
                    { QStringLiteral("timeSlot"), QStringLiteral("Monday 10:00") } }));
        // spoolFileName gives the file the server writes for a collection and id, so the expected
        // names are known before delivery.
        recipients[server::spoolFileName(emails, id)] = to;
    }
    const QString verificationId = outboxes.queue(verifications,
        ValueMap { { QStringLiteral("email"), QStringLiteral("new@example.org") },
            { QStringLiteral("recipientName"), QStringLiteral("New Student") },
            { QStringLiteral("createdBy"), QStringLiteral("new@example.org") } });
    recipients[server::spoolFileName(verifications, verificationId)] = QStringLiteral("new@example.org");
    // A line break in the address makes this request refused: it gets no file and is kept out of
    // recipients.
    const QString refusedId = outboxes.queue(emails,
        queuedEmail(QStringLiteral("a@example.org\r\nBcc: eve@evil.example"), QStringLiteral("A"),
            QStringLiteral("welcome"), {}));

    // Returns once neither collection holds a queued request, each having been delivered or
    // refused.
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(emails) && outboxes.noneQueued(verifications); }));
    QStringList expected;
    for (const auto& [name, to] : recipients)
        expected.append(name);
    // Thirteen files: twelve e-mails and one verification, none for the refused request.
    EXPECT_EQ(spooledMails(), expected) << "one file per request, and none for the refused one";
    for (const auto& [name, to] : recipients) {
        QFile file(QDir(sharedBackend().spoolDir()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Group and others must have no read permission on a spooled mail.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        const ReadMail read(file.readAll());
        EXPECT_TRUE(read.one("To").endsWith("<" + to.toUtf8() + ">"));
    }
    // Every request in either collection ends as delivered with a deliveredAt timestamp, except
    // the refused one, which ends as refused with refusedAt.
    for (const QString& collection : { emails, verifications })
        for (const auto& [id, request] : outboxes.requests(collection)) {
            const bool refused = id == refusedId;
            EXPECT_EQ(request.value(QStringLiteral("status")),
                Value(refused ? QStringLiteral("refused") : QStringLiteral("delivered")));
            EXPECT_TRUE(
                request.value(refused ? QStringLiteral("refusedAt") : QStringLiteral("deliveredAt")).isTimestamp());
        }
}

} // namespace
} // namespace velmora::test

/*
 * Turns a queued mail request into a plain-text e-mail message and lays it in a spool folder in
 * two steps. stageMail composes the message and writes it under a hidden ".staged" name. spoolMail
 * then composes the same request again to learn whether it is refused, links the staged file to
 * its final name and removes the staged one. Both names come from a SHA-256 of collection and id,
 * so one request always maps to the same two files. A recipient that is not one plain ASCII
 * address yields no message, only a refusal reason.
 */
#include "server/mail_spool.h"

#include "platform/auth/email_address.h"
#include "platform/core/private_files.h"
#include "platform/core/service_error.h"
#include "server/outbox_claims.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace velmora::server {

namespace {

// An absent key and a value of any type but text both read as empty text.
QString textField(const ValueMap& map, const QString& key)
{
    const Value* value = map.find(key);
    return value && value->isText() ? value->toText() : QString();
}

// A header value on one line: every control character (CR and LF among them) becomes
// a space.
QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text)
        line.append(c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                    || c.category() == QChar::Separator_Paragraph
                ? QChar(u' ')
                : c);
    // simplified() also trims and folds runs of whitespace, so "a\r\n b" becomes "a b".
    return line.simplified();
}

bool isAscii(const QString& text)
{
    // Checks UTF-16 code units, so a character outside the Basic Multilingual Plane fails through
    // its surrogates.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// One plain ASCII address, with nothing that could name a second recipient or end
// the header.
bool isPlainAddress(const QString& address)
{
    if (!accounts::isValidEmail(address) || !isAscii(address))
        return false;
    // Beyond the validity check, refuses spaces, control characters (below 0x21) and every
    // character that separates, quotes or groups addresses in a header.
    return std::none_of(address.begin(), address.end(),
        [](QChar c) { return c.unicode() < 0x21 || QStringView(u",;<>()[]\"\\:").contains(c); });
}

// A header text: as it is when plain ASCII, else an RFC 2047 encoded word.
QByteArray headerText(const QString& text)
{
    if (isAscii(text))
        return text.toLatin1();
    // The whole text becomes one unfolded base64 encoded word: "Ünï" becomes
    // "=?UTF-8?B?w5xuw68=?=".
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// `"Name" <address>`, the name quoted or encoded; the address alone without a name.
QByteArray mailbox(const QString& name, const QString& address)
{
    const QString display = oneLine(name);
    if (display.isEmpty())
        return address.toLatin1();
    QByteArray phrase;
    if (isAscii(display)) {
        QString quoted = display;
        // Backslashes are doubled before quotes are escaped; in the other order, the backslash
        // added before each quote would be doubled too.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        phrase = '"' + quoted.toLatin1() + '"';
    } else {
        phrase = headerText(display);
    }
    return phrase + " <" + address.toLatin1() + '>';
}

struct Template {
    QString subject;
    QString body;
};

QString valueOr(const ValueMap& context, const char* key, const char* fallback)
{
    // Trimmed, so a value of only spaces takes the fallback just as an absent one does.
    const QString value = textField(context, QLatin1String(key)).trimmed();
    return value.isEmpty() ? QLatin1String(fallback) : value;
}

// The words of each kind the desktop queues; a kind the server does not know still
// goes out, with the request's context listed.
Template templateFor(const QString& kind, const ValueMap& context)
{
    const auto c = [&context](const char* key, const char* fallback = "") { return valueOr(context, key, fallback); };
    if (kind == u"welcome") {
        // The registration form offers "Next available intake" and students type
        // "September 2027", "January intake" or "Intake: Sept 2027": the word is added
        // only when the text does not already name it, wherever it stands.
        static const QRegularExpression namesItself(
            QStringLiteral("\\bintake\\b"), QRegularExpression::CaseInsensitiveOption);
        QString intake = c("intake", "next");
        // The pattern matches the whole word in any case. "Intake: Sept 2027" stays as it is,
        // while "September 2027" becomes "September 2027 intake".
        if (!namesItself.match(intake).hasMatch())
            intake += QLatin1String(" intake");
        // The text follows "your" mid-sentence, so only a leading "Next " is lowercased: "Next
        // available intake" reads "your next available intake". The default "next" becomes "next
        // intake".
        if (intake.startsWith(QLatin1String("Next ")))
            intake.front() = u'n';
        return { QStringLiteral("Welcome to Velmora"),
            QStringLiteral("Welcome to Velmora. Your student account is ready, and your advisor will help you plan "
                           "your %1 step by step.")
                .arg(intake) };
    }
    if (kind == u"application_submitted")
        return { QStringLiteral("Your application has been submitted"),
            QStringLiteral("We have submitted your application for: %1.").arg(c("choices", "your chosen courses")) };
    if (kind == u"missing_documents")
        return { QStringLiteral("Documents needed for your application"),
            QStringLiteral("To continue your application for %1, we still need: %2. You can upload them from your "
                           "documents page.")
                .arg(c("choices", "your chosen courses"), c("documents", "a few documents")) };
    if (kind == u"offer_received")
        return { QStringLiteral("You have an offer from %1").arg(c("university", "a university")),
            QStringLiteral("Congratulations: %1 has made you an offer for %2. Your advisor will go through the "
                           "next steps with you.")
                .arg(c("university", "a university"), c("course", "your course")) };
    if (kind == u"visa_next_steps")
        return { QStringLiteral("Your visa: next steps"),
            QStringLiteral("Your application has reached the stage \"%1\". Your advisor will guide you through "
                           "your visa application next.")
                .arg(c("stage")) };
    if (kind == u"arrival_checklist")
        return { QStringLiteral("Getting ready for your arrival"),
            QStringLiteral("Your application has reached the stage \"%1\". Your arrival checklist is ready: "
                           "accommodation, travel and what to do in your first weeks.")
                .arg(c("stage")) };
    if (kind == u"consultation_booked")
        return { QStringLiteral("Your consultation is booked"),
            QStringLiteral("Your consultation \"%1\" is booked for %2.").arg(c("topic"), c("timeSlot")) };
    if (kind == u"consultation_rescheduled")
        return { QStringLiteral("Your consultation has moved"),
            QStringLiteral("Your consultation \"%1\" has moved from %2 to %3.")
                .arg(c("topic"), c("oldTimeSlot"), c("newTimeSlot")) };
    // For an unknown kind, each text entry of the context becomes a "key: value" line in the map's
    // order; values of other types are left out.
    QStringList lines { QStringLiteral("There is news about your study plans.") };
    for (const auto& [key, value] : context)
        if (value.isText())
            lines.append(key + QStringLiteral(": ") + value.toText());
    return { QStringLiteral("A message from Velmora"), lines.join(u'\n') };
}

// The body's lines end in CRLF, and a lone CR or LF in a context value too.
QByteArray bodyText(const QString& text)
{
    QString normalized = text;
    // CRLF is collapsed first so it does not become two breaks: "a\r\nb\rc\nd" becomes
    // "a\nb\nc\nd", then "a\r\nb\r\nc\r\nd".
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normalized.toUtf8().replace("\n", "\r\n");
}

QByteArray digestOf(const QString& collection, const QString& id)
{
    // Hashes "collection/id", so the same request always gives the same 64 hex characters, used
    // for the file names and the Message-ID.
    return QCryptographicHash::hash((collection + u'/' + id).toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace

QString spoolFileName(const QString& collection, const QString& id)
{
    // The first 40 hex characters of the digest name the spooled file.
    return QStringLiteral("mail-%1.eml").arg(QString::fromLatin1(digestOf(collection, id).left(40)));
}

QString stagedFileName(const QString& collection, const QString& id)
{
    // The leading dot hides the staged file from a plain listing of the folder.
    return u'.' + spoolFileName(collection, id) + QStringLiteral(".staged");
}

QString spoolClaimKey(const QString& spoolDir)
{
    // The machine's host name and the folder's absolute path are hashed together, so the same path
    // on two hosts gives two keys; 32 hex characters are kept.
    const QByteArray where = (QSysInfo::machineHostName() + u'\n' + QDir(spoolDir).absolutePath()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(32));
}

ComposedMail composeMail(
    const QString& collection, const QString& id, const ValueMap& request, const MailSender& sender, qint64 nowMillis)
{
    // The collection decides which field names the recipient: "email" for verification requests,
    // "toEmail" otherwise.
    const bool verification = collection == u"verificationEmailRequests";
    const QString rawAddress = textField(request, verification ? QStringLiteral("email") : QStringLiteral("toEmail"));
    const QString address = rawAddress.trimmed().toLower();
    if (!isPlainAddress(address))
        return { {}, QStringLiteral("The recipient is not one plain e-mail address.") };
    const QString name = textField(request, QStringLiteral("recipientName"));

    Template words;
    if (verification) {
        words = { QStringLiteral("Confirm your e-mail address"),
            QStringLiteral("Please confirm that %1 is your e-mail address by replying to this message from it. If "
                           "you did not create a Velmora account, you can ignore this e-mail.")
                .arg(address) };
    } else {
        const Value* context = request.find(QStringLiteral("context"));
        // A context that is absent or not a map fills the template's blanks with its fallbacks.
        words = templateFor(textField(request, QStringLiteral("templateKind")),
            context && context->isMap() ? context->toMap() : ValueMap());
    }
    const QString greetingName = oneLine(name);
    // A name of "Ann" gives "Hello Ann,"; a name that reduces to nothing under oneLine gives
    // "Hello,".
    QString body = (greetingName.isEmpty() ? QStringLiteral("Hello,") : QStringLiteral("Hello %1,").arg(greetingName))
        + QStringLiteral("\n\n") + words.body + QStringLiteral("\n\nVelmora");
    if (!sender.siteLink.isEmpty())
        body += u'\n' + sender.siteLink;
    body += u'\n';

    const QByteArray digest = digestOf(collection, id);
    const QString senderAddress = sender.address.trimmed().toLower();
    // Without a sender, the machine's own name stands for the domain.
    const QString domain = isPlainAddress(senderAddress) ? senderAddress.mid(senderAddress.indexOf(u'@') + 1)
                                                         : QSysInfo::machineHostName();
    QByteArray message;
    // The From header is written only for a plain sender address.
    if (isPlainAddress(senderAddress))
        message += "From: " + mailbox(QStringLiteral("Velmora"), senderAddress) + "\r\n";
    message += "To: " + mailbox(name, address) + "\r\n";
    message += "Subject: " + headerText(oneLine(words.subject)) + "\r\n";
    // The date is given in UTC, in RFC 2822 form.
    message
        += "Date: " + QDateTime::fromMSecsSinceEpoch(nowMillis, Qt::UTC).toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    // Built from the digest, so recomposing the same request gives the same Message-ID.
    message += "Message-ID: <" + digest.left(32) + '.' + collection.toLatin1() + '@' + domain.toLatin1() + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=utf-8\r\n";
    // The UTF-8 body is sent as it is, without base64 or quoted-printable.
    message += "Content-Transfer-Encoding: 8bit\r\n";
    message += "\r\n";
    message += bodyText(body);
    return { message, {} };
}

void stageMail(const QString& spoolDir, const MailSender& sender, const QString& collection, const QString& id,
    const ValueMap& request)
{
    const ComposedMail mail = composeMail(collection, id, request, sender, QDateTime::currentMSecsSinceEpoch());
    // A refused request stages nothing and raises no error; spoolMail reports the refusal.
    if (mail.message.isEmpty())
        return;
    if (!writePrivateFile(spoolDir, stagedFileName(collection, id), mail.message))
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The spool folder cannot be written."));
}

ValueMap spoolMail(const QString& spoolDir, const MailSender& sender, const QString& collection, const QString& id,
    const ValueMap& request)
{
    // Composed again only to learn whether the request is refused. The bytes written by stageMail
    // are the ones that go out.
    const ComposedMail mail = composeMail(collection, id, request, sender, QDateTime::currentMSecsSinceEpoch());
    if (mail.message.isEmpty()) {
        ValueMap refused = outcome(QStringLiteral("refused"));
        refused.insert(QStringLiteral("refusedReason"), mail.refusal);
        return refused;
    }
    const QDir folder(spoolDir);
    const QByteArray staged = QFile::encodeName(folder.filePath(stagedFileName(collection, id)));
    const QByteArray spooled = QFile::encodeName(folder.filePath(spoolFileName(collection, id)));
    // A link, unlike a rename, never replaces a file of the name.
    if (::link(staged.constData(), spooled.constData()) != 0 && errno != EEXIST && errno != ENOENT)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The spool folder cannot be written."));
    // The staged name is removed only after the link, so the message exists under one name or the
    // other at every moment.
    if (::unlink(staged.constData()) != 0 && errno != ENOENT)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The spool folder cannot be written."));
    return outcome(QStringLiteral("delivered"));
}

} // namespace velmora::server

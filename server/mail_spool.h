#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::server {

// What a spooled message says about who sends it.
struct MailSender {
    // The From address; none when empty (the mail system fills it in).
    QString address;
    // Named under each message as where the student finds the agency.
    QString siteLink;
};

// One e-mail ready for the spool, or why it is refused.
struct ComposedMail {
    QByteArray message; // RFC 5322, CRLF line ends; empty when refused
    QString refusal;
};

// The message a queued request of `collection` (outboundEmails or
// verificationEmailRequests) asks for: the headers From, To, Subject, Date,
// Message-ID (the same for every delivery of one request, so the mail system can
// tell a repeat), MIME-Version and Content-Type text/plain; charset=utf-8, and a body
// made from the template kind and its context. A recipient that is not one plain
// address is refused; line breaks and other control characters in a name or subject
// become spaces, so no value adds a header of its own.
ComposedMail composeMail(
    const QString& collection, const QString& id, const ValueMap& request, const MailSender& sender, qint64 nowMillis);

// The spool file of a request: named from a digest of its collection and id, never the
// id itself, and the same for every delivery of it.
QString spoolFileName(const QString& collection, const QString& id);
// Where its message waits between its claim and its move into the spool.
QString stagedFileName(const QString& collection, const QString& id);

// What a server spooling into `spoolDir` claims the requests it spools under: the same
// for every server of this machine writing there, so that a server started again
// after a kill finishes what it had claimed, into the same file. A digest: the
// requests are documents, and the machine's name and folders are not the readers'
// business.
QString spoolClaimKey(const QString& spoolDir);

// Writes the request's message into the spool folder under a name no pick-up job
// takes (hidden, not ending in .eml; a temporary file renamed into place), before the
// request's claim commits; nothing for a request that is refused. Throws ServiceError
// "unavailable" when the file cannot be written, which leaves the request unclaimed.
void stageMail(const QString& spoolDir, const MailSender& sender, const QString& collection, const QString& id,
    const ValueMap& request);

// After the request's claim: moves its staged message into the spool under its spool
// file name, never over a file of that name, and answers the request's new fields:
// "delivered", or "refused" with the reason. A staged message is moved once: with none
// left, an earlier try (before a kill, or of another server into this folder) moved it,
// and nothing is written again, whatever the pick-up job did with it since. Throws
// ServiceError "unavailable" when the file cannot be moved, which leaves the request
// queued.
ValueMap spoolMail(const QString& spoolDir, const MailSender& sender, const QString& collection, const QString& id,
    const ValueMap& request);

} // namespace velmora::server

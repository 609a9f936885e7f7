#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// The records kept one document each in the sub-collections of a student document.
// Readers take the document's data; where the record keeps an id it is the document id,
// passed first and never written into the map.

// A file staff shared with the student (students/{email}/staffDocuments/{id}).
struct SharedDocument {
    QString id; // "staff-doc-" and the time in milliseconds
    QString title = QStringLiteral("Document");
    QString fileName; // in the student's shared-documents folder of file storage
    QString uploadedBy; // staff e-mail
    QDateTime uploadedAt;

    static SharedDocument fromMap(const QString& id, const ValueMap& map);
    ValueMap toMap() const;
};

// An internal staff note on a student (students/{email}/staffNotes/{id}).
struct StaffNoteEntry {
    QString id; // "note-" and the time in milliseconds
    QString authorEmail;
    QString authorName = QStringLiteral("Velmora Staff");
    QString note;
    QDateTime createdAt;

    static StaffNoteEntry fromMap(const QString& id, const ValueMap& map);
    ValueMap toMap() const;
};

// One logged contact with the student (students/{email}/communicationLog/{id}).
struct CommunicationLogEntry {
    QString id; // "comm-" and the time in milliseconds
    QString channel = QStringLiteral("Portal"); // "Portal", "Email", "Portal chat"...
    QString direction = QStringLiteral("Internal"); // "Inbound", "Outbound", "Internal"
    QString summary;
    QString staffEmail;
    QString staffName;
    QDateTime occurredAt;
    QString studentEmail;
    QString studentName;
    QString leadId; // when the contact was with a lead
    QString nextStep;

    static CommunicationLogEntry fromMap(const QString& id, const ValueMap& map);
    ValueMap toMap() const;
};

// One message of the private staff-student conversation
// (students/{email}/directMessages/{generated id}). It keeps no id, and its stored
// form is written by the operation that sends it, with the server's time.
struct DirectMessage {
    QString senderEmail;
    QString senderName;
    QString text; // may be empty when only an attachment was sent
    QDateTime createdAt;
    bool fromStaff = false;
    QString attachmentName;     // as the sender picked it; empty without attachment
    QString attachmentFileName; // in the student's direct-message folder of file storage

    static DirectMessage fromMap(const ValueMap& map);
};

// An entry of the students/{email}/chats sub-collection; only read, never shown.
struct ChatMessage {
    QString sender;
    QString text;
    QDateTime createdAt;

    static ChatMessage fromMap(const ValueMap& map);
};

} // namespace velmora

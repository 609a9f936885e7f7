/*
 * Reads and writes the records kept in a student's sub-collections: shared staff documents, staff
 * notes, communication-log entries, direct messages and chat entries. For the first three, fromMap
 * takes the document id as a separate argument and toMap leaves it out, so the id lives only in
 * the document path. Each reader starts from a default-constructed record, and where a member has
 * a declared default, its reader passes that same text as the fallback. Direct and chat messages
 * are only read here and keep no id.
 */
#include "app/records/student_subcollections.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

SharedDocument SharedDocument::fromMap(const QString& id, const ValueMap& map)
{
    SharedDocument d;
    d.id = id;
    // The fallback "Document" matches the declared default of title; change both together.
    d.title = readText(map, QStringLiteral("title"), QStringLiteral("Document"));
    d.fileName = readText(map, QStringLiteral("fileName"));
    d.uploadedBy = readText(map, QStringLiteral("uploadedBy"));
    d.uploadedAt = readDate(map, QStringLiteral("uploadedAt"));
    return d;
}

// No id key is written, because fromMap takes the id from the document itself; writing it here
// would store it twice.
ValueMap SharedDocument::toMap() const
{
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("uploadedBy"), uploadedBy},
        {QStringLiteral("uploadedAt"), uploadedAt},
    };
}

StaffNoteEntry StaffNoteEntry::fromMap(const QString& id, const ValueMap& map)
{
    StaffNoteEntry n;
    n.id = id;
    n.authorEmail = readText(map, QStringLiteral("authorEmail"));
    // Here the fallback is spelled out, whereas SupportCase passes its member instead. It must
    // stay equal to the declared author name, or a note read back could differ from a new one.
    n.authorName = readText(map, QStringLiteral("authorName"), QStringLiteral("Velmora Staff"));
    n.note = readText(map, QStringLiteral("note"));
    n.createdAt = readDate(map, QStringLiteral("createdAt"));
    return n;
}

ValueMap StaffNoteEntry::toMap() const
{
    return {
        {QStringLiteral("authorEmail"), authorEmail},
        {QStringLiteral("authorName"), authorName},
        {QStringLiteral("note"), note},
        {QStringLiteral("createdAt"), createdAt},
    };
}

CommunicationLogEntry CommunicationLogEntry::fromMap(const QString& id, const ValueMap& map)
{
    CommunicationLogEntry e;
    e.id = id;
    // Channel and direction fall back to "Portal" and "Internal", the same texts as their declared
    // defaults.
    e.channel = readText(map, QStringLiteral("channel"), QStringLiteral("Portal"));
    e.direction = readText(map, QStringLiteral("direction"), QStringLiteral("Internal"));
    e.summary = readText(map, QStringLiteral("summary"));
    e.staffEmail = readText(map, QStringLiteral("staffEmail"));
    e.staffName = readText(map, QStringLiteral("staffName"));
    e.occurredAt = readDate(map, QStringLiteral("occurredAt"));
    e.studentEmail = readText(map, QStringLiteral("studentEmail"));
    e.studentName = readText(map, QStringLiteral("studentName"));
    // leadId is plain text and is read like the other texts. It stays empty unless one was stored.
    e.leadId = readText(map, QStringLiteral("leadId"));
    e.nextStep = readText(map, QStringLiteral("nextStep"));
    return e;
}

// All ten fields are written, including empty texts, and the id is left out.
ValueMap CommunicationLogEntry::toMap() const
{
    return {
        {QStringLiteral("channel"), channel},
        {QStringLiteral("direction"), direction},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("staffEmail"), staffEmail},
        {QStringLiteral("staffName"), staffName},
        {QStringLiteral("occurredAt"), occurredAt},
        {QStringLiteral("studentEmail"), studentEmail},
        {QStringLiteral("studentName"), studentName},
        {QStringLiteral("leadId"), leadId},
        {QStringLiteral("nextStep"), nextStep},
    };
}

DirectMessage DirectMessage::fromMap(const ValueMap& map)
{
    DirectMessage m;
    m.senderEmail = readText(map, QStringLiteral("senderEmail"));
    m.senderName = readText(map, QStringLiteral("senderName"));
    m.text = readText(map, QStringLiteral("text"));
    m.createdAt = readDate(map, QStringLiteral("createdAt"));
    // fromStaff is taken from the stored flag and is not derived from the sender's e-mail.
    m.fromStaff = readBool(map, QStringLiteral("fromStaff"));
    m.attachmentName = readText(map, QStringLiteral("attachmentName"));
    m.attachmentFileName = readText(map, QStringLiteral("attachmentFileName"));
    return m;
}

ChatMessage ChatMessage::fromMap(const ValueMap& map)
{
    // Only sender, text and creation time are read, which are all that ChatMessage keeps.
    ChatMessage m;
    m.sender = readText(map, QStringLiteral("sender"));
    m.text = readText(map, QStringLiteral("text"));
    m.createdAt = readDate(map, QStringLiteral("createdAt"));
    return m;
}

} // namespace velmora

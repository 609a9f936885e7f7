// The staff workspace's own records: tasks, incidents, leads, success stories and
// events, the staff directory, internal notes on a student, and their lookups.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/date_format.h"
#include "app/records/record_ids.h"
#include "app/records/user_role.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// Directory documents in this collection are keyed by the advisor's normalised e-mail, so an
// address change means a new document and removing the old one.
const QString kStaffCollection = QStringLiteral("staff");
const QString kAdvisorAdminOnly = QStringLiteral("Only the main administrator can manage advisors.");
// Used twice: as the message for a missing staff session and as the error when a signed-in member
// edits someone else's profile.
const QString kOwnProfileOnly = QStringLiteral("Sign in as this staff member to change the profile.");
const QString kAdvisorExists = QStringLiteral("An advisor with this e-mail already exists.");
const QString kAdvisorEmailMissing = QStringLiteral("Enter the advisor's e-mail address.");

// Replaces the record with the same id in place, or inserts a new one first. Tells
// whether the record was new.
template <typename Record> bool upsertFirst(QList<Record>& list, const Record& record)
{
    // Only the first record with a matching id is replaced. Any later duplicates stay as they are.
    for (Record& existing : list)
        if (existing.id == record.id) {
            existing = record;
            return false;
        }
    // New records go to the front, so these lists read newest first. A true result makes callers
    // log a creation rather than an update, and tells storeStaffRecord to try the clock-id path.
    list.prepend(record);
    return true;
}

// Stores a staff record. One an editor has just made under an id from the clock is
// created only where no other desktop stored a record in the same millisecond, and
// takes the id it was stored under; any other is merged onto what is stored. A record
// about a student is written only while that student is still stored.
template <typename Record>
QCoro::Task<> storeStaffRecord(DocumentDatabase& db, QList<Record>& held, QString collection, QString clockPrefix,
    bool created, Record record, QString studentEmail = {})
{
    const CollectionReference records = db.collection(collection);
    // Updates never take the clock-id path. A new record whose id clockIdOfForm does not accept
    // falls through to the merge below, like an update.
    if (created)
        if (const std::optional<std::function<QString()>> nextId = clockIdOfForm(record.id, clockPrefix)) {
            // The id is copied before the await because the held list is matched by the id the
            // record was made under, not by the stored one.
            const QString madeId = record.id;
            const QString storedId
                = co_await createUnderClockId(records, madeId, *nextId, recordUnderId(record), studentEmail);
            takeStoredId(held, madeId, storedId);
            co_return;
        }
    // A merge, not a set: stored fields that are not in record.toMap() are left in place.
    WriteBatch batch = db.batch();
    batch.merge(records.doc(record.id), record.toMap());
    // A student address that is empty or only whitespace means the record is not about a student,
    // so it is committed with no check that a student exists.
    if (studentEmail.trimmed().isEmpty()) {
        co_await batch.commit();
        co_return;
    }
    requireStudentStored(db, batch, studentEmail);
    co_await commitAboutStudent(db, std::move(batch), studentEmail);
}

// Comparison is by UTF-16 code unit and case-sensitive. For example, "Zoe" sorts before "adam"
// because 'Z' (90) is less than 'a' (97). The sort is stable, so advisors with equal names keep
// their current order.
void sortDirectory(QList<StaffAdvisor>& directory)
{
    // Plain character-code order, as the directory load sorts it.
    std::stable_sort(directory.begin(), directory.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

// Lets each directory writer choose what a missing time becomes: the profile editor passes a
// server timestamp, the admin path a null Value.
Value optionalTime(const std::optional<QDateTime>& time, const Value& missing)
{
    return time ? Value(*time) : missing;
}

} // namespace

void VelmoraStore::requireStaffWrite() const
{
    // Without backend nobody is signed in and nothing leaves this machine.
    if (cloudEnabled)
        requireStaffSession();
}

// ---- Record upserts -------------------------------------------------------------------

QCoro::Task<> VelmoraStore::upsertStaffTaskAndSync(StaffTaskEntry task)
{
    // The check runs before anything local changes, so a throw leaves staffTasks untouched.
    requireStaffWrite();
    co_await storeStaffTask(std::move(task));
}

QCoro::Task<> VelmoraStore::storeStaffTask(StaffTaskEntry task)
{
    // The scope is taken before the local change. When it is no longer current after the audit
    // await, the cloud write is skipped but the local change and the notification stay.
    const SessionScope scope = sessionScope();
    const bool created = upsertFirst(staffTasks, task);
    notify();
    // Falls back to the e-mail when no name is held. For example, the text "sam@x is responsible
    // by <date> (high priority)." comes from priority "High".
    const QString assignee = task.assignedToName.isEmpty() ? task.assignedToEmail : task.assignedToName;
    const QString action = created ? QStringLiteral("Created staff task") : QStringLiteral("Updated staff task");
    co_await appendAuditTrailAndSync(action,
        assignee + QStringLiteral(" is responsible by ") + formatCalendarDate(task.deadline) + QStringLiteral(" (")
            + task.priority.toLower() + QStringLiteral(" priority)."),
        task.title, QStringLiteral("Task"));
    // The audit entry is appended even in local-only mode. Only the record's own cloud write stops
    // here.
    if (!scope.current() || !cloudEnabled)
        co_return;
    // The student address is converted before the task is moved into storeStaffRecord, because
    // task is no longer usable after the move.
    const QString student = studentHeldToStored(task.studentEmail);
    co_await storeStaffRecord(
        database(), staffTasks, QStringLiteral("staffTasks"), QStringLiteral("task-"), created, std::move(task), student);
}

QCoro::Task<> VelmoraStore::upsertIncidentAndSync(IncidentRecord incident)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    const bool created = upsertFirst(incidents, incident);
    notify();
    const QString action
        = created ? QStringLiteral("Created incident record") : QStringLiteral("Updated incident record");
    co_await appendAuditTrailAndSync(action,
        incident.type + QStringLiteral(" incident is ") + incident.status.toLower() + QStringLiteral("."),
        incident.title, QStringLiteral("Incident"));
    if (!scope.current() || !cloudEnabled)
        co_return;
    // Incidents are stored with no student address, so their write is a plain merge or create and
    // is not tied to any student document.
    co_await storeStaffRecord(
        database(), incidents, QStringLiteral("incidents"), QStringLiteral("incident-"), created, std::move(incident));
}

QCoro::Task<> VelmoraStore::upsertLeadAndSync(LeadRecord lead)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    const bool created = upsertFirst(leads, lead);
    notify();
    // A lead with no owner name is logged as owned by "the team".
    const QString owner = lead.counselorOwnerName.isEmpty() ? QStringLiteral("the team") : lead.counselorOwnerName;
    const QString action = created ? QStringLiteral("Created lead") : QStringLiteral("Updated lead");
    co_await appendAuditTrailAndSync(action,
        lead.source + QStringLiteral(" lead is now ") + lead.status.toLower() + QStringLiteral(" and owned by ") + owner
            + QStringLiteral("."),
        lead.name, QStringLiteral("Lead"));
    if (!scope.current() || !cloudEnabled)
        co_return;
    co_await storeStaffRecord(database(), leads, QStringLiteral("leads"), QStringLiteral("lead-"), created, std::move(lead));
}

QCoro::Task<> VelmoraStore::upsertTestimonialAndSync(TestimonialEntry story)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    const bool created = upsertFirst(testimonials, story);
    notify();
    // Drafts are also stored to the cloud. Only publishedTestimonials filters on isPublished.
    const QString publication = story.isPublished ? QStringLiteral("published") : QStringLiteral("saved as draft");
    const QString action = created ? QStringLiteral("Created testimonial") : QStringLiteral("Updated testimonial");
    co_await appendAuditTrailAndSync(action,
        story.studentLabel + QStringLiteral(" success story is ") + publication + QStringLiteral(" for ")
            + story.universityName + QStringLiteral("."),
        story.outcomeTitle, QStringLiteral("Success story"));
    if (!scope.current() || !cloudEnabled)
        co_return;
    co_await storeStaffRecord(database(), testimonials, QStringLiteral("testimonials"), QStringLiteral("testimonial-"),
        created, std::move(story));
}

QCoro::Task<> VelmoraStore::upsertEventAndSync(EventWebinarRecord event)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    // Events do not use upsertFirst. A new event is appended and then placed by the sort below,
    // not kept at the front.
    bool created = true;
    for (EventWebinarRecord& existing : events)
        if (existing.id == event.id) {
            existing = event;
            created = false;
            break;
        }
    if (created)
        events.append(event);
    // Events are kept in ascending start order. With events at 10:00 and 14:00, a new 12:00 event
    // ends up between them. Events with equal start times keep their list order.
    std::stable_sort(
        events.begin(), events.end(), [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    notify();
    const QString action = created ? QStringLiteral("Created event") : QStringLiteral("Updated event");
    co_await appendAuditTrailAndSync(action,
        event.category + QStringLiteral(" scheduled for ") + formatCalendarDate(event.startsAt) + QStringLiteral(" at ")
            + event.location + QStringLiteral("."),
        event.title, QStringLiteral("Event"));
    if (!scope.current() || !cloudEnabled)
        co_return;
    co_await storeStaffRecord(
        database(), events, QStringLiteral("events"), QStringLiteral("event-"), created, std::move(event));
}

// ---- Staff directory --------------------------------------------------------------------

QCoro::Task<> VelmoraStore::writeStaffDirectoryEntry(StaffAdvisor advisor, Value missingLastSeen)
{
    ValueMap keys;
    keys.insert(QStringLiteral("email"), advisor.email);
    // The advisor name is written under both "displayName" and "name".
    keys.insert(QStringLiteral("displayName"), advisor.name);
    keys.insert(QStringLiteral("name"), advisor.name);
    keys.insert(QStringLiteral("specialty"), advisor.specialty);
    keys.insert(QStringLiteral("isAvailable"), advisor.isAvailable);
    keys.insert(QStringLiteral("isOnline"), advisor.isOnline);
    keys.insert(QStringLiteral("lastSeenAt"), optionalTime(advisor.lastSeenAt, missingLastSeen));
    // With no assignment time, an explicit null is merged. This overwrites any stored
    // lastAssignedAt.
    keys.insert(QStringLiteral("lastAssignedAt"), optionalTime(advisor.lastAssignedAt, Value()));
    // Every directory write stamps the role as staff and sets updatedAt from the server clock.
    keys.insert(QStringLiteral("role"), QStringLiteral("staff"));
    keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    co_await database().collection(kStaffCollection).doc(advisor.email).merge(std::move(keys));
}

QCoro::Task<> VelmoraStore::updateStaffProfileAndSync(QString email, bool isAvailable, QString name, QString specialty)
{
    const QString address = normalisedEmail(email);
    // Only in cloud mode must the caller be signed in as the profile's owner. Locally any profile
    // can be edited.
    if (cloudEnabled) {
        requireStaffSession(kOwnProfileOnly);
        if (address != sessionEmail())
            throw std::runtime_error(kOwnProfileOnly.toStdString());
    }
    const SessionScope scope = sessionScope();

    StaffAdvisor advisor;
    advisor.email = address;
    // A blank name falls back to the address's local part, and a blank specialty to "Admissions".
    advisor.name = name.trimmed().isEmpty() ? emailLocalPart(address) : name.trimmed();
    advisor.specialty = specialty.trimmed().isEmpty() ? QStringLiteral("Admissions") : specialty.trimmed();
    advisor.isAvailable = isAvailable;
    // Presence and assignment times are carried over from the held entry, so a profile edit never
    // changes them. A profile not yet held counts as online only when it is the signed-in address.
    const std::optional<StaffAdvisor> current = staffAdvisorByEmail(address);
    advisor.isOnline = current ? current->isOnline : address == sessionEmail();
    advisor.lastSeenAt = current ? current->lastSeenAt : std::nullopt;
    advisor.lastAssignedAt = current ? current->lastAssignedAt : std::nullopt;

    bool replaced = false;
    for (StaffAdvisor& entry : staffAdvisors)
        if (normalisedEmail(entry.email) == address) {
            entry = advisor;
            replaced = true;
            break;
        }
    // The prepend position does not matter, because the sort below reorders the whole directory.
    if (!replaced)
        staffAdvisors.prepend(advisor);
    sortDirectory(staffAdvisors);
    notify();

    if (!cloudEnabled)
        co_return;
    // A profile with no last-seen time is marked seen at server time. This write happens even when
    // the scope has lapsed; only the reload is skipped.
    co_await writeStaffDirectoryEntry(advisor, Value::serverTimestamp());
    if (!scope.current())
        co_return;
    co_await loadStaffAdvisorsFromCloud();
}

QCoro::Task<> VelmoraStore::upsertAdvisorAdminAndSync(
    QString email, bool isAvailable, QString name, std::optional<QString> previousEmail, QString specialty)
{
    // The main-admin requirement applies only in cloud mode.
    if (cloudEnabled)
        requireMainAdmin(kAdvisorAdminOnly);
    const QString address = normalisedEmail(email);
    // Checked after normalisation and before any state is read or changed.
    if (address.isEmpty())
        throw std::runtime_error(kAdvisorEmailMissing.toStdString());
    const SessionScope scope = sessionScope();
    // No previous address means a new advisor. For example, previousEmail "ana@x" with email
    // "ana.r@x" gives oldAddress "ana@x" and renamed true. An edit that keeps its address skips
    // the duplicate check.
    const QString oldAddress = previousEmail ? normalisedEmail(*previousEmail) : address;
    const bool renamed = previousEmail && oldAddress != address;

    // A new advisor, or a rename, must not land on an advisor who already exists.
    if (!previousEmail || renamed) {
        if (staffAdvisorByEmail(address))
            throw std::runtime_error(kAdvisorExists.toStdString());
        if (cloudEnabled) {
            // The stored document is checked as well as the held directory. The held directory is
            // checked again after the await because it may have been loaded while the read was
            // pending.
            const DocumentSnapshot stored = co_await database().collection(kStaffCollection).doc(address).get();
            if (!scope.current())
                co_return;
            if (stored.exists || staffAdvisorByEmail(address))
                throw std::runtime_error(kAdvisorExists.toStdString());
        }
    }

    // Looked up under the old address, so a renamed advisor keeps their presence and assignment
    // times.
    const std::optional<StaffAdvisor> current = staffAdvisorByEmail(oldAddress);
    StaffAdvisor advisor;
    advisor.email = address;
    advisor.name = name.trimmed().isEmpty() ? emailLocalPart(address) : name.trimmed();
    advisor.specialty = specialty.trimmed().isEmpty() ? QStringLiteral("Admissions") : specialty.trimmed();
    advisor.isAvailable = isAvailable;
    // Unlike the profile editor, an advisor not yet held starts offline, whoever is signed in.
    advisor.isOnline = current && current->isOnline;
    advisor.lastSeenAt = current ? current->lastSeenAt : std::nullopt;
    advisor.lastAssignedAt = current ? current->lastAssignedAt : std::nullopt;

    // The directory is rebuilt without every entry under the old address, then the edited advisor
    // is added once. This also removes duplicates under that address.
    QList<StaffAdvisor> directory;
    for (const StaffAdvisor& entry : staffAdvisors)
        if (normalisedEmail(entry.email) != oldAddress)
            directory.append(entry);
    directory.append(advisor);
    sortDirectory(directory);
    staffAdvisors = std::move(directory);
    notify();

    if (!cloudEnabled)
        co_return;
    // The new document first: a failure before the old one is deleted leaves the
    // advisor stored twice for a moment, never not at all.
    co_await writeStaffDirectoryEntry(advisor, Value());
    if (!scope.current())
        co_return;
    // The old document is removed only when the read finds it. A scope check follows every await,
    // so a lapsed session leaves the new document in place and skips the reload.
    if (renamed) {
        const DocumentReference old = database().collection(kStaffCollection).doc(oldAddress);
        const DocumentSnapshot stored = co_await old.get();
        if (!scope.current())
            co_return;
        if (stored.exists) {
            co_await old.remove();
            if (!scope.current())
                co_return;
        }
    }
    // The reload replaces the locally built directory with the stored one.
    co_await loadStaffAdvisorsFromCloud();
}

// ---- Staff notes ------------------------------------------------------------------------

QCoro::Task<> VelmoraStore::addStaffNoteAndSync(
    QString authorEmail, QString authorName, QString note, QString studentEmail)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    // Notes are held under the normalised address. The raw address is still passed to the live
    // update, the communication log and the student lookups.
    const QString key = normalisedEmail(studentEmail);

    StaffNoteEntry entry;
    // Kept as a function so createUnderClockId can draw further ids of the same form. The first
    // call gives the note's local id.
    const auto newId = [] { return QStringLiteral("note-%1").arg(records::uniqueTimeMillis()); };
    entry.id = newId();
    entry.authorEmail = authorEmail;
    entry.authorName = authorName;
    entry.note = note;
    entry.createdAt = Clock::current().now();
    // The map's operator[] creates an empty list for a student with no notes yet. Prepending keeps
    // the newest note first.
    staffNotesByStudent[key].prepend(entry);
    notify();

    // The steps run in order: live update, communication log, audit, then the stored note. Each
    // await is followed by a scope check, and the local note stays whichever step stops the run.
    co_await addStudentLiveUpdateAndSync(
        authorName + QStringLiteral(" reviewed your case and updated internal planning for the next step."),
        studentEmail, QStringLiteral("Case reviewed by staff"));
    if (!scope.current())
        co_return;
    const QString studentName = studentByEmail(studentEmail).name;
    co_await addCommunicationLogAndSync(QStringLiteral("Internal note"), QStringLiteral("Outbound"), authorEmail,
        authorName, studentEmail, studentName, note);
    if (!scope.current())
        co_return;
    // The note's author is passed as the audit actor rather than being left to the default.
    const AuditActor author { authorEmail, authorName };
    co_await appendAuditTrailAndSync(QStringLiteral("Added staff note"), note, studentByEmail(studentEmail).name,
        QStringLiteral("Student case"), author);
    if (!scope.current() || !cloudEnabled)
        co_return;
    // Notes are stored in a staffNotes subcollection under the student's document, keyed by the
    // normalised address.
    const CollectionReference notes
        = database().collection(QStringLiteral("students")).doc(key).collection(QStringLiteral("staffNotes"));
    const QString storedId = co_await createUnderClockId(notes, entry.id, newId, recordUnderId(entry), studentHeldToStored(key));
    // The map is searched again after the await. If the student's notes are no longer held, no id
    // is taken over.
    if (const auto kept = staffNotesByStudent.find(key); kept != staffNotesByStudent.end())
        takeStoredId(kept->second, entry.id, storedId);
}

// ---- Lookups ----------------------------------------------------------------------------

QList<StaffTaskEntry> VelmoraStore::tasksForAdvisor(const QString& email) const
{
    const QString key = normalisedEmail(email);
    QList<StaffTaskEntry> tasks;
    for (const StaffTaskEntry& task : staffTasks)
        if (normalisedEmail(task.assignedToEmail) == key)
            tasks.append(task);
    // Tasks are ordered earliest deadline first. The sort is stable, so tasks with the same
    // deadline stay newest first, as upsertFirst leaves them.
    std::stable_sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
    return tasks;
}

QList<StaffNoteEntry> VelmoraStore::staffNotesForStudent(const QString& studentEmail) const
{
    const auto found = staffNotesByStudent.find(normalisedEmail(studentEmail));
    // A student with no notes gets an empty list. No map entry is created, unlike the [] in
    // addStaffNoteAndSync.
    if (found == staffNotesByStudent.end())
        return {};
    // Sorts a copy, newest first, so the held list keeps its own order.
    QList<StaffNoteEntry> notes = found->second;
    std::stable_sort(
        notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return notes;
}

QList<CommunicationLogEntry> VelmoraStore::communicationLogForStudent(const QString& studentEmail) const
{
    const auto found = communicationLogByStudent.find(normalisedEmail(studentEmail));
    if (found == communicationLogByStudent.end())
        return {};
    // Returns a copy sorted by occurredAt, newest first. The held log is not reordered.
    QList<CommunicationLogEntry> entries = found->second;
    std::stable_sort(
        entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.occurredAt > b.occurredAt; });
    return entries;
}

QList<ReferralRecord> VelmoraStore::referralsForStudent(const QString& studentEmail) const
{
    const QString key = normalisedEmail(studentEmail);
    QList<ReferralRecord> found;
    // Selects referrals where this student is the referrer, comparing normalised addresses.
    for (const ReferralRecord& referral : referrals)
        if (normalisedEmail(referral.referrerEmail) == key)
            found.append(referral);
    std::stable_sort(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return found;
}

QList<TestimonialEntry> VelmoraStore::publishedTestimonials() const
{
    QList<TestimonialEntry> published;
    for (const TestimonialEntry& story : testimonials)
        if (story.isPublished)
            published.append(story);
    // Featured stories come first, then newest first within each group. For example, a featured
    // story from last year comes ahead of an unfeatured one from today.
    std::stable_sort(published.begin(), published.end(), [](const auto& a, const auto& b) {
        if (a.featured != b.featured)
            return a.featured;
        return a.createdAt > b.createdAt;
    });
    return published;
}

int VelmoraStore::publishedTestimonialCount() const
{
    // Counts published stories in place, without the copy and sort that publishedTestimonials
    // makes. The result equals that list's size.
    return int(std::count_if(testimonials.begin(), testimonials.end(), [](const auto& s) { return s.isPublished; }));
}

} // namespace velmora

// A student's side records: the communication log, in-app notifications (possibly
// also queued as push messages) and the timeline of live updates, with the inbox
// operations of the student's notifications page.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/record_ids.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

// Applied only when cloud sync is off (see the trim below); live updates, by contrast, are cut to
// kKeptLiveUpdates in every mode.
constexpr qsizetype kKeptNotifications = 24;
constexpr qsizetype kKeptLiveUpdates = 12;

// The record an inbox query reads for an unknown address: what studentByEmail would
// make, without inserting it, since screens ask while they draw.
StudentRecord placeholderFor(const QString& email)
{
    // The address is trimmed and lower-cased like every store key. The other fields are fixed
    // defaults that broadcast filters are compared against: for example, an intake filter "intake"
    // matches "upcoming intake", while a stage filter matches only "not set" or "All".
    return StudentRecord(QStringLiteral("New Student"), email.trimmed().toLower(), QString(),
                         QStringLiteral("Not set"), QStringLiteral("Upcoming intake"));
}

template <typename Entry>
bool markOneRead(QList<Entry>& list, const QString& id)
{
    // Only the first entry with the id is replaced by its markedRead copy. A later duplicate of
    // that id stays unread, and false means no id matched, so the caller saves nothing.
    for (Entry& entry : list)
        if (entry.id == id) {
            entry = entry.markedRead();
            return true;
        }
    return false;
}

template <typename Entry>
bool markAllRead(QList<Entry>& list)
{
    // True only if at least one entry was unread. An empty or all-read list gives false, and the
    // caller then neither notifies nor saves.
    bool changed = false;
    for (Entry& entry : list)
        if (!entry.isRead) {
            entry = entry.markedRead();
            changed = true;
        }
    return changed;
}

template <typename Entry>
bool removeById(QList<Entry>& list, const QString& id)
{
    // removeIf returns how many entries went, so every entry with this id is removed, not only the
    // first, and the result is true only if at least one was.
    return list.removeIf([&](const Entry& entry) { return entry.id == id; }) > 0;
}

} // namespace

// ---- Communication log --------------------------------------------------------------

QCoro::Task<> VelmoraStore::addCommunicationLogAndSync(QString channel, QString direction, QString staffEmail,
                                                       QString staffName, QString studentEmail,
                                                       QString studentName, QString summary, QString nextStep)
{
    // Access is checked before any entry is made, so a refused call changes neither memory nor
    // storage.
    requireStudentAccess(studentEmail);
    // The trimmed, lower-case address is both the key of communicationLogByStudent and the
    // students document id, so differently typed addresses reach one log.
    const QString key = studentEmail.trimmed().toLower();
    CommunicationLogEntry entry;
    // The generator is kept as well as its first result, because createUnderClockId is given both
    // the id already in memory and newId.
    const auto newId = [] { return QStringLiteral("comm-%1").arg(records::uniqueTimeMillis()); };
    entry.id = newId();
    entry.channel = std::move(channel);
    entry.direction = std::move(direction);
    entry.summary = std::move(summary);
    entry.staffEmail = std::move(staffEmail);
    entry.staffName = std::move(staffName);
    entry.occurredAt = Clock::current().now();
    entry.studentEmail = key;
    entry.studentName = std::move(studentName);
    entry.nextStep = std::move(nextStep);

    // Prepended so the newest entry comes first. notify runs before any write so screens show the
    // entry even when sync is off or slow.
    communicationLogByStudent[key].prepend(entry);
    notify();

    if (!cloudEnabled)
        co_return;
    const CollectionReference log
        = database().collection(QStringLiteral("students")).doc(key).collection(QStringLiteral("communicationLog"));
    // The entry stays in memory under entry.id until the write returns the id it was stored under.
    const QString storedId = co_await createUnderClockId(log, entry.id, newId, recordUnderId(entry), studentHeldToStored(key));
    // The log is looked up again after the await instead of holding a reference from before it,
    // because the student's log may have been erased meanwhile (deleting a student erases
    // communicationLogByStudent for that address).
    if (const auto kept = communicationLogByStudent.find(key); kept != communicationLogByStudent.end())
        takeStoredId(kept->second, entry.id, storedId);
}

// ---- Notifications and live updates ------------------------------------------------

QCoro::Task<> VelmoraStore::addStudentNotificationAndSync(QString detail, QString kind, QString studentEmail,
                                                          QString title)
{
    requireStudentAccess(studentEmail);
    // Taken before the first await; scope.current() is checked after each await so that nothing
    // more is done once it no longer holds.
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    // A kind the student's preferences refuse is dropped entirely: no portal entry, no save and no
    // push request.
    if (!student->notificationPreferences.allowsKind(kind))
        co_return;

    StudentNotificationEntry entry;
    entry.id = QStringLiteral("notification-%1").arg(records::uniqueTimeMillis());
    entry.title = title;
    entry.detail = detail;
    entry.createdAt = Clock::current().now();
    entry.kind = kind;
    // Newest first, matching the order notificationsForStudent returns after its sort.
    student->notifications.prepend(entry);
    // With a backend the save keeps the newest allowed of what is stored now: an entry
    // dropped here would be stored as deleted, though a deletion elsewhere made room.
    if (!cloudEnabled && student->notifications.size() > kKeptNotifications)
        student->notifications.resize(kKeptNotifications);
    notify();

    if (!cloudEnabled)
        co_return;
    // The student document is saved before the push request is queued, so the portal entry is
    // stored even if queuing fails.
    co_await saveStudent(student);
    if (!scope.current())
        co_return;

    // The notification is already in the student's portal; a push request that could
    // not be queued is worth a record, not a failed operation.
    std::exception_ptr failure;
    // The exception is only taken here and handled after the try block, since C++ does not allow
    // co_await inside a catch handler.
    try {
        co_await queuePushNotificationAndSync(detail, kind, studentEmail, title);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is recorded only while the scope still holds; after a session change it is
    // silently dropped.
    if (failure && scope.current()) {
        ErrorCaptureOptions options;
        options.context.insert(QStringLiteral("studentEmail"), studentEmail);
        options.context.insert(QStringLiteral("kind"), kind);
        options.context.insert(QStringLiteral("title"), title);
        co_await captureAppError(failure, QStringLiteral("addStudentNotificationAndSync"),
                                 QStringLiteral("Push queue write failed"), std::move(options));
    }
}

void VelmoraStore::addStudentLiveUpdate(const QString& detail, const QString& studentEmail, const QString& title)
{
    requireStudentAccess(studentEmail);
    prependLiveUpdate(studentByEmail(studentEmail), detail, title);
}

void VelmoraStore::prependLiveUpdate(StudentRecord& student, const QString& detail, const QString& title)
{
    StudentUpdateEntry entry;
    // The microsecond time plus a hash of the title keeps ids apart even for two updates made in
    // the same microsecond with different titles.
    entry.id = QStringLiteral("live-update-%1-%2").arg(records::uniqueTimeMicros()).arg(records::stableTextHash(title));
    entry.title = title;
    entry.detail = detail;
    entry.timestamp = Clock::current().now();
    student.liveUpdates.prepend(entry);
    // The oldest entries are cut, since new ones go to the front: a thirteenth update drops the
    // one at index 12.
    if (student.liveUpdates.size() > kKeptLiveUpdates)
        student.liveUpdates.resize(kKeptLiveUpdates);
    notify();
}

QCoro::Task<> VelmoraStore::addStudentLiveUpdateAndSync(QString detail, QString studentEmail, QString title)
{
    // addStudentLiveUpdate performs the access check; the record is then looked up again by
    // address to be shared for the save.
    addStudentLiveUpdate(detail, studentEmail, title);
    if (cloudEnabled)
        co_await saveStudent(sharedStudent(studentByEmail(studentEmail)));
}

// ---- Inbox ----------------------------------------------------------------------------

QList<StudentNotificationEntry> VelmoraStore::notificationsForStudent(const QString& email) const
{
    // findStudent makes no record, so an unknown address gives an empty list rather than a
    // placeholder's.
    const StudentRecord* student = findStudent(email);
    if (!student)
        return {};
    QList<StudentNotificationEntry> out = student->notifications;
    // The sort works on a copy, so the stored order is untouched; stable_sort keeps entries with
    // equal createdAt in their stored order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return out;
}

QList<StudentUpdateEntry> VelmoraStore::liveUpdatesForStudent(const QString& email) const
{
    const StudentRecord* student = findStudent(email);
    if (!student)
        return {};
    QList<StudentUpdateEntry> out = student->liveUpdates;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
    return out;
}

int VelmoraStore::unreadNotificationCount(const QString& email) const
{
    const StudentRecord* student = findStudent(email);
    if (!student)
        return 0;
    // Counted over the stored list directly, since order does not matter for a count; an unknown
    // address counts zero.
    return int(std::count_if(student->notifications.begin(), student->notifications.end(),
                             [](const auto& entry) { return !entry.isRead; }));
}

int VelmoraStore::unreadLiveUpdateCount(const QString& email) const
{
    const StudentRecord* student = findStudent(email);
    if (!student)
        return 0;
    return int(std::count_if(student->liveUpdates.begin(), student->liveUpdates.end(),
                             [](const auto& entry) { return !entry.isRead; }));
}

QCoro::Task<> VelmoraStore::saveInboxChange(QString email)
{
    // Screens are told of the change in every mode; only the save depends on cloudEnabled.
    notify();
    if (cloudEnabled)
        co_await saveStudent(sharedStudent(studentByEmail(email)));
}

QCoro::Task<> VelmoraStore::markStudentNotificationReadAndSync(QString id, QString email)
{
    requireStudentAccess(email);
    // Each inbox operation saves only when its helper reports a change, so marking an already read
    // entry or deleting an unknown id writes nothing.
    if (markOneRead(studentByEmail(email).notifications, id))
        co_await saveInboxChange(email);
}

QCoro::Task<> VelmoraStore::markStudentLiveUpdateReadAndSync(QString id, QString email)
{
    requireStudentAccess(email);
    if (markOneRead(studentByEmail(email).liveUpdates, id))
        co_await saveInboxChange(email);
}

QCoro::Task<> VelmoraStore::markAllStudentNotificationsReadAndSync(QString email)
{
    requireStudentAccess(email);
    if (markAllRead(studentByEmail(email).notifications))
        co_await saveInboxChange(email);
}

QCoro::Task<> VelmoraStore::markAllStudentLiveUpdatesReadAndSync(QString email)
{
    requireStudentAccess(email);
    if (markAllRead(studentByEmail(email).liveUpdates))
        co_await saveInboxChange(email);
}

QCoro::Task<> VelmoraStore::deleteStudentNotificationAndSync(QString id, QString email)
{
    requireStudentAccess(email);
    if (removeById(studentByEmail(email).notifications, id))
        co_await saveInboxChange(email);
}

QCoro::Task<> VelmoraStore::deleteStudentLiveUpdateAndSync(QString id, QString email)
{
    requireStudentAccess(email);
    if (removeById(studentByEmail(email).liveUpdates, id))
        co_await saveInboxChange(email);
}

// ---- Broadcasts -----------------------------------------------------------------------

QList<BroadcastMessage> VelmoraStore::broadcastsForStudent(const QString& email) const
{
    const StudentRecord* found = findStudent(email);
    // The placeholder is built only when no record exists, and the optional keeps it alive for the
    // reference taken below.
    std::optional<StudentRecord> placeholder;
    if (!found)
        placeholder.emplace(placeholderFor(email));
    const StudentRecord& student = found ? *found : *placeholder;
    const QString intake = student.intake.trimmed().toLower();
    const QString country = student.countryOfOrigin.trimmed().toLower();
    const QString stage = student.applicationStage.trimmed().toLower();
    // "All" is compared exactly, with no trimming or case folding, while a named filter is trimmed
    // and lower-cased before comparison.
    const QString all = QStringLiteral("All");

    QList<BroadcastMessage> out;
    for (const BroadcastMessage& message : broadcasts) {
        // Stage and country must match in full after normalising: a filter " Visa " matches stage
        // "visa" but not "visa approved".
        const bool stageMatches = message.stageFilter == all || message.stageFilter.trimmed().toLower() == stage;
        const bool countryMatches =
            message.countryFilter == all || message.countryFilter.trimmed().toLower() == country;
        // A filter naming the month alone matches an intake of month and year.
        const bool intakeMatches =
            message.intakeFilter == all || intake.contains(message.intakeFilter.trimmed().toLower());
        if (stageMatches && countryMatches && intakeMatches)
            out.append(message);
    }
    // Pinned broadcasts come first, then the newest; stable_sort keeps the order of broadcasts
    // among equal pins and times.
    std::stable_sort(out.begin(), out.end(), [](const BroadcastMessage& a, const BroadcastMessage& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.createdAt > b.createdAt;
    });
    return out;
}

} // namespace velmora

// The moderated student community: the one shared load of the posts, the groups
// offered to a student, posting with its blocking rules, reports, moderation and the
// student's opt-in.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"
#include "app/store/unread_documents.h"

#include "app/store/community_nickname.h"

#include "app/records/record_ids.h"
#include "app/records/text_format.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// At most this many posts are read in one load; the query orders them by createdAt before the
// limit applies.
constexpr int kLoadedPosts = 400;
// Thrown when a report or a moderation reaches a post deleted in the meantime.
const char* const kPostGone = "This post is no longer available.";

const QString kNicknameBlocked
    = QStringLiteral("Choose a nickname without contact details: phone numbers, e-mail and web addresses or messaging "
                     "apps cannot be shared in the community.");

const QString kNicknameTooLong
    = QStringLiteral("Choose a shorter nickname: at most %1 characters are shown in the community.")
          .arg(kCommunityNicknameLimit);

// Linear search for the first post with this id; -1 when none matches.
qsizetype indexOfPost(const QList<CommunityPost>& posts, const QString& id)
{
    for (qsizetype i = 0; i < posts.size(); ++i)
        if (posts[i].id == id)
            return i;
    return -1;
}

} // namespace

// ---- Loading ------------------------------------------------------------------------

QCoro::Task<> VelmoraStore::ensureCommunityLoaded()
{
    // A failed load waits for a retry: the screens ask on every redraw.
    if (communityLoaded || (communityLoadFailed && !communityLoadInFlight))
        co_return;
    // Joins a load already in flight rather than starting a second one.
    co_await sharedCommunityLoad();
}

// Unlike ensureCommunityLoaded, this ignores the failed flag, so after a failure it starts a new
// load.
QCoro::Task<> VelmoraStore::retryCommunityLoad()
{
    if (communityLoaded)
        co_return;
    co_await sharedCommunityLoad();
}

QCoro::Task<> VelmoraStore::sharedCommunityLoad()
{
    // The first caller creates the pending load and starts it detached; later callers find it in
    // communityLoadInFlight and wait on the same one. Every caller, the first included, resumes
    // only when the load finishes.
    std::shared_ptr<PendingLoad> pending = communityLoadInFlight;
    if (!pending) {
        pending = std::make_shared<PendingLoad>();
        communityLoadInFlight = pending;
        communityLoading = true;
        // Notifies before the load starts so that screens can show communityLoading.
        notify();
        detach(runSharedCommunityLoad(pending), QStringLiteral("ensureCommunityLoaded"));
    }
    co_await pending->wait();
}

QCoro::Task<> VelmoraStore::runSharedCommunityLoad(std::shared_ptr<PendingLoad> pending)
{
    co_await loadCommunityPostsFromCloud();
    // The in-flight marker is cleared only if it is still this load's own; if it was replaced or
    // reset meanwhile, the newer state is left alone.
    if (communityLoadInFlight == pending) {
        communityLoadInFlight.reset();
        communityLoading = false;
        notify();
    }
    // Always called, so every waiter resumes whether the load succeeded or failed.
    pending->finish();
}

QCoro::Task<> VelmoraStore::loadCommunityPostsFromCloud()
{
    // With the cloud off, the posts already in memory count as loaded.
    if (!cloudEnabled) {
        communityLoaded = true;
        communityLoadFailed = false;
        notify();
        co_return;
    }
    // Read in full before the list changes: a failed read leaves the posts shown as they
    // were, while a post that does not read is only left out.
    QList<CommunityPost> loaded;
    UnreadDocuments unread;
    bool failed = false;
    try {
        Query query = database().collection(QStringLiteral("communityPosts"));
        // Posts moderation hid are for staff: other sessions ask only for the rest,
        // the only posts the shared backend lets them read.
        if (!staffDataAllowed())
            query = query.where(QStringLiteral("isHidden"), false);
        query = query.orderBy(QStringLiteral("createdAt"), true).limit(kLoadedPosts);
        const QuerySnapshot snapshot = co_await query.get();
        // Reads into a local list; communityPosts changes only after the whole read succeeded.
        loaded = readEachReadable<CommunityPost>(snapshot, readWithId<CommunityPost>, unread);
    } catch (...) {
        failed = true;
    }
    // A failure sets communityLoadFailed, which stops ensureCommunityLoaded from trying again
    // until retryCommunityLoad is called.
    if (failed) {
        communityLoaded = false;
        communityLoadFailed = true;
    } else {
        communityPosts = std::move(loaded);
        communityLoaded = true;
        communityLoadFailed = false;
    }
    // Screens are notified before the unread report, so they are not kept waiting on it.
    notify();
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadCommunityPostsFromCloud"));
}

// ---- Groups and posts -----------------------------------------------------------------

QList<CommunityGroup> VelmoraStore::communityGroupSuggestions(const QString& studentEmail) const
{
    const StudentRecord* student = findStudent(studentEmail);
    // An unknown student gets no groups.
    if (!student)
        return {};

    QList<CommunityGroup> out;
    QSet<QString> added;
    // Groups are deduplicated by id and kept in first-added order.
    const auto add = [&](CommunityGroup group) {
        if (added.contains(group.id))
            return;
        added.insert(group.id);
        out.append(std::move(group));
    };

    // The origin group is offered only when the country is not blank after trimming; its id is
    // built from the slugified country.
    if (!student->countryOfOrigin.trimmed().isEmpty())
        add(CommunityGroup { QStringLiteral("origin-") + slugify(student->countryOfOrigin),
            student->countryOfOrigin + QStringLiteral(" students"),
            QStringLiteral("Meet other Velmora students from the same place of origin."), QStringLiteral("origin") });

    QHash<QString, const University*> catalogue;
    catalogue.reserve(universities.size());
    // Filled in reverse because insert replaces an existing key: when two universities share an
    // id, the one earlier in the list is inserted last and wins.
    for (auto it = universities.crbegin(); it != universities.crend(); ++it)
        catalogue.insert(it->id, &*it);
    const auto addUniversity = [&](const QString& universityId) {
        const University* university = catalogue.value(universityId);
        // Ids with no university in the catalogue are skipped.
        if (!university)
            return;
        add(CommunityGroup { QStringLiteral("university-") + university->id, university->name,
            QStringLiteral("Talk with other Velmora students interested in ") + university->name + QStringLiteral("."),
            QStringLiteral("university") });
    };
    // Application requests come first, then universities with a selected course, then the
    // shortlist; a university found in several appears once, at its first position.
    for (const QString& id : student->applicationRequestUniversityIds)
        addUniversity(id);
    for (const auto& [id, course] : student->selectedCourseByUniversity)
        addUniversity(id);
    for (const QString& id : student->shortlistedUniversityIds)
        addUniversity(id);
    return out;
}

QList<CommunityGroup> VelmoraStore::recommendedCommunityGroups(const QString& studentEmail) const
{
    const StudentRecord* student = findStudent(studentEmail);
    // Recommendations, unlike suggestions, also require the student to have opted in.
    if (!student || !student->communityOptIn)
        return {};
    return communityGroupSuggestions(studentEmail);
}

QList<CommunityPost> VelmoraStore::communityPostsForGroup(const QString& groupId) const
{
    QList<CommunityPost> out;
    // Hidden posts are never listed here, even for staff.
    for (const CommunityPost& post : communityPosts)
        if (post.groupId == groupId && !post.isHidden)
            out.append(post);
    // Pinned posts come first, then newest first; the stable sort keeps list order for equal
    // timestamps.
    std::stable_sort(out.begin(), out.end(), [](const CommunityPost& a, const CommunityPost& b) {
        if (a.isPinned != b.isPinned)
            return a.isPinned;
        return a.createdAt.toMSecsSinceEpoch() > b.createdAt.toMSecsSinceEpoch();
    });
    return out;
}

QString VelmoraStore::communityDisplayName(const StudentRecord& student)
{
    // A nickname stored before the contact check existed, or written elsewhere, would
    // carry contact details past the post check.
    const QString nickname = student.communityNickname.trimmed();
    // A stored nickname is used only if it still passes the contact and length check; otherwise
    // the first word of the name is shown, e.g. "  Ana Maria " gives "Ana", and a blank name gives
    // "Student".
    if (!nickname.isEmpty() && !communityNicknameRefusal(nickname))
        return nickname;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString firstWord = student.name.trimmed().split(whiteSpace).value(0);
    return firstWord.isEmpty() ? QStringLiteral("Student") : firstWord;
}

// ---- Posting, reports, moderation --------------------------------------------------------

// A post goes with its author's record: a report or a moderation of a post deleted
// meanwhile stores nothing, and the post leaves this desktop's list too. A student
// reporting it cannot read its author's record, so the post itself is the condition.
QCoro::Task<> VelmoraStore::writeToStoredPost(QString postId, ValueMap changes)
{
    const SessionScope scope = sessionScope();
    WriteBatch batch = database().batch();
    // The exists precondition makes the merge fail, instead of recreating the document, when the
    // post was deleted.
    batch.merge(database().collection(QStringLiteral("communityPosts")).doc(postId), std::move(changes),
        Precondition::exists());
    std::exception_ptr failure;
    try {
        co_await batch.commit();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a failed precondition means the post is gone; any other failure reaches the caller
    // unchanged.
    if (!changedMeanwhile(failure))
        std::rethrow_exception(failure);
    // The post leaves the local list only if the session is unchanged, but kPostGone is thrown
    // either way.
    if (scope.current()) {
        communityPosts.removeIf([&](const CommunityPost& post) { return post.id == postId; });
        notify();
    }
    throw std::runtime_error(kPostGone);
}

QCoro::Task<bool> VelmoraStore::createCommunityPostAndSync(CommunityGroup group, QString studentEmail, QString text)
{
    // Access is checked first. Then blank text, text with contact details, an unknown student or a
    // student who has not opted in all return false without writing anything.
    requireStudentAccess(studentEmail);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || containsBlockedContactInfo(trimmed))
        co_return false;
    const StudentRecord* student = findStudent(studentEmail);
    if (!student || !student->communityOptIn)
        co_return false;

    CommunityPost post;
    // Ids are the group id, "-" and unique milliseconds, e.g. group "origin-x" at 123 ms gives
    // "origin-x-123"; the same lambda makes the next id if that one is already taken.
    const auto newId = [groupId = group.id] { return groupId + QStringLiteral("-") + QString::number(records::uniqueTimeMillis()); };
    post.id = newId();
    post.groupId = group.id;
    post.groupLabel = group.label;
    post.authorEmail = student->email;
    post.authorLabel = communityDisplayName(*student);
    post.text = trimmed;
    post.createdAt = Clock::current().now();
    // The post appears locally before it is stored.
    communityPosts.prepend(post);
    notify();

    if (cloudEnabled) {
        // Passing the author's address makes the create depend on the author's student record
        // still being stored.
        const QString storedId = co_await createUnderClockId(database().collection(QStringLiteral("communityPosts")),
            post.id, newId, recordUnderId(post), studentHeldToStored(post.authorEmail));
        // If the first id was taken, the local post is renamed to the id it was actually stored
        // under.
        takeStoredId(communityPosts, post.id, storedId);
    }
    co_return true;
}

QCoro::Task<> VelmoraStore::reportCommunityPostAndSync(QString postId)
{
    // A report is a write in someone's name, like a post: a visitor cannot make one.
    const bool signedInStudent = currentRole == UserRole::student && !sessionEmail().isEmpty();
    // With the cloud off there is no sign-in check.
    if (cloudEnabled && !signedInStudent && !staffDataAllowed())
        throw std::runtime_error("Sign in to your own student account to continue.");
    const qsizetype index = indexOfPost(communityPosts, postId);
    // A post not in the local list is ignored and nothing is written.
    if (index < 0)
        co_return;
    CommunityPost reported = communityPosts[index];
    ++reported.reportCount;
    communityPosts[index] = reported;
    notify();

    if (cloudEnabled) {
        // One more on what is stored, whatever other desktops' reports made it meanwhile.
        ValueMap changes;
        // The stored count is incremented on the server rather than overwritten with the local
        // count, so reports from several desktops add up.
        changes.insert(QStringLiteral("reportCount"), Value::increment(qint64(1)));
        changes.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        co_await writeToStoredPost(postId, std::move(changes));
    }
}

QCoro::Task<> VelmoraStore::moderateCommunityPostAndSync(
    QString postId, std::optional<bool> isHidden, std::optional<bool> isPinned)
{
    // Non-staff sessions are stopped here, before anything changes.
    requireStaffSession(QStringLiteral("Only Velmora staff can moderate community posts."));
    const qsizetype index = indexOfPost(communityPosts, postId);
    if (index < 0)
        co_return;
    CommunityPost moderated = communityPosts[index];
    // An absent argument leaves that flag as it was.
    if (isHidden)
        moderated.isHidden = *isHidden;
    if (isPinned)
        moderated.isPinned = *isPinned;
    // hiddenBy is set on every call: it holds the session address only when this call passes
    // isHidden as true, and is emptied otherwise, including on a call that only changes isPinned.
    moderated.hiddenBy = isHidden.value_or(false) ? sessionEmail() : QString();
    communityPosts[index] = moderated;
    notify();

    if (cloudEnabled) {
        ValueMap changes;
        // All three moderation fields are written, not only the ones this call changed.
        changes.insert(QStringLiteral("isHidden"), moderated.isHidden);
        changes.insert(QStringLiteral("isPinned"), moderated.isPinned);
        changes.insert(QStringLiteral("hiddenBy"), moderated.hiddenBy);
        changes.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        co_await writeToStoredPost(postId, std::move(changes));
    }
}

// ---- Preference ---------------------------------------------------------------------------

std::optional<QString> communityNicknameRefusal(const QString& nickname)
{
    const QString trimmed = nickname.trimmed();
    // Contact details are checked before length, so a long nickname that also holds contact
    // details gets the contact message; a 41-character nickname without any gets the length
    // message.
    if (containsBlockedContactInfo(trimmed))
        return kNicknameBlocked;
    if (trimmed.size() > kCommunityNicknameLimit)
        return kNicknameTooLong;
    return std::nullopt;
}

QCoro::Task<> VelmoraStore::updateCommunityPreferenceAndSync(bool optIn, QString nickname, QString studentEmail)
{
    requireStudentAccess(studentEmail);
    const QString trimmed = nickname.trimmed();
    {
        const StudentRecord* known = findStudent(studentEmail);
        const QString stored = known ? known->communityNickname.trimmed() : QString();
        if (trimmed != stored)
            if (const std::optional<QString> refusal = communityNicknameRefusal(trimmed))
                throw std::runtime_error(refusal->toStdString());
    }

    const SessionScope scope = sessionScope();
    std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    // The change shows locally before it is saved.
    student->communityOptIn = optIn;
    student->communityNickname = trimmed;
    notify();

    co_await saveStudent(student);
    // A live update is sent only when opting in with the session unchanged; opting out sends
    // nothing.
    if (!scope.current() || !optIn)
        co_return;
    co_await addStudentLiveUpdateAndSync(
        QStringLiteral("You opted into the moderated Velmora community. Group posting is available, while private "
                       "contact sharing and student-to-student messaging stay blocked."),
        student->email, QStringLiteral("Community access enabled"));
}

} // namespace velmora

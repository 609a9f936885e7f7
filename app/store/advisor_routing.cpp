// Routing new support cases to advisors of the staff directory, and the routing
// settings that carry the round-robin pointer between sessions.

#include "app/store/velmora_store.h"

#include "app/records/deployment_settings.h"
#include "app/records/support_format.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// One settings document holds the assignment mode and the last assigned advisor address.
const QString kRoutingPath = QStringLiteral("settings/supportRouting");

bool sameAddress(QStringView stored, QStringView key)
{
    // Only the stored side is trimmed here; callers pass an already trimmed key. Comparison
    // ignores case.
    return stored.trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

// The closed test without making a lowered copy of every status: routing counts
// thousands of cases for each new one.
bool closedStatus(QStringView status)
{
    const QStringView text = status.trimmed();
    // Any other text, including an empty status, counts as an open case.
    return text.compare(u"resolved", Qt::CaseInsensitive) == 0 || text.compare(u"completed", Qt::CaseInsensitive) == 0
        || text.compare(u"closed", Qt::CaseInsensitive) == 0;
}

qint64 assignedMillis(const StaffAdvisor& advisor)
{
    // Never assigned counts as the start of the epoch, ahead of every real time.
    return advisor.lastAssignedAt ? advisor.lastAssignedAt->toMSecsSinceEpoch() : 0;
}

} // namespace

QList<StaffAdvisor> VelmoraStore::onlineStaffAdvisors() const
{
    QList<StaffAdvisor> online;
    // Keeps directory order; an advisor must be both available and online.
    for (const StaffAdvisor& advisor : staffAdvisors)
        if (advisor.isAvailable && advisor.isOnline)
            online.append(advisor);
    return online;
}

int VelmoraStore::activeCasesForAdvisor(const QString& email) const
{
    const QString key = email.trimmed();
    int count = 0;
    // Counts cases assigned to the address, ignoring case and surrounding spaces, whose status is
    // not resolved, completed or closed.
    for (const SupportCase& supportCase : supportCases)
        if (sameAddress(supportCase.assignedStaffEmail, key) && !closedStatus(supportCase.status))
            ++count;
    return count;
}

std::optional<StaffAdvisor> VelmoraStore::pickWorkloadBasedAdvisor(const QList<StaffAdvisor>& candidates) const
{
    // Picks the candidate with the fewest open cases. Ties go to the earliest lastAssignedAt, then
    // to the smaller name. Because only a strict "before" replaces the best, a full tie keeps the
    // earlier candidate in list order.
    if (candidates.isEmpty())
        return std::nullopt;

    // One pass over the cases counts every candidate's load; counting inside the
    // comparison would walk all cases for every comparison.
    std::vector<QString> keys;
    keys.reserve(candidates.size());
    for (const StaffAdvisor& advisor : candidates)
        keys.push_back(advisor.email.trimmed().toLower());
    // Sorted, deduplicated keys let each case find its advisor by binary search. Duplicate
    // candidate addresses share one load slot.
    std::vector<QString> sortedKeys = keys;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    sortedKeys.erase(std::unique(sortedKeys.begin(), sortedKeys.end()), sortedKeys.end());
    std::vector<int> loads(sortedKeys.size(), 0);
    for (const SupportCase& supportCase : supportCases) {
        // Unassigned and closed cases never add load.
        if (supportCase.assignedStaffEmail.isEmpty() || closedStatus(supportCase.status))
            continue;
        QStringView assigned = QStringView(supportCase.assignedStaffEmail).trimmed();
        QString lowered;
        // A lowered copy is made only when an upper-case letter is present. The view then points
        // at that local copy, which lives for the rest of this iteration.
        if (std::any_of(assigned.begin(), assigned.end(), [](QChar c) { return c.isUpper(); })) {
            lowered = assigned.toString().toLower();
            assigned = lowered;
        }
        const auto found = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), assigned,
            [](const QString& key, QStringView wanted) { return QStringView(key) < wanted; });
        // Only an exact match counts, so cases of advisors outside the candidates are ignored.
        if (found != sortedKeys.end() && QStringView(*found) == assigned)
            ++loads[found - sortedKeys.begin()];
    }
    const auto loadOf = [&](qsizetype index) {
        // Every key was put into sortedKeys, so this lookup always lands on it.
        const auto found = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), keys[index]);
        return loads[found - sortedKeys.begin()];
    };

    qsizetype best = 0;
    int bestLoad = loadOf(0);
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const int load = loadOf(i);
        const StaffAdvisor& a = candidates[i];
        const StaffAdvisor& b = candidates[best];
        // Example: loads 2 and 1 pick the candidate with 1. With equal loads, a never-assigned
        // advisor (0) wins over one assigned at any real time.
        const bool before = load != bestLoad         ? load < bestLoad
            : assignedMillis(a) != assignedMillis(b) ? assignedMillis(a) < assignedMillis(b)
                                                     : a.name < b.name;
        if (before) {
            best = i;
            bestLoad = load;
        }
    }
    return candidates[best];
}

std::optional<StaffAdvisor> VelmoraStore::pickRoundRobinAdvisor(const QList<StaffAdvisor>& candidates) const
{
    if (candidates.isEmpty())
        return std::nullopt;
    // Candidates sorted by name form the rotation; stable sorting keeps list order among equal
    // names.
    QList<StaffAdvisor> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (lastAssignedStaffEmail) {
        for (qsizetype i = 0; i < sorted.size(); ++i)
            if (sorted[i].email.trimmed().toLower() == *lastAssignedStaffEmail)
                return sorted[(i + 1) % sorted.size()];
    }
    return sorted.first();
}

StaffAdvisor VelmoraStore::assignAdvisorForCategory(const QString& category) const
{
    // Specialty and category are compared trimmed and lowered. When no online advisor matches,
    // every online advisor is a candidate.
    const QString wanted = category.trimmed().toLower();
    const QList<StaffAdvisor> online = onlineStaffAdvisors();
    QList<StaffAdvisor> candidates;
    for (const StaffAdvisor& advisor : online)
        if (advisor.specialty.trimmed().toLower() == wanted)
            candidates.append(advisor);
    if (candidates.isEmpty())
        candidates = online;

    const std::optional<StaffAdvisor> pick = supportAssignmentMode == SupportAssignmentMode::roundRobin
        ? pickRoundRobinAdvisor(candidates)
        : pickWorkloadBasedAdvisor(candidates);
    if (pick)
        return *pick;
    // With nobody online, the first directory entry is returned even though it is offline or
    // unavailable.
    if (!staffAdvisors.isEmpty())
        return staffAdvisors.first();

    // Only a staff member may stand in as the advisor: a student's own address would
    // assign the case to the student.
    StaffAdvisor fallback;
    // A staff session uses its own address; a student session or no session uses the deployment's
    // fallback advisor address, normalised.
    fallback.email = currentRole == UserRole::staff && !sessionEmail().isEmpty()
        ? sessionEmail()
        : DeploymentSettings::current().fallbackAdvisorEmail.trimmed().toLower();
    fallback.name = QStringLiteral("Velmora Advisor");
    fallback.specialty = category;
    fallback.isAvailable = true;
    fallback.isOnline = false;
    return fallback;
}

void VelmoraStore::unawaitedRecordAssignment(const QString& email)
{
    // The round-robin pointer moves at once so the next pick in this session already rotates.
    // Persisting starts without being awaited, and only with cloud use on.
    lastAssignedStaffEmail = email.trimmed().toLower();
    notify();
    if (cloudEnabled)
        detach(recordAdvisorAssignment(email), QStringLiteral("recordAdvisorAssignment"));
}

QCoro::Task<> VelmoraStore::recordAdvisorAssignment(QString email)
{
    const SessionScope scope = sessionScope();
    const QString key = email.trimmed().toLower();
    // Set here as well because this coroutine can also be awaited directly, not only through
    // unawaitedRecordAssignment.
    lastAssignedStaffEmail = key;
    for (StaffAdvisor& advisor : staffAdvisors) {
        if (advisor.email.trimmed().toLower() != key)
            continue;
        // Only the first advisor with the address gets the new local assignment time; the rest of
        // the entry is kept.
        StaffAdvisor assigned = advisor;
        assigned.lastAssignedAt = Clock::current().now();
        advisor = std::move(assigned);
        notify();
        break;
    }
    // The routing settings are written first. The staff document gets server timestamps only for a
    // main administrator and only while the session is still current.
    co_await saveSupportRoutingConfig();
    if (!scope.current())
        co_return;
    if (cloudEnabled && mainAdminAllowed()) {
        ValueMap keys;
        keys.insert(QStringLiteral("lastAssignedAt"), Value::serverTimestamp());
        keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        co_await database().collection(QStringLiteral("staff")).doc(key).merge(std::move(keys));
    }
}

QCoro::Task<> VelmoraStore::saveSupportRoutingConfig()
{
    // Writes nothing without cloud use, a session email and main administrator rights, so other
    // sessions keep the pointer only in memory.
    if (!cloudEnabled || sessionEmail().isEmpty() || !mainAdminAllowed())
        co_return;
    ValueMap keys;
    keys.insert(QStringLiteral("assignmentMode"), supportAssignmentModeName(supportAssignmentMode));
    // An unset pointer is written as null, clearing any stored address.
    keys.insert(QStringLiteral("lastAssignedStaffEmail"),
        lastAssignedStaffEmail ? Value(*lastAssignedStaffEmail) : Value(nullptr));
    keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    co_await database().doc(kRoutingPath).merge(std::move(keys));
}

QCoro::Task<> VelmoraStore::updateSupportAssignmentMode(SupportAssignmentMode mode)
{
    // The rights check comes before the mode changes, so a refused call changes nothing.
    requireMainAdmin(QStringLiteral("Only the main administrator can change how support cases are routed."));
    supportAssignmentMode = mode;
    notify();
    co_await saveSupportRoutingConfig();
}

} // namespace velmora

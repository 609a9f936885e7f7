// The signed-in staff member's document and presence, directory lookups and the
// runtime service settings.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/record_reading.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <stdexcept>

namespace velmora {

using records::readBool;
using records::readText;

namespace {

const QString kStaffProfiles = QStringLiteral("staff");
const QString kRuntimeServicesPath = QStringLiteral("publicConfig/runtimeServices");
const QString kOnlineSessions = QStringLiteral("onlineSessions");

ValueMap presenceKeys(bool isOnline)
{
    return {
        {QStringLiteral("isOnline"), isOnline},
        {QStringLiteral("lastSeenAt"), Value::serverTimestamp()},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };
}

bool storedValueGiven(const ValueMap& map, const QString& key)
{
    return !map.value(key).isNull();
}

} // namespace

QCoro::Task<> VelmoraStore::saveStaffProfileToCloud(QString name, QString email)
{
    if (!cloudEnabled)
        co_return;
    requireStaffAccount();
    const SessionScope scope = sessionScope();
    const DocumentReference doc = database().collection(kStaffProfiles).doc(email);
    const DocumentSnapshot stored = co_await doc.get();
    if (!scope.current())
        co_return;
    const ValueMap& current = stored.data;

    // What the staff member or an administrator set in the directory wins over the
    // sign-in profile; a stored value of the wrong type fails here, before any write.
    const QString displayName = storedValueGiven(current, QStringLiteral("displayName"))
        ? readText(current, QStringLiteral("displayName"))
        : name;
    const QString storedName =
        storedValueGiven(current, QStringLiteral("name")) ? readText(current, QStringLiteral("name")) : name;
    const QString specialty = storedValueGiven(current, QStringLiteral("specialty"))
        ? readText(current, QStringLiteral("specialty"))
        : QStringLiteral("Admissions");
    const bool isAvailable = storedValueGiven(current, QStringLiteral("isAvailable"))
        ? readBool(current, QStringLiteral("isAvailable"))
        : true;

    ValueMap profile;
    profile.insert(QStringLiteral("email"), email);
    profile.insert(QStringLiteral("displayName"), displayName);
    profile.insert(QStringLiteral("name"), storedName);
    profile.insert(QStringLiteral("specialty"), specialty);
    profile.insert(QStringLiteral("isAvailable"), isAvailable);
    profile.insert(QStringLiteral("isOnline"), true);
    profile.insert(QStringLiteral("role"), QStringLiteral("staff"));
    profile.insert(QStringLiteral("lastSeenAt"), Value::serverTimestamp());
    profile.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    co_await doc.merge(std::move(profile));
}

// Presence is kept per desktop session: each online session holds an entry of the
// staff document's `onlineSessions`, and the account is online while any entry is
// left, so signing out on one desktop never takes offline an advisor who still works
// on another. `isOnline` is written from the entries for the readers that route cases.
QCoro::Task<> VelmoraStore::markStaffPresence(QString email, bool isOnline)
{
    if (cloudEnabled)
        requireStaffAccount();
    const QString address = email.trimmed().toLower();
    const auto showPresence = [&](bool online) {
        for (StaffAdvisor& advisor : staffAdvisors) {
            if (advisor.email.trimmed().toLower() != address)
                continue;
            StaffAdvisor updated = advisor;
            updated.isOnline = online;
            updated.lastSeenAt = Clock::current().now();
            advisor = std::move(updated);
            notify();
            break;
        }
    };
    showPresence(isOnline);
    if (!cloudEnabled)
        co_return;

    const bool ownAccount = address == sessionEmail();
    if (isOnline && ownAccount && presenceSessionId_.isEmpty())
        presenceSessionId_ = database().newDocumentId();
    const QString session = ownAccount ? presenceSessionId_ : QString();
    const DocumentReference document = database().collection(kStaffProfiles).doc(address);
    bool accountOnline = isOnline;
    const auto attempt = [&]() -> QCoro::Task<> {
        const DocumentSnapshot stored = co_await document.get();
        const Value& held = stored.data.value(kOnlineSessions);
        ValueMap sessions = held.isMap() ? held.toMap() : ValueMap();
        ValueMap keys = presenceKeys(isOnline);
        if (!session.isEmpty() && (isOnline || sessions.contains(session))) {
            ValueMap entry;
            entry.insert(session, isOnline ? Value::serverTimestamp() : Value::deleteField());
            keys.insert(kOnlineSessions, Value(std::move(entry)));
            if (isOnline)
                sessions.insert(session, true);
            else
                sessions.remove(session);
        }
        accountOnline = isOnline || !sessions.isEmpty();
        keys.insert(QStringLiteral("isOnline"), accountOnline);
        WriteBatch batch = database().batch();
        batch.merge(document, std::move(keys), Precondition::unchangedSince(stored));
        co_await batch.commit();
    };
    co_await retryWhenChanged(attempt);
    if (!isOnline && ownAccount)
        presenceSessionId_.clear();
    if (accountOnline != isOnline)
        showPresence(accountOnline);
}

std::optional<StaffAdvisor> VelmoraStore::staffAdvisorByEmail(const QString& email) const
{
    const QString key = email.trimmed().toLower();
    for (const StaffAdvisor& advisor : staffAdvisors)
        if (advisor.email.trimmed().toLower() == key)
            return advisor;
    return std::nullopt;
}

QCoro::Task<> VelmoraStore::loadRuntimeServiceConfigFromCloud()
{
    if (cloudEnabled) {
        const SessionScope scope = sessionScope();
        std::optional<RuntimeServiceConfig> switchedOn;
        std::optional<DocumentSnapshot> stored;
        try {
            stored = co_await database().doc(kRuntimeServicesPath).get();
        } catch (...) {
            // A read that did not reach the document leaves the settings in force as they were.
        }
        if (!scope.current())
            co_return;
        std::exception_ptr unreadable;
        try {
            if (stored) {
                RuntimeServiceConfig loaded = RuntimeServiceConfig::fromMap(stored->data);
                // Push delivery is part of the product: a stored "off" is taken as an
                // unfinished set-up, not as a choice.
                if (!loaded.pushDeliveryEnabled) {
                    loaded.pushDeliveryEnabled = true;
                    if (loaded.pushWebVapidKey.trimmed().isEmpty())
                        loaded.pushWebVapidKey = RuntimeServiceConfig::builtInWebPushKey();
                    switchedOn = loaded;
                }
                runtimeServiceConfig = loaded;
            }
        } catch (...) {
            unreadable = std::current_exception();
        }
        if (unreadable) {
            // A stored document that cannot be read may be one that requires the staff
            // second factor: the gate stays closed rather than open on a guess. The rest
            // of the settings in force stay as they were.
            runtimeServiceConfig.staffMfaRequired = true;
            co_await captureAppError(unreadable, QStringLiteral("loadRuntimeServiceConfigFromCloud"),
                QStringLiteral("Runtime service settings could not be read"));
            if (!scope.current())
                co_return;
        }
        if (switchedOn && mainAdminAllowed())
            detach(updateRuntimeServiceConfigAndSync(*switchedOn), QStringLiteral("loadRuntimeServiceConfigFromCloud"));
    }
    notify();
}

QCoro::Task<> VelmoraStore::updateRuntimeServiceConfigAndSync(RuntimeServiceConfig config)
{
    requireMainAdmin(QStringLiteral("Only the main administrator can change the runtime service settings."));
    config.updatedAt = Clock::current().now();
    runtimeServiceConfig = config;
    notify();
    if (!cloudEnabled)
        co_return;
    co_await database().doc(kRuntimeServicesPath).merge(config.toMap());
}

} // namespace velmora

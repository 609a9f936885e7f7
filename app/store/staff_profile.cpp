// The signed-in staff member's document and presence, directory lookups and the
// runtime service settings.

#include "app/store/velmora_store.h"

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

QCoro::Task<> VelmoraStore::markStaffPresence(QString email, bool isOnline)
{
    if (cloudEnabled)
        requireStaffAccount();
    const QString address = email.trimmed().toLower();
    for (StaffAdvisor& advisor : staffAdvisors) {
        if (advisor.email.trimmed().toLower() != address)
            continue;
        StaffAdvisor updated = advisor;
        updated.isOnline = isOnline;
        updated.lastSeenAt = Clock::current().now();
        advisor = std::move(updated);
        notify();
        break;
    }
    if (!cloudEnabled)
        co_return;
    co_await database().collection(kStaffProfiles).doc(address).merge(presenceKeys(isOnline));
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

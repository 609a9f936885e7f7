// The consultation calendars of the staff, the slots a student can book from them,
// and saving one staff member's calendar.

#include "app/records/user_role.h"
#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmora {

namespace {

const QString kAvailabilityPath = QStringLiteral("publicConfig/consultationAvailability");

// Slots are values: every calendar handed out holds its own copies, so editing one
// never reaches the set-up or another calendar.
QList<ConsultationSlotDefinition> defaultSlotsOf(const ConsultationAvailabilityConfig& config)
{
    return config.weeklySlots.isEmpty() ? defaultConsultationSlots() : config.weeklySlots;
}

bool offered(const ConsultationSlotDefinition& slot)
{
    return slot.isAvailable && !slot.label.trimmed().isEmpty();
}

} // namespace

QList<StaffConsultationAvailability> VelmoraStore::consultationStaffCalendars() const
{
    const ConsultationAvailabilityConfig& config = consultationAvailability;
    const QList<ConsultationSlotDefinition> defaults = defaultSlotsOf(config);
    // Each saved calendar's address is lowered once, not once per directory entry.
    std::vector<QString> savedKeys;
    savedKeys.reserve(config.staffCalendars.size());
    for (const StaffConsultationAvailability& saved : config.staffCalendars)
        savedKeys.push_back(saved.staffEmail.trimmed().toLower());

    QList<StaffConsultationAvailability> calendars;
    QStringList covered;
    for (const StaffAdvisor& advisor : staffAdvisors) {
        const QString key = advisor.email.trimmed().toLower();
        StaffConsultationAvailability calendar;
        calendar.staffEmail = key;
        calendar.staffName = advisor.name;
        calendar.weeklySlots = defaults;
        for (qsizetype i = 0; i < config.staffCalendars.size(); ++i) {
            if (savedKeys[i] != key)
                continue;
            if (!config.staffCalendars[i].weeklySlots.isEmpty())
                calendar.weeklySlots = config.staffCalendars[i].weeklySlots;
            break;
        }
        calendars.append(calendar);
        covered.append(key);
    }
    for (qsizetype i = 0; i < config.staffCalendars.size(); ++i) {
        const QString& key = savedKeys[i];
        if (key.isEmpty() || covered.contains(key))
            continue;
        const StaffConsultationAvailability& saved = config.staffCalendars[i];
        StaffConsultationAvailability calendar;
        calendar.staffEmail = key;
        calendar.staffName = saved.staffName.trimmed().isEmpty() ? emailLocalPart(key) : saved.staffName;
        calendar.weeklySlots = saved.weeklySlots.isEmpty() ? defaults : saved.weeklySlots;
        calendars.append(calendar);
        covered.append(key);
    }
    if (!calendars.isEmpty())
        return calendars;

    // Only a staff member offers a calendar of their own; a student booking "with"
    // themselves would make no sense, so everyone else books the configured slots.
    const QString signedIn = sessionEmail();
    if (currentRole != UserRole::staff || signedIn.isEmpty())
        return calendars;
    StaffConsultationAvailability own;
    own.staffEmail = signedIn;
    own.staffName = visibleStaffName(signedIn, emailLocalPart(signedIn));
    own.weeklySlots = defaults;
    calendars.append(own);
    return calendars;
}

StaffConsultationAvailability VelmoraStore::consultationCalendarForStaff(
    const QString& email, const QString& name) const
{
    const QString key = email.trimmed().toLower();
    StaffConsultationAvailability calendar;
    calendar.weeklySlots = defaultSlotsOf(consultationAvailability);
    if (key.isEmpty()) {
        calendar.staffName = name.trimmed();
        return calendar;
    }
    for (const StaffConsultationAvailability& existing : consultationStaffCalendars())
        if (existing.staffEmail.trimmed().toLower() == key)
            return existing;
    calendar.staffEmail = key;
    calendar.staffName = name.trimmed().isEmpty() ? visibleStaffName(key, emailLocalPart(key)) : name.trimmed();
    return calendar;
}

QList<BookableConsultationSlot> VelmoraStore::bookableConsultationSlots() const
{
    QList<BookableConsultationSlot> bookable;
    const QList<StaffConsultationAvailability> calendars = consultationStaffCalendars();
    if (!calendars.isEmpty()) {
        for (const StaffConsultationAvailability& calendar : calendars)
            for (const ConsultationSlotDefinition& slot : calendar.weeklySlots)
                if (offered(slot))
                    bookable.append(BookableConsultationSlot::make(slot.label, calendar.staffName));
        return bookable;
    }
    for (const ConsultationSlotDefinition& slot : consultationAvailability.weeklySlots)
        if (offered(slot))
            bookable.append(BookableConsultationSlot::make(slot.label));
    return bookable;
}

QStringList VelmoraStore::availableConsultationSlots() const
{
    QStringList labels;
    for (const BookableConsultationSlot& slot : bookableConsultationSlots())
        labels.append(slot.displayLabel);
    return labels;
}

std::optional<BookableConsultationSlot> VelmoraStore::bookableConsultationSlotByDisplayLabel(const QString& label) const
{
    const QString wanted = label.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const BookableConsultationSlot& slot : bookableConsultationSlots())
        if (slot.displayLabel == wanted)
            return slot;
    return std::nullopt;
}

QCoro::Task<> VelmoraStore::updateConsultationAvailabilityForStaffAndSync(
    QString guidanceNote, QList<ConsultationSlotDefinition> weeklySlots, QString staffEmail, QString staffName)
{
    requireStaffSession(QStringLiteral("Only Velmora staff can change consultation calendars."));
    const QString key = staffEmail.trimmed().toLower();
    if (key.isEmpty())
        co_return;
    if (key != sessionEmail() && !currentUserIsMainAdmin())
        throw std::runtime_error("Only the main administrator can change another staff member's calendar.");
    const SessionScope scope = sessionScope();
    const QString name = staffName.trimmed().isEmpty() ? visibleStaffName(key, emailLocalPart(key)) : staffName.trimmed();
    // The note this session last showed: a save that leaves it as it was must not put
    // back an older note over one another advisor saved since.
    const QString heldNote = consultationAvailability.guidanceNote;

    // Built over what is stored, and written only while that is still what is stored,
    // so that only this calendar replaces what is stored: when another advisor saved
    // meanwhile, their save is read and this calendar laid over it again.
    const auto saveOver = [&]() -> QCoro::Task<> {
        ConsultationAvailabilityConfig base = consultationAvailability;
        DocumentSnapshot stored;
        if (cloudEnabled) {
            stored = co_await database().doc(kAvailabilityPath).get();
            if (!scope.current())
                co_return;
            if (stored.exists)
                base = ConsultationAvailabilityConfig::fromMap(stored.data);
        }

        StaffConsultationAvailability calendar;
        calendar.staffEmail = key;
        calendar.staffName = name;
        calendar.weeklySlots = weeklySlots;
        QList<StaffConsultationAvailability> calendars;
        for (const StaffConsultationAvailability& saved : base.staffCalendars)
            if (saved.staffEmail.trimmed().toLower() != key)
                calendars.append(saved);
        calendars.append(calendar);
        std::stable_sort(calendars.begin(), calendars.end(),
            [](const auto& a, const auto& b) { return a.staffName < b.staffName; });

        ConsultationAvailabilityConfig updated;
        updated.weeklySlots = base.weeklySlots.isEmpty() ? weeklySlots : base.weeklySlots;
        updated.staffCalendars = calendars;
        updated.guidanceNote = guidanceNote.trimmed() != heldNote.trimmed() ? guidanceNote : base.guidanceNote;
        updated.lastUpdated = Clock::current().now();
        consultationAvailability = updated;
        notify();

        if (cloudEnabled) {
            WriteBatch batch = database().batch();
            batch.merge(database().doc(kAvailabilityPath), updated.toMap(), Precondition::unchangedSince(stored));
            co_await batch.commit();
        }
    };
    std::exception_ptr failure;
    try {
        co_await retryWhenChanged(saveOver);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!changedMeanwhile(failure) || !scope.current())
        std::rethrow_exception(failure);
    // Another advisor won every try: what this desktop shows must be what is stored,
    // not the calendars that were never saved.
    const DocumentSnapshot stored = co_await database().doc(kAvailabilityPath).get();
    if (!scope.current())
        co_return;
    if (stored.exists) {
        consultationAvailability = ConsultationAvailabilityConfig::fromMap(stored.data);
        notify();
    }
    throw std::runtime_error("Another advisor changed the calendars at the same time. Please review and save again.");
}

} // namespace velmora

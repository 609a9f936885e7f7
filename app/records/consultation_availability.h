#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The slot id rule: the label trimmed, lower-cased, every run of characters other
// than a-z and 0-9 made one "-", without a leading or trailing "-". A label with no
// such character gives "slot-" and the current time in microseconds (unique per call).
QString consultationSlotIdFromLabel(const QString& label);

// One weekly consultation slot.
struct ConsultationSlotDefinition {
    QString id;
    QString label; // as shown, such as "Monday, 10:00 AM"
    bool isAvailable = true;

    // A stored id that is not blank wins (trimmed); otherwise the id made from the label.
    static ConsultationSlotDefinition fromMap(const ValueMap& map);
    ValueMap toMap() const;
};

// The five built-in weekly slots, all open, with their fixed ids ("monday-1000-am"...).
QList<ConsultationSlotDefinition> defaultConsultationSlots();

// One staff member's weekly calendar. A default-constructed calendar holds the five
// built-in slots.
struct StaffConsultationAvailability {
    QString staffEmail; // as stored
    QString staffName;
    QList<ConsultationSlotDefinition> weeklySlots = defaultConsultationSlots(); // stored as `slots`

    // Non-map slot items and slots with a blank label are dropped; a calendar left
    // without slots gets the five built-in ones.
    static StaffConsultationAvailability fromMap(const ValueMap& map);
    ValueMap toMap() const;
};

// The note students read before booking, in the default set-up.
QString defaultConsultationGuidanceNote();

// The consultation booking set-up, stored as publicConfig/consultationAvailability.
// A default-constructed value is the default set-up: the five built-in slots, no
// staff calendars, the default guidance note, no update time.
struct ConsultationAvailabilityConfig {
    // Overall weekly slots, used when no staff calendar exists. Stored as `slots`, a
    // name Qt keeps for itself.
    QList<ConsultationSlotDefinition> weeklySlots = defaultConsultationSlots();
    QList<StaffConsultationAvailability> staffCalendars;
    QString guidanceNote = defaultConsultationGuidanceNote();
    std::optional<QDateTime> lastUpdated;

    // Slots come from the stored `slots`, else from the older list of labels under
    // `availableSlots`, else the five built-in slots. Calendars with a blank staff
    // address are dropped. A stored map without `guidanceNote` reads an empty note.
    static ConsultationAvailabilityConfig fromMap(const ValueMap& map);
    // Writes `availableSlots` as computed now and `lastUpdated` as the server's time
    // of the write (the record's own lastUpdated is not written).
    ValueMap toMap() const;

    // The labels students can book, trimmed, in order: with staff calendars each open
    // slot of each calendar followed by " · " and the staff name when it is not blank;
    // otherwise the open slots of `weeklySlots`. Blank labels never appear.
    QStringList availableSlots() const;
};

} // namespace velmora

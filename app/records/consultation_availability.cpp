/*
 * Reads and writes consultation slot settings: single slots, per-staff weekly calendars, and the
 * overall config that holds staff calendars and a shared weekly list. A slot without a stored id
 * gets one derived from its label. The config also reads an older availableSlots list of bare
 * labels. On writing, it stores the slot maps together with a flattened label list built by
 * availableSlots(). When staff calendars exist, they take precedence over the shared list in that
 * flattened list.
 */
#include "app/records/consultation_availability.h"

#include "app/records/record_ids.h"
#include "app/records/record_reading.h"

#include <QRegularExpression>

namespace velmora {

using namespace records;

// Lower-cases the label, turns each run of other characters into one dash and trims a dash from
// each end: "Monday, 10:00 AM" becomes "monday-10-00-am". Non-ASCII letters count as other
// characters, so "Café" becomes "caf". A label left with nothing falls back to "slot-" plus
// uniqueTimeMicros().
QString consultationSlotIdFromLabel(const QString& label)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString id = label.trimmed().toLower().replace(others, QStringLiteral("-"));
    // The regex collapses runs, so at most one dash sits at each end and one removal per side is
    // enough.
    if (id.startsWith(u'-'))
        id.remove(0, 1);
    if (id.endsWith(u'-'))
        id.chop(1);
    if (id.isEmpty())
        return QStringLiteral("slot-") + QString::number(uniqueTimeMicros());
    return id;
}

// A stored id that is blank after trimming is replaced by one made from the label. Availability
// falls back to true.
ConsultationSlotDefinition ConsultationSlotDefinition::fromMap(const ValueMap& map)
{
    ConsultationSlotDefinition slot;
    slot.label = readText(map, QStringLiteral("label"));
    const QString storedId = readText(map, QStringLiteral("id")).trimmed();
    slot.id = storedId.isEmpty() ? consultationSlotIdFromLabel(slot.label) : storedId;
    slot.isAvailable = readBool(map, QStringLiteral("isAvailable"), true);
    return slot;
}

ValueMap ConsultationSlotDefinition::toMap() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("label"), label},
        {QStringLiteral("isAvailable"), isAvailable},
    };
}

QList<ConsultationSlotDefinition> defaultConsultationSlots()
{
    // Fixed ids: the id rule would make "monday-10-00-am" from the same label, and
    // bookings already refer to these.
    return {
        {QStringLiteral("monday-1000-am"), QStringLiteral("Monday, 10:00 AM")},
        {QStringLiteral("tuesday-200-pm"), QStringLiteral("Tuesday, 2:00 PM")},
        {QStringLiteral("wednesday-1130-am"), QStringLiteral("Wednesday, 11:30 AM")},
        {QStringLiteral("thursday-400-pm"), QStringLiteral("Thursday, 4:00 PM")},
        {QStringLiteral("friday-100-pm"), QStringLiteral("Friday, 1:00 PM")},
    };
}

namespace {
// The map items of a stored slot list, read as slots, without blank labels.
QList<ConsultationSlotDefinition> readSlots(const ValueMap& map, const QString& key)
{
    QList<ConsultationSlotDefinition> found;
    for (const Value& item : readList(map, key)) {
        if (!item.isMap())
            continue;
        ConsultationSlotDefinition slot = ConsultationSlotDefinition::fromMap(item.toMap());
        // Blank labels are dropped here, not in ConsultationSlotDefinition::fromMap, which accepts
        // them.
        if (!slot.label.trimmed().isEmpty())
            found.append(slot);
    }
    return found;
}

// Writes each slot through toMap, so an id derived at read time is stored from then on, including
// a "slot-" time id.
ValueList slotValues(const QList<ConsultationSlotDefinition>& slotList)
{
    ValueList out;
    out.reserve(slotList.size());
    for (const ConsultationSlotDefinition& slot : slotList)
        out.push_back(slot.toMap());
    return out;
}
} // namespace

// An empty or absent stored slot list leaves weeklySlots as the struct initialises it rather than
// clearing it.
StaffConsultationAvailability StaffConsultationAvailability::fromMap(const ValueMap& map)
{
    StaffConsultationAvailability calendar;
    calendar.staffEmail = readText(map, QStringLiteral("staffEmail"));
    calendar.staffName = readText(map, QStringLiteral("staffName"));
    QList<ConsultationSlotDefinition> stored = readSlots(map, QStringLiteral("slots"));
    if (!stored.isEmpty())
        calendar.weeklySlots = stored;
    return calendar;
}

ValueMap StaffConsultationAvailability::toMap() const
{
    return {
        {QStringLiteral("staffEmail"), staffEmail},
        {QStringLiteral("staffName"), staffName},
        {QStringLiteral("slots"), slotValues(weeklySlots)},
    };
}

QString defaultConsultationGuidanceNote()
{
    return QStringLiteral("Consultation times are confirmed by the Velmora team. Choose the slot that suits you best "
                          "and we will follow up if anything needs to change.");
}

// Reads three sources of slots: the current slots list, the older availableSlots list of bare
// labels, and the per-staff calendars.
ConsultationAvailabilityConfig ConsultationAvailabilityConfig::fromMap(const ValueMap& map)
{
    ConsultationAvailabilityConfig config;
    const QList<ConsultationSlotDefinition> stored = readSlots(map, QStringLiteral("slots"));

    // Legacy labels get derived ids and are all marked available. Their ids come from the label
    // rule, so "Monday, 10:00 AM" gives "monday-10-00-am" here, unlike the fixed default id
    // "monday-1000-am".
    QList<ConsultationSlotDefinition> legacySlots;
    for (const Value& item : readList(map, QStringLiteral("availableSlots")))
        if (item.isText())
            legacySlots.append({consultationSlotIdFromLabel(item.toText()), item.toText(), true});

    for (const Value& item : readList(map, QStringLiteral("staffCalendars"))) {
        if (!item.isMap())
            continue;
        StaffConsultationAvailability calendar = StaffConsultationAvailability::fromMap(item.toMap());
        // Calendars without a staff email are dropped, so they never reach availableSlots or the
        // next write.
        if (!calendar.staffEmail.trimmed().isEmpty())
            config.staffCalendars.append(calendar);
    }

    // The slots list wins over the legacy labels; with neither, weeklySlots keeps its initial
    // value. Because toMap writes both keys, a config saved once is read from slots afterwards.
    if (!stored.isEmpty())
        config.weeklySlots = stored;
    else if (!legacySlots.isEmpty())
        config.weeklySlots = legacySlots;
    config.guidanceNote = readText(map, QStringLiteral("guidanceNote"));
    // lastUpdated stays optional, so a config with no stored date reads with none.
    config.lastUpdated = readOptionalDate(map, QStringLiteral("lastUpdated"));
    return config;
}

ValueMap ConsultationAvailabilityConfig::toMap() const
{
    ValueList calendars;
    for (const StaffConsultationAvailability& calendar : staffCalendars)
        calendars.push_back(calendar.toMap());
    // The flattened labels include " · " and the staff name when calendars exist, so this list can
    // hold text like "Monday, 10:00 AM · " followed by a name.
    ValueList labels;
    for (const QString& label : availableSlots())
        labels.push_back(label);
    // lastUpdated is written as Value::serverTimestamp() rather than the held value, so the held
    // lastUpdated never goes back out.
    return {
        {QStringLiteral("slots"), slotValues(weeklySlots)},
        {QStringLiteral("staffCalendars"), std::move(calendars)},
        {QStringLiteral("availableSlots"), std::move(labels)},
        {QStringLiteral("guidanceNote"), guidanceNote},
        {QStringLiteral("lastUpdated"), Value::serverTimestamp()},
    };
}

// With any staff calendars, this lists only their available, non-blank slots in calendar order,
// each followed by " · " and the trimmed staff name when there is one, and ignores the shared
// weeklySlots. Without calendars, it returns the shared list's available labels, trimmed.
QStringList ConsultationAvailabilityConfig::availableSlots() const
{
    QStringList labels;
    if (!staffCalendars.isEmpty()) {
        for (const StaffConsultationAvailability& calendar : staffCalendars) {
            const QString name = calendar.staffName.trimmed();
            for (const ConsultationSlotDefinition& slot : calendar.weeklySlots) {
                const QString label = slot.label.trimmed();
                if (!slot.isAvailable || label.isEmpty())
                    continue;
                labels.append(name.isEmpty() ? label : label + QStringLiteral(" · ") + name);
            }
        }
        // Returns here even when every calendar slot is unavailable, giving an empty list rather
        // than falling back to weeklySlots.
        return labels;
    }
    for (const ConsultationSlotDefinition& slot : weeklySlots) {
        const QString label = slot.label.trimmed();
        if (slot.isAvailable && !label.isEmpty())
            labels.append(label);
    }
    return labels;
}

} // namespace velmora

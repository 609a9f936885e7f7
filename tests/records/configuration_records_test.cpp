/*
 * Checks the runtime service config with its push and staff MFA flags, the consultation
 * availability config made of weekly slots and per-staff calendars, and the rule that turns a slot
 * label into an id. The fixture freezes time and installs deployment settings whose web push key
 * is the fallback the runtime config uses when no usable key is stored. Tests read with fromMap
 * and write with toMap, then compare key order and the fallbacks from stored slots to older label
 * lists to built-in defaults. Other tests check that a mistyped key raises an error naming that
 * key.
 */
#include "app/records/consultation_availability.h"
#include "app/records/deployment_settings.h"
#include "app/records/record_reading.h"
#include "app/records/runtime_service_config.h"
#include "tests/records/record_test_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Installed by the fixture as the deployment's web push key; the tests only compare the runtime
// config's fallback key with it.
const QString kBuiltInKey = QStringLiteral("BJDQD3Mv03V8uwhKoxIWygvHolh98NJyx21wXkJCtCCuoqZwFnUeBzocadD4SoWLSaRe0mtWTHk-DvqR5MyR3EQ");

class ConfigurationRecords : public test::FixedTimeRecordTest {
protected:
    // The settings are built in an immediately invoked lambda, so settings_ is constructed once
    // with the key already set.
    ConfigurationRecords()
        : settings_([] {
              Settings s;
              s.webPushPublicKey = kBuiltInKey;
              return s;
          }())
    {
    }
    ScopedDeploymentSettings settings_;
};

// ---- Runtime service configuration

TEST_F(ConfigurationRecords, RuntimeConfigDefaults)
{
    // A default-constructed config and one read from an empty map must agree, and both take the
    // push key from the deployment settings.
    for (const RuntimeServiceConfig& config : {RuntimeServiceConfig(), RuntimeServiceConfig::fromMap({})}) {
        EXPECT_FALSE(config.pushDeliveryEnabled);
        EXPECT_EQ(config.pushWebVapidKey, kBuiltInKey);
        EXPECT_FALSE(config.staffMfaRequired);
        EXPECT_EQ(config.updatedAt, std::nullopt);
    }
    // Explicit nulls read like absent keys, so the written form equals the default one.
    const ValueMap nulls{{"pushDeliveryEnabled", nullptr}, {"pushWebVapidKey", nullptr}, {"updatedAt", nullptr}};
    EXPECT_EQ(RuntimeServiceConfig::fromMap(nulls).toMap(), RuntimeServiceConfig().toMap());
}

TEST_F(ConfigurationRecords, RuntimeConfigKeyIsTrimmedOrFallsBack)
{
    // A blank key falls back to the deployment key, and a padded one is trimmed before use.
    EXPECT_EQ(RuntimeServiceConfig::fromMap({{"pushWebVapidKey", "   "}}).pushWebVapidKey, kBuiltInKey);
    EXPECT_EQ(RuntimeServiceConfig::fromMap({{"pushWebVapidKey", "  Bkey-1 "}}).pushWebVapidKey, QStringLiteral("Bkey-1"));
}

TEST_F(ConfigurationRecords, RuntimeConfigWritesFourKeysInOrder)
{
    RuntimeServiceConfig config;
    ValueMap stored = config.toMap();
    // Unlike a support case, this record always writes updatedAt, as a null while it is unset.
    EXPECT_EQ(stored.keys(), (QStringList{"pushDeliveryEnabled", "pushWebVapidKey", "staffMfaRequired", "updatedAt"}));
    EXPECT_TRUE(stored.value("updatedAt").isNull());

    RuntimeServiceConfig changed = config;
    changed.pushDeliveryEnabled = true;
    changed.staffMfaRequired = true;
    changed.updatedAt = readingTime();
    stored = changed.toMap();
    // A set updatedAt is written as a timestamp of that instant, not as a server-timestamp marker.
    EXPECT_EQ(stored.value("updatedAt"), Value(Timestamp::fromDateTime(readingTime())));
    const RuntimeServiceConfig back = RuntimeServiceConfig::fromMap(stored);
    EXPECT_TRUE(back.pushDeliveryEnabled && back.staffMfaRequired);
    EXPECT_EQ(back.updatedAt, readingTime());
    EXPECT_EQ(back.toMap(), stored);
    // The copy is a separate value.
    EXPECT_FALSE(config.pushDeliveryEnabled);
}

TEST_F(ConfigurationRecords, RuntimeConfigMistypedKeyFailsNamingIt)
{
    // FAIL runs only if no error is thrown; the caught error's key() must name the mistyped field.
    try {
        RuntimeServiceConfig::fromMap({{"pushDeliveryEnabled", "yes"}});
        FAIL() << "a text in a boolean key must fail";
    } catch (const records::RecordReadError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("pushDeliveryEnabled"));
    }
}

// ---- Consultation availability

QStringList ids(const QList<ConsultationSlotDefinition>& slotList)
{
    // Collects slot ids in order, so whole slot lists can be compared in one check.
    QStringList out;
    for (const auto& s : slotList)
        out.append(s.id);
    return out;
}

// The built-in ids are fixed strings, not made by the label rule: 'Monday, 10:00 AM' would give
// 'monday-10-00-am'.
const QStringList kDefaultIds{"monday-1000-am", "tuesday-200-pm", "wednesday-1130-am", "thursday-400-pm",
                              "friday-100-pm"};

TEST_F(ConfigurationRecords, SlotIdRule)
{
    // Lowercase, each run of other characters becomes one hyphen, and hyphens at the edges are
    // trimmed, unlike Course::slug. 'Übung' loses its first letter this way.
    EXPECT_EQ(consultationSlotIdFromLabel(QStringLiteral("Monday, 10:00 AM")), QStringLiteral("monday-10-00-am"));
    EXPECT_EQ(consultationSlotIdFromLabel(QStringLiteral("  --Late Friday (video)--  ")),
              QStringLiteral("late-friday-video"));
    EXPECT_EQ(consultationSlotIdFromLabel(QStringLiteral("Übung 9")), QStringLiteral("bung-9"));

    // The reading time in microseconds since the epoch. A label with nothing usable gets 'slot-'
    // followed by a number no smaller than this.
    const QString micros = QString::number(readingTime().toMSecsSinceEpoch() * 1000);
    const QString first = consultationSlotIdFromLabel(QStringLiteral("?!"));
    const QString second = consultationSlotIdFromLabel(QString());
    EXPECT_TRUE(first.startsWith(QStringLiteral("slot-"))) << first.toStdString();
    // mid(5) drops the 'slot-' prefix and leaves the number.
    EXPECT_GE(first.mid(5).toLongLong(), micros.toLongLong());
    // Made at the same instant, still two ids.
    EXPECT_NE(first, second);
}

TEST_F(ConfigurationRecords, DefaultSetUp)
{
    // A default config has five open slots and no calendars or update time, and its note is set.
    const ConsultationAvailabilityConfig config;
    EXPECT_EQ(ids(config.weeklySlots), kDefaultIds);
    EXPECT_EQ(config.weeklySlots.front().label, QStringLiteral("Monday, 10:00 AM"));
    EXPECT_EQ(config.weeklySlots.back().label, QStringLiteral("Friday, 1:00 PM"));
    EXPECT_TRUE(config.staffCalendars.isEmpty());
    EXPECT_TRUE(config.guidanceNote.startsWith(QStringLiteral("Consultation times are confirmed by the Velmora team.")));
    EXPECT_EQ(config.lastUpdated, std::nullopt);
    // availableSlots lists the labels of open slots, in slot order.
    EXPECT_EQ(config.availableSlots(),
              (QStringList{"Monday, 10:00 AM", "Tuesday, 2:00 PM", "Wednesday, 11:30 AM", "Thursday, 4:00 PM",
                           "Friday, 1:00 PM"}));
}

TEST_F(ConfigurationRecords, SlotsFallBackFromStoredToLegacyToDefaults)
{
    // Nothing stored: the defaults, and no note.
    auto config = ConsultationAvailabilityConfig::fromMap({});
    EXPECT_EQ(ids(config.weeklySlots), kDefaultIds);
    EXPECT_TRUE(config.guidanceNote.isEmpty());

    // Only the older list of labels: open slots with ids made from the labels; other items skipped.
    config = ConsultationAvailabilityConfig::fromMap(
        {{"availableSlots", Value::list({"Monday, 10:00 AM", 5, "Sat 9am"})}});
    // The number 5 is skipped, and 'Sat 9am' yields 'sat-9am' by the label rule.
    EXPECT_EQ(ids(config.weeklySlots), (QStringList{"monday-10-00-am", "sat-9am"}));
    EXPECT_TRUE(config.weeklySlots[0].isAvailable && config.weeklySlots[1].isAvailable);

    // Stored slots win over the labels; non-maps and blank labels are dropped.
    config = ConsultationAvailabilityConfig::fromMap({
        {"slots", Value::list({Value::map({{"label", "Evening"}, {"isAvailable", false}}), "junk",
                               Value::map({{"id", "x"}, {"label", "  "}})})},
        {"availableSlots", Value::list({"Monday, 10:00 AM"})},
    });
    // Only Evening survives: its id comes from its label, and the stored slot with id 'x' is
    // dropped for its blank label.
    ASSERT_EQ(config.weeklySlots.size(), 1);
    EXPECT_EQ(config.weeklySlots[0].id, QStringLiteral("evening"));
    EXPECT_FALSE(config.weeklySlots[0].isAvailable);

    // Slots that all have blank labels fall back to the labels.
    config = ConsultationAvailabilityConfig::fromMap({
        {"slots", Value::list({Value::map({{"label", ""}})})},
        {"availableSlots", Value::list({"Late"})},
    });
    // No usable stored slot remains, so the older labels are used.
    EXPECT_EQ(ids(config.weeklySlots), QStringList{"late"});
}

TEST_F(ConfigurationRecords, SlotReaderDefaultsAndIds)
{
    // Without an id, the id is derived from the label.
    auto slot = ConsultationSlotDefinition::fromMap({{"label", "Tuesday, 2:00 PM"}});
    EXPECT_EQ(slot.id, QStringLiteral("tuesday-2-00-pm"));
    EXPECT_TRUE(slot.isAvailable);
    // A stored id is trimmed and kept, even where the label would derive a different one.
    slot = ConsultationSlotDefinition::fromMap({{"id", "  tuesday-200-pm "}, {"label", "Tuesday, 2:00 PM"}});
    EXPECT_EQ(slot.id, QStringLiteral("tuesday-200-pm"));
    // A blank id counts as missing, so it is derived from the label 'A'.
    slot = ConsultationSlotDefinition::fromMap({{"id", "   "}, {"label", "A"}});
    EXPECT_EQ(slot.id, QStringLiteral("a"));
}

TEST_F(ConfigurationRecords, StaffCalendars)
{
    // A calendar with no stored slots gets the five default slots.
    auto calendar = StaffConsultationAvailability::fromMap({{"staffEmail", "Ann@velmora.test"}, {"staffName", "Ann"}});
    EXPECT_EQ(calendar.staffEmail, QStringLiteral("Ann@velmora.test")); // kept as stored
    EXPECT_EQ(ids(calendar.weeklySlots), kDefaultIds);

    const auto config = ConsultationAvailabilityConfig::fromMap({
        {"staffCalendars",
         Value::list({Value::map({{"staffEmail", "  "}, {"staffName", "Nobody"}}), "junk",
                      Value::map({{"staffEmail", "ann@velmora.test"},
                                  {"staffName", " Ann "},
                                  {"slots", Value::list({Value::map({{"label", " Mon 9 "}}),
                                                         Value::map({{"label", "Tue 9"}, {"isAvailable", false}}),
                                                         Value::map({{"label", ""}})})}}),
                      Value::map({{"staffEmail", "bo@velmora.test"},
                                  {"staffName", "  "},
                                  {"slots", Value::list({Value::map({{"label", "Wed 3"}})})}})})},
        {"slots", Value::list({Value::map({{"label", "Overall"}})})},
    });
    // The blank-email entry and the junk item are dropped. Labels are trimmed and followed by ' ·
    // ' and the trimmed staff name, which bo's blank name leaves out.
    ASSERT_EQ(config.staffCalendars.size(), 2);
    // Calendars replace the overall slots; closed and blank slots never appear.
    EXPECT_EQ(config.availableSlots(), (QStringList{"Mon 9 · Ann", "Wed 3"}));
}

TEST_F(ConfigurationRecords, AvailabilityWritesItsStoredForm)
{
    ConsultationAvailabilityConfig config;
    // Closes the Tuesday slot, so the written slot carries isAvailable false.
    config.weeklySlots[1].isAvailable = false;
    StaffConsultationAvailability calendar;
    calendar.staffEmail = QStringLiteral("ann@velmora.test");
    calendar.staffName = QStringLiteral("Ann");
    // Builds a slot from id, label and availability in that order.
    calendar.weeklySlots = {{QStringLiteral("mon"), QStringLiteral("Mon 9"), true}};
    config.lastUpdated = readingTime();

    ValueMap stored = config.toMap();
    EXPECT_EQ(stored.keys(), (QStringList{"slots", "staffCalendars", "availableSlots", "guidanceNote", "lastUpdated"}));
    // lastUpdated is written as a server-timestamp marker whatever value it holds.
    EXPECT_TRUE(stored.value("lastUpdated").isServerTimestamp());
    // Four of the five default slots are still open.
    EXPECT_EQ(stored.value("availableSlots").toList().size(), 4u);
    EXPECT_EQ(stored.value("slots").toList()[1],
              Value::map({{"id", "tuesday-200-pm"}, {"label", "Tuesday, 2:00 PM"}, {"isAvailable", false}}));

    config.staffCalendars.append(calendar);
    stored = config.toMap();
    EXPECT_EQ(stored.value("staffCalendars"),
              Value::list({Value::map({{"staffEmail", "ann@velmora.test"},
                                       {"staffName", "Ann"},
                                       {"slots", Value::list({Value::map(
                                                     {{"id", "mon"}, {"label", "Mon 9"}, {"isAvailable", true}})})}})}));
    // With a calendar present, availableSlots is written from calendar slots only.
    EXPECT_EQ(stored.value("availableSlots"), Value::list({"Mon 9 · Ann"}));

    // Read back (the server fills in lastUpdated): the slots survive; the written
    // labels are not used because slots exist.
    stored.insert("lastUpdated", Timestamp::fromDateTime(readingTime()));
    // Reading the stored form back gives the default ids with Tuesday still closed, plus the
    // calendar.
    const auto back = ConsultationAvailabilityConfig::fromMap(stored);
    EXPECT_EQ(ids(back.weeklySlots), kDefaultIds);
    EXPECT_FALSE(back.weeklySlots[1].isAvailable);
    EXPECT_EQ(back.guidanceNote, config.guidanceNote);
    EXPECT_EQ(back.lastUpdated, readingTime());
    ASSERT_EQ(back.staffCalendars.size(), 1);
    // The calendar must write back the same map it was written from.
    EXPECT_EQ(back.staffCalendars[0].toMap(), calendar.toMap());
}

TEST_F(ConfigurationRecords, AvailabilityMistypedListFails)
{
    try {
        // A text value in staffCalendars must fail and name that key.
        ConsultationAvailabilityConfig::fromMap({{"staffCalendars", "ann"}});
        FAIL() << "a text where a list belongs must fail";
    } catch (const records::RecordReadError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("staffCalendars"));
    }
}

} // namespace
} // namespace velmora

#pragma once

#include "app/records/scheduling_records.h"

#include <QList>

namespace velmora {

class VelmoraStore;

// The first `count` of store.allAutomatedReminders(), in the same order; the texts of
// the reminders after them are never written.
QList<AutomationReminder> firstAutomatedReminders(const VelmoraStore& store, qsizetype count);

// How many reminders store.allAutomatedReminders() holds, without writing their texts.
qsizetype automatedReminderCount(const VelmoraStore& store);

} // namespace velmora

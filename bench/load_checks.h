#pragma once

#include "bench/load_workload.h"

#include <QString>

#include <vector>

namespace velmora::load {

// What the database holds after a run beside what the desktops were told was written.
struct WriteCheck {
    int profileChangesAcknowledged = 0;
    int studentsWritten = 0;
    // Students whose document holds their last acknowledged profile change (or a later
    // one whose answer was lost).
    int studentsHoldingLastWrite = 0;
    int bookingsAcknowledged = 0;
    int bookingsStored = 0;
    int bookingsFound = 0;
    // Acknowledged, and not stored under the id and address they were made with.
    int bookingsMissing = 0;

    bool nothingLost() const { return studentsHoldingLastWrite == studentsWritten && bookingsMissing == 0; }
};

WriteCheck checkWrites(const QString& conninfo, const QString& students, const QString& consultations,
    const std::vector<Identity>& desktops, const std::vector<Acknowledged>& acknowledged);

void printWriteCheck(const WriteCheck& check);

} // namespace velmora::load

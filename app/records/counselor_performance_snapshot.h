#pragma once

#include "app/records/staff_advisor.h"

#include <chrono>
#include <optional>

namespace velmora {

// One advisor's figures on the staff operations screen. Computed on request, never
// stored; the store orders the snapshots by active students, highest first.
struct CounselorPerformanceSnapshot {
    StaffAdvisor advisor;
    qint64 activeStudents = 0;
    qint64 offersReceived = 0;
    qint64 visaCompletions = 0;
    // None when no reply of the advisor can be measured yet ("Awaiting first reply").
    std::optional<std::chrono::minutes> averageFirstResponse;
    qint64 openTasks = 0;
    qint64 pendingCases = 0;
    qint64 overdueFollowUps = 0;
    qint64 overdueTasks = 0;
};

} // namespace velmora

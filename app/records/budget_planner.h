#pragma once

#include "platform/core/value.h"

#include <QString>

namespace velmora {

// The student's study budget (the student document's `budgetPlanner` map). Amounts
// are plain money numbers without a currency.
struct BudgetPlannerProfile {
    double tuitionFee = 0;
    double livingCost = 0;
    double depositAmount = 0;
    double visaCost = 0;
    double scholarshipTarget = 0;
    double monthlyBudget = 0;
    double accommodationBudget = 0;
    QString notes;

    // Amounts never fail to read: whatever they hold goes through coerceDouble. Only a
    // `notes` value that is not text is a read error.
    static BudgetPlannerProfile fromMap(const ValueMap& map);
    // Every amount written as a double, then the notes.
    ValueMap toMap() const;

    // Tuition, living cost, deposit and visa cost less the scholarship target, never
    // below 0. The monthly and accommodation budgets are not part of it.
    double fundingGap() const;
    // Any amount above 0, or notes that are not blank.
    bool hasAnyData() const;
};

} // namespace velmora

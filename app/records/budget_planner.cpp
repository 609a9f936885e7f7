/*
 * Converts the student's budget between its stored map and BudgetPlannerProfile, and derives two
 * figures from it. Amounts go through coerceDouble, so text such as "£1,200" still reads as a
 * number. Only the notes go through the strict text reader.
 */
#include "app/records/budget_planner.h"

#include "app/records/coerce_double.h"
#include "app/records/record_reading.h"

#include <algorithm>

namespace velmora {

using namespace records;

BudgetPlannerProfile BudgetPlannerProfile::fromMap(const ValueMap& map)
{
    BudgetPlannerProfile b;
    // map.value is used instead of a reader, so no amount can make the read fail.
    b.tuitionFee = coerceDouble(map.value(QStringLiteral("tuitionFee")));
    b.livingCost = coerceDouble(map.value(QStringLiteral("livingCost")));
    b.depositAmount = coerceDouble(map.value(QStringLiteral("depositAmount")));
    b.visaCost = coerceDouble(map.value(QStringLiteral("visaCost")));
    b.scholarshipTarget = coerceDouble(map.value(QStringLiteral("scholarshipTarget")));
    b.monthlyBudget = coerceDouble(map.value(QStringLiteral("monthlyBudget")));
    b.accommodationBudget = coerceDouble(map.value(QStringLiteral("accommodationBudget")));
    b.notes = readText(map, QStringLiteral("notes"));
    return b;
}

ValueMap BudgetPlannerProfile::toMap() const
{
    return {
        {QStringLiteral("tuitionFee"), tuitionFee},
        {QStringLiteral("livingCost"), livingCost},
        {QStringLiteral("depositAmount"), depositAmount},
        {QStringLiteral("visaCost"), visaCost},
        {QStringLiteral("scholarshipTarget"), scholarshipTarget},
        {QStringLiteral("monthlyBudget"), monthlyBudget},
        {QStringLiteral("accommodationBudget"), accommodationBudget},
        {QStringLiteral("notes"), notes},
    };
}

double BudgetPlannerProfile::fundingGap() const
{
    // Example: tuition 20000, living 12000, deposit 2000, visa 500 and scholarship 40000 give
    // -5500, clamped to 0. With a scholarship of 5000 the gap is 29500.
    return std::max(0.0, tuitionFee + livingCost + depositAmount + visaCost - scholarshipTarget);
}

bool BudgetPlannerProfile::hasAnyData() const
{
    // Only positive amounts count, so a stored zero or negative number counts as no data.
    for (double amount : {tuitionFee, livingCost, depositAmount, visaCost, scholarshipTarget, monthlyBudget,
                          accommodationBudget})
        if (amount > 0)
            return true;
    // Notes made only of whitespace count as empty.
    return !notes.trimmed().isEmpty();
}

} // namespace velmora

/*
 * Text rules for support cases: which statuses count as closed, which cases wait in the shared
 * staff-chat inbox, the target-response label, and data-rights request names. Each function trims
 * with records::trimText before comparing, so stray spaces or byte-order marks in stored text do
 * not change the result. The label builds on isClosedSupportStatus and reads the shared clock.
 */
#include "app/records/support_format.h"

#include "app/records/date_format.h"
#include "app/records/text_format.h"

#include "platform/core/clock.h"

namespace velmora {

bool isClosedSupportStatus(const QString& status)
{
    const QString normalized = records::trimText(status).toLower();
    return normalized == QLatin1String("resolved") || normalized == QLatin1String("completed")
        || normalized == QLatin1String("closed");
}

bool isSharedStaffChatCase(const SupportCase& supportCase)
{
    return records::trimText(supportCase.category).toLower() == QLatin1String("staff chat")
        && records::trimText(supportCase.assignedStaffEmail).isEmpty();
}

QString formatSupportTargetLabel(const SupportCase& supportCase)
{
    if (!supportCase.targetResponseAt)
        return QStringLiteral("Target date will appear once this request is registered.");
    const QString date = formatCalendarDate(*supportCase.targetResponseAt);
    // A closed case always gets the past-tense line, whether or not the target was met.
    if (isClosedSupportStatus(supportCase.status))
        return QStringLiteral("Target response date was ") + date + u'.';
    // msecsTo is negative for a target in the past, and the division cuts toward zero. A target
    // 100 hours ahead gives 4 days and takes the colon form; one 50 hours ahead gives 2 and reads
    // "is".
    const qint64 days = Clock::current().now().msecsTo(*supportCase.targetResponseAt) / 86'400'000;
    if (days < 0)
        return QStringLiteral("Target response date passed on ") + date + u'.';
    if (days > 3)
        return QStringLiteral("Target response date: ") + date;
    return QStringLiteral("Target response date is ") + date + u'.';
}

QString dataRightsRequestName(const QString& kind)
{
    const QString trimmed = records::trimText(kind);
    // The test ignores case, so "Deletion Request" keeps its own capitals and gains nothing.
    if (trimmed.endsWith(QLatin1String(" request"), Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QStringLiteral(" request");
}

} // namespace velmora

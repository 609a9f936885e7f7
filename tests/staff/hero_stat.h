#pragma once

// Reading a figure off the summary at the top of a staff page.

#include "app/shell/kit/hero_summary.h"

#include <QString>

namespace velmora::test {

// The value shown under `label`, or "<none>" when the summary has no such figure.
inline QString heroStat(const HeroSummary* hero, const QString& label)
{
    for (const SummaryStat& s : hero->stats()) {
        if (s.label == label)
            return s.value;
    }
    return QStringLiteral("<none>");
}

} // namespace velmora::test

#pragma once

#include "app/records/record_icon.h"

#include <QColor>
#include <QString>

namespace velmora {

// One headline number of the staff overview. Computed on request, never stored.
struct StaffMetric {
    QString label;
    QString value; // the count as decimal text
    RecordIcon icon;
    QRgb tint; // opaque background of the tile's icon

    bool operator==(const StaffMetric&) const = default;
};

// One row of the sales funnel or of the drop-off view.
struct FunnelRow {
    qint64 count = 0;
    QString detail;
    QString label;

    bool operator==(const FunnelRow&) const = default;
};

// The leads of one source and how many of them converted.
struct SourceTrackingRow {
    QString source; // as stored
    qint64 total = 0;
    qint64 converted = 0;
    double conversionRate = 0; // percent, 0 to 100, not rounded

    bool operator==(const SourceTrackingRow&) const = default;
};

} // namespace velmora

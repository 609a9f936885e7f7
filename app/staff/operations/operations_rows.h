#pragma once
// What the operations tab shows, worked out from the store without any widget: the
// hero's counters and the rows of its seven list segments.
#include "app/shell/kit/hero_summary.h"
#include "app/staff/operations/operations_icons.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class VelmoraStore;

// The circle behind a row's icon.
enum class OperationsTint { alert, caution, calm, featured };
QColor operationsTintColor(OperationsTint tint);

// One row of a list segment.
struct OperationsRow {
    // The id of the record the row shows; "Manage" looks the record up by it.
    QString key;
    std::optional<OperationsIcon> icon;
    OperationsTint tint = OperationsTint::calm;
    // Whether the icon sits on a tinted circle (rows) or stands alone (cards).
    bool circled = true;
    QString title;
    bool boldTitle = false;
    // Lines under the title, joined by line breaks.
    QString detail;
    QString smallPrint;
    // The text at the end of the row (a time), or empty.
    QString trailing;
    // The meeting link behind "Open link"; no action when empty.
    QString link;
    bool manage = false;

    bool operator==(const OperationsRow&) const = default;
};

// The seven counters of the hero, labelled, in display order.
QList<SummaryStat> operationsCounters(const VelmoraStore& store);

// The rows of each list segment, in display order: the first `limit` of them (all
// when negative). Only the rows on show are worked out, so a long list costs what it
// shows. Comms and Audit are never longer than kCommsShown and kAuditShown.
QList<OperationsRow> leadRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> eventRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> taskRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> commsRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> auditRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> storyRows(const VelmoraStore& store, qsizetype limit = -1);
QList<OperationsRow> incidentRows(const VelmoraStore& store, qsizetype limit = -1);

inline constexpr int kCommsShown = 40;
inline constexpr int kAuditShown = 60;

} // namespace velmora

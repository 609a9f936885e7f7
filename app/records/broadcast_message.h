#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// An announcement to students (collection broadcasts), limited by application
// stage, country of origin and intake. Broadcasts arrive from outside; the program
// only reads them.
struct BroadcastMessage {
    QString title;
    QString detail;
    QDateTime createdAt;
    QString stageFilter = QStringLiteral("All");
    QString countryFilter = QStringLiteral("All");
    QString intakeFilter = QStringLiteral("All");
    bool pinned = false; // shown before unpinned messages

    // The document id is not kept; authorEmail is type-checked but not kept.
    static BroadcastMessage fromMap(const ValueMap& map);
};

} // namespace velmora

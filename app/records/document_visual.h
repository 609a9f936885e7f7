#pragma once

#include "app/records/record_icon.h"

#include <QColor>
#include <QString>

namespace velmora {

// The look of a document row: an outlined icon on a background, drawn in the accent.
// Colours are opaque RGB.
struct DocumentVisualSpec {
    RecordIcon icon;
    QRgb background;
    QRgb accent;

    bool operator==(const DocumentVisualSpec&) const = default;
};

// The visual for a file name or a checklist document name, chosen by words in the
// trimmed, lower-cased name. Found independently of the document kind: a bank
// statement is financial evidence but is drawn as an article.
DocumentVisualSpec documentVisualForName(const QString& name);

} // namespace velmora

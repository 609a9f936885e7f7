#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include "app/records/record_icon.h"

namespace velmora {

// The application's own line icons, drawn at any size and colour.
enum class Icon {
    InfoOutline,
    Sparkle,
    ArrowForward,
    ArrowBack,
    Download,
    Upload,
    OpenInNew,
    Lock,
    Block,
    Warning,
    Check,
    // Document kinds.
    Badge,
    HistoryEdu,
    Translate,
    Article,
    MarkEmail,
    AssignmentInd,
    Wallet,
    VerifiedUser,
    File,
    // Facts of a record.
    Calendar,
    Schedule,
    Person,
    School,
    Home,
    Folder,
    Flag,
    Mail,
    Chat,
    Link,
    Flight,
    Bed,
    SupportAgent,
    // Discovery.
    Search,
    Refresh,
    ExpandMore,
    CheckCircle,
    Public,
};

// The glyph of an icon that records name.
Icon iconFor(RecordIcon icon);

// The packaged logo mark (assets/branding), compiled into the library, and the same
// mark prepared at 128 px for the small tiles.
inline const QString kLogoMarkPath = QStringLiteral(":/velmora/branding/velmora_logo_mark.png");
inline const QString kSmallLogoMarkPath = QStringLiteral(":/velmora/branding/velmora_logo_mark_128.png");
inline constexpr int kSmallLogoMarkPixels = 128;
QPixmap logoMark(int size, qreal devicePixelRatio = 1.0);

QPixmap iconPixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Draws a 24-unit line icon from the body of its SVG (a "C" attribute value takes the ink).
QPixmap renderLineIcon(const QString& body, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeIcon(Icon icon, const QColor& color);

} // namespace velmora

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmora {

// The line icons of the operations tab: its segments and the marks of its rows.
enum class OperationsIcon {
    Analytics,
    Hub,
    Event,
    TaskCheck,
    Forum,
    History,
    PremiumBadge,
    Report,
    LibraryBooks,
    HealthAndSafety,
    Flight,
    Luggage,
    EventNote,
    Phone,
    Chat,
    Mail,
    Note,
    Assignment,
    Check,
    PrivacyTip,
    Gavel,
    Verified,
    Shield,
    Warning,
    RecordVoice,
    Edit,
    OpenInNew,
};

QPixmap operationsIconPixmap(OperationsIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon operationsIcon(OperationsIcon icon, const QColor& color);

} // namespace velmora

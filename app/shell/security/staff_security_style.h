#pragma once

#include "app/shell/kit/icons.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace velmora {

// Tints of the staff security screens' note boxes and banners.
inline constexpr QRgb kPaleCoralTint = 0xFFFBE4DD; // enforcement note, reload failure
inline constexpr QRgb kNeutralTint = 0xFFF1EEE8; // second-factor status
inline constexpr QRgb kSandTint = 0xFFF6EAD2; // enrolment instructions

// Line icons of the staff security screens that the shared icon set does not hold,
// drawn in the same 24-unit grid with round 2-unit strokes.
enum class SecurityIcon {
    Refresh,
    Shield,
    Copy,
    Logout,
};

QPixmap securityIconPixmap(SecurityIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeSecurityIcon(SecurityIcon icon, const QColor& color);

// Icons for buttons with a label: an 18-unit glyph followed by room before the text,
// shown at kButtonIconSize.
inline constexpr QSize kButtonIconSize { 26, 18 };
QIcon buttonIcon(SecurityIcon icon, const QColor& color);
QIcon buttonIcon(Icon icon, const QColor& color);

} // namespace velmora

#pragma once

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

namespace velmora::theme {

// The one light theme of the application. Every screen takes its colours, sizes and
// text styles from here.

inline const QString kWindowTitle = QStringLiteral("Velmora Global");

// Colours.
inline constexpr QRgb kSeed = 0xFF0C4A4E; // dark teal: filled buttons, focus, accents
inline constexpr QRgb kWindowBackground = 0xFFF7F3EC;
inline constexpr QRgb kAppBar = 0xFFF9F6F0;
inline constexpr QRgb kInk = 0xFF16302B; // headings, titles, app-bar text, notices
inline constexpr QRgb kBodyInk = 0xFF35524C;
inline constexpr QRgb kMutedInk = 0xFF51635C;
inline constexpr QRgb kOutlineTeal = 0xFFD4E6E2;
inline constexpr QRgb kFieldFill = 0xFFFEFCF8;
inline constexpr QRgb kBorder = 0xFFEBE4D5; // field borders, card borders, dividers
inline constexpr QRgb kChip = 0xFFF6F1E7;
inline constexpr QRgb kNavigationBar = 0xFFFCFAF5;
inline constexpr QRgb kNavigationIndicator = 0xFFE6F0EE;
inline constexpr QRgb kNavigationIdle = 0xFF7A8A85;
inline constexpr QRgb kGold = 0xFFD8A84E; // accent bars and sparkles
inline constexpr QRgb kWarmTint = 0xFFF8EEDC; // pale warm panels: notices, consent
inline constexpr QRgb kFieldLabel = 0xFF6F7F79; // grey-green floating labels
inline constexpr QRgb kHeroDeep = 0xFF0A3A3D;
inline constexpr QRgb kHeroLight = 0xFF17635F;
inline constexpr QRgb kScrim = 0x73000000;
// Disabled buttons keep their label readable (4.5:1 at least): they say why they are off.
inline constexpr QRgb kDisabledFilledInk = 0xFF41544F;
inline constexpr QRgb kDisabledInk = 0xFF5C6D68;

inline QColor color(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

// Sizes in logical pixels.
inline constexpr int kButtonRadius = 16;
inline constexpr int kCardRadius = 26;
inline constexpr int kChipRadius = 10;
inline constexpr int kNoticeRadius = 16;
inline constexpr double kDividerWidth = 0.8;
inline constexpr int kAppBarTitleSize = 20;
inline constexpr double kButtonLabelSize = 15.5;
inline constexpr double kAppBarElevation = 0.5;
inline constexpr int kNoticeMillis = 4000;

// The text roles of the type scale.
enum class TextRole {
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelSmall,
};

int pixelSize(TextRole role);
QFont font(TextRole role, int weight = -1);
// The ink of a role: headings and titles in the dark green, body text in the body inks.
QColor ink(TextRole role);

// A label in a role's font and ink; wrapping unless told otherwise.
QLabel* label(const QString& text, TextRole role, QWidget* parent = nullptr);
// A paragraph in a role's font and ink with a line height (a multiple of the font size).
Paragraph* paragraph(const QString& text, TextRole role, double lineHeight, QWidget* parent = nullptr);
// Wrapped text in a role's font and ink, cut with an ellipsis after `maxLines` lines.
Paragraph* cappedText(const QString& text, TextRole role, int maxLines, int weight = -1, QWidget* parent = nullptr);
// The same text style applied to an existing label, with an optional ink and weight.
void styleLabel(QLabel* label, TextRole role, QColor ink = {}, int weight = -1);

// Keeps a label whose style sheet rounds it by `radius` at least twice that tall: a style
// sheet draws the corners square when two of them do not fit the label's height.
void keepPillRounded(QLabel* label, int radius);

// A form field under its label, as one block.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent = nullptr);

// Buttons in the theme's three kinds. A button is styled by its "kind" property alone,
// so a button made elsewhere takes one of buttonKinds() to look like these.
const QStringList& buttonKinds();
QPushButton* filledButton(const QString& text, QWidget* parent = nullptr);
QPushButton* outlinedButton(const QString& text, QWidget* parent = nullptr);
QPushButton* textButton(const QString& text, QWidget* parent = nullptr);
// Gives a themed button `icon` in the inks of its kind, enabled and disabled.
void setButtonIcon(QPushButton* button, Icon icon);

// Applies the palette, font and style sheet to the application frame and everything in it.
void apply(QWidget* frame);
QString styleSheet();

// Mixes two colours; amount 0 gives from, 1 gives to.
QColor mix(const QColor& from, const QColor& to, double amount);
// The colour of `top` at `opacity` drawn over an opaque `bottom`.
QColor over(const QColor& top, double opacity, const QColor& bottom);

} // namespace velmora::theme

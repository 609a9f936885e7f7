/*
 * Turns the type scale into fonts and inks, and builds the themed labels, paragraphs, fields and
 * buttons on top of them. Each role maps to a pixel size and a default weight, and font() layers
 * these onto the application font; label(), paragraph() and cappedText() pair that font with the
 * role's ink. Buttons carry a "kind" property: the style sheet selects on it, and setButtonIcon()
 * reads it to pick its inks. apply() puts the palette, body font and style sheet on the frame,
 * which its child widgets then inherit.
 */
#include "app/shell/kit/theme.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/height_cache.h"
#include "app/shell/kit/text_block.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::theme {

// Some roles share a size and differ only by weight: TitleMedium and BodyLarge are both 16,
// TitleSmall, BodyMedium and LabelLarge all 14.
int pixelSize(TextRole role)
{
    switch (role) {
    case TextRole::HeadlineMedium:
        return 28;
    case TextRole::HeadlineSmall:
        return 24;
    case TextRole::TitleLarge:
        return 22;
    case TextRole::TitleMedium:
        return 16;
    case TextRole::TitleSmall:
        return 14;
    case TextRole::BodyLarge:
        return 16;
    case TextRole::BodyMedium:
        return 14;
    case TextRole::BodySmall:
        return 12;
    case TextRole::LabelLarge:
        return 14;
    case TextRole::LabelSmall:
        return 11;
    }
    // The switch returns for every listed role, so this is reached only for a value outside the
    // enumerators.
    return 14;
}

// Body roles fall to the default case and get QFont::Normal.
static int defaultWeight(TextRole role)
{
    switch (role) {
    case TextRole::HeadlineMedium:
    case TextRole::HeadlineSmall:
        return QFont::ExtraBold;
    case TextRole::TitleLarge:
    case TextRole::TitleMedium:
    case TextRole::TitleSmall:
        return QFont::Bold;
    case TextRole::LabelLarge:
    case TextRole::LabelSmall:
        return QFont::Medium;
    default:
        return QFont::Normal;
    }
}

// A negative weight takes the role's default, so font(TextRole::TitleSmall) gives 14 px Bold and
// font(TextRole::TitleSmall, QFont::Normal) gives 14 px Normal.
QFont font(TextRole role, int weight)
{
    // The application font's family and other settings carry over; only the pixel size, the weight
    // and, for the largest roles, the spacing are replaced.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize(role));
    f.setWeight(QFont::Weight(weight < 0 ? defaultWeight(role) : weight));
    // The three largest roles (28, 24 and 22 px) are drawn 0.2 px tighter per character.
    if (role == TextRole::HeadlineMedium || role == TextRole::HeadlineSmall || role == TextRole::TitleLarge)
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return f;
}

// Titles, headlines, BodyMedium's siblings aside, and LabelLarge all fall to the default kInk.
QColor ink(TextRole role)
{
    switch (role) {
    case TextRole::BodyLarge:
    case TextRole::BodyMedium:
        return color(kBodyInk);
    case TextRole::BodySmall:
    case TextRole::LabelSmall:
        return color(kMutedInk);
    default:
        return color(kInk);
    }
}

// An invalid colour, as the default argument gives, falls back to the role's ink. Only WindowText
// changes, on a copy of the label's own palette, so its other roles stay.
void styleLabel(QLabel* label, TextRole role, QColor inkColor, int weight)
{
    label->setFont(font(role, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, inkColor.isValid() ? inkColor : ink(role));
    label->setPalette(p);
}

namespace {

// A wrapped label that remembers the heights it worked out. A layout pass asks every
// wrapped label for its height at the same width several times (once for the height,
// once for the minimum height, again on each pass an unrelated change sets off), and
// QLabel lays its text out afresh for every question.
class WrappedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The cache key is every input that changes the wrapped height. Any change clears all stored
    // widths, because a height kept for one text or font is wrong for the next. For example,
    // asking for width 320 twice lays the text out once; after setText() the text differs, so the
    // next question lays it out afresh.
    int heightForWidth(int width) const override
    {
        const QString current = text();
        const QMargins margins = contentsMargins();
        if (current != text_ || font() != font_ || margins != margins_ || margin() != margin_ || indent() != indent_
            || alignment() != alignment_ || wordWrap() != wrap_ || textFormat() != format_) {
            text_ = current;
            font_ = font();
            margins_ = margins;
            margin_ = margin();
            indent_ = indent();
            alignment_ = alignment();
            wrap_ = wordWrap();
            format_ = textFormat();
            heights_.clear();
        }
        // HeightCache::store returns the value it keeps, so a miss computes, stores and answers in
        // one step.
        if (const std::optional<int> known = heights_.find(width))
            return *known;
        return heights_.store(width, QLabel::heightForWidth(width));
    }

private:
    // These fields are mutable because heightForWidth is const and still has to record what it
    // last measured.
    mutable QString text_;
    mutable QFont font_;
    mutable QMargins margins_;
    mutable int margin_ = 0;
    mutable int indent_ = 0;
    mutable Qt::Alignment alignment_;
    mutable bool wrap_ = false;
    mutable Qt::TextFormat format_ = Qt::PlainText;
    mutable HeightCache heights_;
};

} // namespace

QLabel* label(const QString& text, TextRole role, QWidget* parent)
{
    auto* l = new WrappedLabel(text, parent);
    // Plain text makes characters in stored names show as typed instead of being read as markup;
    // word wrap makes the height depend on the width, which is what the cache answers.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    styleLabel(l, role);
    return l;
}

Paragraph* paragraph(const QString& text, TextRole role, double lineHeight, QWidget* parent)
{
    // maxLines 0 lets the text run to as many lines as it needs.
    return new Paragraph(text, TextStyle { font(role), ink(role), lineHeight, 0 }, parent);
}

Paragraph* cappedText(const QString& text, TextRole role, int maxLines, int weight, QWidget* parent)
{
    // Line height 0 keeps the font's own spacing; only the line count is capped.
    return new Paragraph(text, TextStyle { font(role, weight), ink(role), 0, maxLines }, parent);
}

void keepPillRounded(QLabel* label, int radius)
{
    // For example, radius 16 keeps the label at least 32 px tall.
    label->setMinimumHeight(2 * radius);
}

QWidget* labelledField(const QString& text, QWidget* field, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(text, block);
    // The style sheet's QLabel[role="fieldLabel"] rule matches this property.
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    // The buddy ties the caption to the field, so focus meant for the caption goes to the field
    // instead.
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        // A value the page fills in (a stored name, an e-mail) shows from its first letter:
        // a line edit would otherwise scroll a long one to its end. What the user types is
        // marked modified and keeps its caret.
        const auto showStart = [edit] {
            // QLineEdit::setText clears the modified flag, so text the page sets jumps back to the
            // start, while text the user types leaves the flag set and the caret stays.
            if (!edit->isModified())
                edit->setCursorPosition(0);
        };
        // Run once now for text that was set before the field was passed in.
        showStart();
        // With the edit as context, the connection ends when the edit is destroyed.
        QObject::connect(edit, &QLineEdit::textChanged, edit, showStart);
    }
    return block;
}

const QStringList& buttonKinds()
{
    // The function-local static is built once, so the returned reference stays valid for the
    // program's life.
    static const QStringList kinds = { QStringLiteral("filled"), QStringLiteral("outlined"), QStringLiteral("text") };
    return kinds;
}

static QPushButton* button(const QString& text, const char* kind, QWidget* parent)
{
    // Button texts are the system's own words; an "&" in them is never a shortcut.
    auto* b = new QPushButton(literalMnemonicText(text), parent);
    // Each of the three kinds matches a QPushButton[kind="..."] block in the style sheet.
    b->setProperty("kind", QString::fromLatin1(kind));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* filledButton(const QString& text, QWidget* parent)
{
    return button(text, "filled", parent);
}
QPushButton* outlinedButton(const QString& text, QWidget* parent)
{
    return button(text, "outlined", parent);
}
QPushButton* textButton(const QString& text, QWidget* parent)
{
    return button(text, "text", parent);
}

void setButtonIcon(QPushButton* button, Icon icon)
{
    // A button with no "kind" property, or any kind other than "filled", gets the teal inks.
    const bool filled = button->property("kind").toString() == QLatin1String("filled");
    const QColor ink = filled ? QColor(Qt::white) : color(kSeed);
    const QColor disabledInk = color(filled ? kDisabledFilledInk : kDisabledInk);
    // Pixmaps are rendered at the ratio the button has now.
    const qreal ratio = button->devicePixelRatioF();
    QIcon result;
    // Adding one pixmap per size for both Normal and Disabled lets QIcon choose the closest size
    // when it draws.
    for (int size : { 16, 18, 20, 24 }) {
        result.addPixmap(iconPixmap(icon, size, ink, ratio), QIcon::Normal);
        result.addPixmap(iconPixmap(icon, size, disabledInk, ratio), QIcon::Disabled);
    }
    button->setIcon(result);
}

QColor mix(const QColor& from, const QColor& to, double amount)
{
    // The channels are mixed linearly as floats, alpha included. With amount 0.25, a red of 0
    // mixed toward 1 gives 0.25.
    const auto lerp = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
        float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

QColor over(const QColor& top, double opacity, const QColor& bottom)
{
    QColor opaqueTop = top;
    opaqueTop.setAlpha(255);
    QColor result = mix(bottom, opaqueTop, opacity);
    result.setAlpha(255);
    return result;
}

QString styleSheet()
{
    // Qt style sheets take whole pixels for most lengths; the half pixels of the
    // design round to the nearest.
    static const QString sheet = QStringLiteral(R"(
QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QWidget#appBar { background: #F9F6F0; border-bottom: 1px solid #E2DACB; }
QLabel#appBarTitle { color: #16302B; font-size: 20px; font-weight: 700; }

QPushButton { font-size: 15px; font-weight: 700; border-radius: 16px; padding: 11px 20px; min-height: 20px; }
QPushButton[kind="filled"] { background: #0C4A4E; color: white; border: none; }
QPushButton[kind="filled"]:hover { background: #115A5E; }
QPushButton[kind="filled"]:pressed { background: #093B3E; }
QPushButton[kind="filled"]:disabled { background: #DCE4E2; color: #41544F; }
QPushButton[kind="outlined"] { background: rgba(255, 255, 255, 209); color: #0C4A4E; border: 1px solid #D4E6E2; }
QPushButton[kind="outlined"]:hover { background: #F1F7F6; }
QPushButton[kind="outlined"]:pressed { background: #E3EFED; }
QPushButton[kind="outlined"]:disabled { color: #5C6D68; border-color: #E4ECEA; }
QPushButton[kind="text"] { background: transparent; color: #0C4A4E; border: none; padding: 6px 10px; font-weight: 600; }
QPushButton[kind="text"]:hover { background: rgba(12, 74, 78, 20); }
QPushButton[kind="text"]:disabled { color: #5C6D68; }
/* The keyboard's focus on a button or a check box shows as the kit's one ring, laid over
   the control (input_rules); the platform's focus outline would be a second look. */
QPushButton, QToolButton, QCheckBox, QRadioButton { outline: none; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QComboBox {
    background: #FEFCF8; color: #16302B; border: 1px solid #EBE4D5; border-radius: 14px;
    padding: 10px 12px; selection-background-color: #0C4A4E; font-size: 15px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateEdit:focus, QComboBox:focus { border: 2px solid #0C4A4E; padding: 9px 11px; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: #8A9793; }
QLabel[role="fieldLabel"] { color: #6F7F79; font-size: 13px; font-weight: 600; }
/* A list below the field rather than a menu over it: it shows up to the box's most visible
   entries and draws its highlighted entry in the selection colours given here. */
QComboBox { padding-right: 4px; combobox-popup: 0; }
QComboBox:focus { padding-right: 3px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px;
    border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/velmora/icons/chevron_down.svg); width: 14px; height: 14px; }
QComboBox QAbstractItemView { background: #FEFCF8; color: #16302B; border: 1px solid #EBE4D5; outline: none;
    selection-background-color: #0C4A4E; selection-color: white; }
QComboBox QAbstractItemView::item { min-height: 32px; padding: 0 12px; }

QCheckBox { color: #16302B; spacing: 10px; }
QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid #51635C; border-radius: 4px; background: white; }
QCheckBox::indicator:checked { background: #0C4A4E; border-color: #0C4A4E;
    image: url(:/velmora/icons/check.svg); }

QFrame[kind="divider"] { background: #EBE4D5; border: none; max-height: 1px; min-height: 1px; }
QLabel#notice { color: white; font-size: 14px; font-weight: 600; background: transparent; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(22, 48, 43, 60); border-radius: 3px; min-height: 32px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: rgba(22, 48, 43, 60); border-radius: 3px; min-width: 32px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
QScrollArea#featureScroller QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px 2px 0 2px; }
QScrollArea#featureScroller QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 90); border-radius: 3px;
    min-width: 32px; }
QScrollArea#featureScroller QScrollBar::add-line:horizontal,
QScrollArea#featureScroller QScrollBar::sub-line:horizontal { width: 0; }
QScrollArea#featureScroller QScrollBar::add-page:horizontal,
QScrollArea#featureScroller QScrollBar::sub-page:horizontal { background: transparent; }
)");
    return sheet;
}

void apply(QWidget* frame)
{
    QPalette p = frame->palette();
    // The palette serves whatever the style sheet does not paint, such as the window, placeholder
    // text, links and tooltips.
    p.setColor(QPalette::Window, color(kWindowBackground));
    p.setColor(QPalette::WindowText, color(kInk));
    p.setColor(QPalette::Base, color(kFieldFill));
    p.setColor(QPalette::AlternateBase, color(kChip));
    p.setColor(QPalette::Text, color(kInk));
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, color(kSeed));
    p.setColor(QPalette::Highlight, color(kSeed));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, color(kFieldLabel));
    p.setColor(QPalette::Link, color(kSeed));
    p.setColor(QPalette::ToolTipBase, color(kInk));
    p.setColor(QPalette::ToolTipText, Qt::white);
    frame->setPalette(p);
    // Without autofill the frame would not paint its palette's Window colour behind its children.
    frame->setAutoFillBackground(true);
    frame->setFont(font(TextRole::BodyMedium));
    // A style sheet set on the frame applies to every widget inside it.
    frame->setStyleSheet(styleSheet());
}

} // namespace velmora::theme

/*
 * Builds the student workspace's cards: metric cards that draw themselves and shrink their value
 * font to fit, setup task rows, application case cards, feature tiles and bullets. Shared helpers
 * paint a rounded bordered box or a coloured icon tile, and make small pill labels styled by a
 * stylesheet. Most cards arrange labels in layouts and only paint their background. The metric
 * card draws all of its content in paintEvent, and its heightForWidth repeats the same measures,
 * so the two must change together. Case cards also keep the plain texts of their chips, timeline
 * and checklist for their accessors.
 */
#include "app/student/workspace/workspace_cards.h"

#include "app/records/date_format.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/window_width.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

constexpr QRgb kDoneFill = 0xFFEAF3F1;
constexpr QRgb kDoneBorder = 0xFFB9D9D3;
constexpr QRgb kDoneTile = 0xFF0C4A4E;
constexpr QRgb kOpenFill = 0xFFF8F6F1;
constexpr QRgb kOpenBorder = 0xFFE7C790;
constexpr QRgb kOpenTile = 0xFFFFF4DD;
constexpr QRgb kOpenInk = 0xFF9A6B08;
constexpr QRgb kWarmNeutral = 0xFFF7F1E4;

// A fixed square with a rounded fill and the icon centred on it at glyph size, in the ink colour.
class CardIconTile : public QWidget {
public:
    CardIconTile(AnyIcon icon, int size, int glyph, QColor fill, QColor ink, QWidget* parent = nullptr)
        : QWidget(parent)
        , icon_(icon)
        , glyph_(glyph)
        , fill_(fill)
        , ink_(ink)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(rect(), 12, 12);
        // A 44 tile with a 22 glyph puts the icon at 11, 11; one offset serves both axes because
        // the tile is square.
        const int offset = (width() - glyph_) / 2;
        p.drawPixmap(offset, offset, anyIconPixmap(icon_, glyph_, ink_, devicePixelRatioF()));
    }

private:
    AnyIcon icon_;
    int glyph_;
    QColor fill_;
    QColor ink_;
};

void paintRounded(QWidget* w, QColor fill, QColor border, double radius)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-px border inside the widget's rectangle.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

QLabel* workspacePill(const QString& text, QColor background, QColor ink, QWidget* parent)
{
    auto* pill = new QLabel(text, parent);
    // Plain text format stops the caption from being read as rich text.
    pill->setTextFormat(Qt::PlainText);
    pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; "
                                       "font-size: 12px; font-weight: 700; }")
                            .arg(background.name(QColor::HexArgb), ink.name()));
    // The Maximum width policy keeps the pill no wider than its text within a layout.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

// ---- Metric card -----------------------------------------------------------------------

HomeWorkspaceMetricCard::HomeWorkspaceMetricCard(QString label, QString value, AnyIcon icon, QWidget* parent)
    : QWidget(parent)
    , label_(std::move(label))
    , value_(std::move(value))
    , icon_(icon)
{
    setObjectName(QStringLiteral("homeMetricCard"));
}

QColor HomeWorkspaceMetricCard::accentFor(const QString& label)
{
    const QString lower = label.toLower();
    static const std::pair<const char*, QRgb> accents[] = {
        { "profile", 0xFF3E7A6D },
        { "saved", 0xFFB5873A },
        { "application", 0xFF2D6465 },
        { "consultation", 0xFFA56B55 },
        { "document", 0xFF5F8091 },
    };
    // The first word found wins in table order: a label holding both "saved" and "application"
    // takes the "saved" colour. A label matching none of them gets the fallback colour below.
    for (const auto& [word, rgb] : accents)
        if (lower.contains(QLatin1String(word)))
            return QColor::fromRgba(rgb);
    return QColor::fromRgba(0xFF6B7256);
}

void HomeWorkspaceMetricCard::setValue(const QString& value)
{
    // An unchanged value skips relayout and repaint. A new value asks for a new height, because
    // the value's font size and line count may change.
    if (value == value_)
        return;
    value_ = value;
    updateGeometry();
    update();
}

void HomeWorkspaceMetricCard::setCompact(bool compact)
{
    if (compact == compact_)
        return;
    // Compact mode shrinks the padding and the icon in both heightForWidth and paintEvent.
    compact_ = compact;
    updateGeometry();
    update();
}

namespace {

constexpr int kMetricValueSize = 22;
constexpr int kMetricSmallestValueSize = 14;

TextStyle metricLabelStyle()
{
    // The label style keeps the label to a single line.
    return { theme::font(theme::TextRole::LabelSmall, QFont::Bold), theme::color(theme::kMutedInk), 0, 1 };
}

} // namespace

TextStyle HomeWorkspaceMetricCard::valueStyleFor(const QString& value, double width)
{
    // A narrow card takes a smaller value font before it would break a word ("Wednesday")
    // or need a third line.
    TextStyle style { theme::font(theme::TextRole::TitleLarge, QFont::ExtraBold), theme::color(theme::kInk), 0, 2 };
    // Each word, split on spaces, must fit the width whole at the size being tried.
    const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Tries 22 px down to 14 px and stops at the first size that fits; if none fits, the 14 px
    // style is returned.
    for (int size = kMetricValueSize; size >= kMetricSmallestValueSize; --size) {
        style.font.setPixelSize(size);
        const QFontMetricsF metrics(style.font);
        bool fits = true;
        for (const QString& word : words)
            fits = fits && metrics.horizontalAdvance(word) <= width;
        TextStyle unlimited = style;
        unlimited.maxLines = 0;
        // If the unlimited height exceeds the height capped at two lines, the text would need a
        // third line; the 0.5 absorbs rounding.
        if (fits && textHeight(value, unlimited, width) <= textHeight(value, style, width) + 0.5)
            break;
    }
    return style;
}

int HomeWorkspaceMetricCard::heightForWidth(int width) const
{
    // Top to bottom: padding, the accent bar's row, the icon tile, a gap, the label,
    // the value and the bottom padding, with the 3 px the drawn box leaves below.
    const double pad = compact_ ? 12 : 14;
    const double bottomPad = compact_ ? 10 : 12;
    const double tile = (compact_ ? 18 : 20) + 16;
    // The 2 is the 1-px inset of the drawn box on each side, matching the text width in
    // paintEvent.
    const double textWidth = width - 2 - 2 * pad;
    const double label = textHeight(label_, metricLabelStyle(), textWidth);
    const double value = textHeight(value_, valueStyleFor(value_, textWidth), textWidth);
    // The fixed parts of a non-compact card add to 87, so a label 14 high and a value 28 high give
    // 129.
    return int(std::ceil(pad + 10 + tile + 8 + label + 4 + value + bottomPad + 3));
}

void HomeWorkspaceMetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14));
    // A faint shadow: the same box shifted down 1.5 and drawn first, under the card.
    p.drawRoundedRect(box.translated(0, 1.5), 20, 20);
    QLinearGradient warm(box.topLeft(), box.bottomRight());
    warm.setColorAt(0, QColor::fromRgb(0xFFFFFDF8));
    warm.setColorAt(1, QColor::fromRgb(0xFFF7F0E2));
    p.setBrush(warm);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.drawRoundedRect(box, 20, 20);

    const QColor accent = this->accent();
    const double pad = compact_ ? 12 : 14;
    const double bottomPad = compact_ ? 10 : 12;
    // The accent bar is 28 long and fades from the accent to 45% opacity along its length.
    QLinearGradient bar(QPointF(box.left() + pad, 0), QPointF(box.left() + pad + 28, 0));
    bar.setColorAt(0, accent);
    QColor faded = accent;
    faded.setAlphaF(0.45f);
    bar.setColorAt(1, faded);
    p.setPen(Qt::NoPen);
    p.setBrush(bar);
    p.drawRoundedRect(QRectF(box.left() + pad, box.top() + pad, 28, 3), 1.5, 1.5);

    const int glyph = compact_ ? 18 : 20;
    const double tile = glyph + 16;
    // The tile sits 10 below the top padding, which leaves room above it for the 3-px bar.
    const QRectF tileRect(box.left() + pad, box.top() + pad + 10, tile, tile);
    p.setBrush(theme::mix(accent, Qt::white, 0.82));
    p.drawRoundedRect(tileRect, 12, 12);
    // 8 + glyph + 8 is the tile size, so the icon lands centred in the tile.
    p.drawPixmap(
        QPointF(tileRect.left() + 8, tileRect.top() + 8), anyIconPixmap(icon_, glyph, accent, devicePixelRatioF()));

    const double textWidth = box.width() - 2 * pad;
    const TextStyle valueStyle = valueStyleFor(value_, textWidth);
    const TextStyle labelStyle = metricLabelStyle();
    const double valueHeight = textHeight(value_, valueStyle, textWidth);
    const double labelHeight = textHeight(label_, labelStyle, textWidth);
    // Text is anchored to the bottom: the value sits on the bottom padding and the label 4 above
    // it, so any extra height opens space under the icon.
    const double valueTop = box.bottom() - bottomPad - valueHeight;
    drawTextBlock(p, QPointF(box.left() + pad, valueTop - 4 - labelHeight), label_, labelStyle, textWidth);
    drawTextBlock(p, QPointF(box.left() + pad, valueTop), value_, valueStyle, textWidth);
}

// ---- Task row ----------------------------------------------------------------------------

StudentSetupTaskRow::StudentSetupTaskRow(const StudentSetupTask& task, QWidget* parent)
    : QWidget(parent)
    , done_(task.isDone)
    , chip_(done_ ? workspacePill(QStringLiteral("Done"), theme::color(kDoneTile), Qt::white)
                  : workspacePill(QStringLiteral("Next"), theme::color(kOpenTile), theme::color(kOpenInk)))
{
    setObjectName(QStringLiteral("setupTaskRow"));
    chip_->setObjectName(QStringLiteral("taskChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    // A done task shows a check on a dark tile whatever its own icon is; an open task shows its
    // icon in the warm colours.
    if (done_)
        row->addWidget(new CardIconTile(Icon::Check, 44, 22, theme::color(kDoneTile), Qt::white), 0, Qt::AlignTop);
    else
        row->addWidget(
            new CardIconTile(task.icon, 44, 22, theme::color(kOpenTile), theme::color(kOpenInk)), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* title = theme::label(task.title, theme::TextRole::TitleSmall);
    title->setObjectName(QStringLiteral("taskTitle"));
    // Replaces the font theme::label set with a bold TitleSmall font.
    title->setFont(theme::font(theme::TextRole::TitleSmall, QFont::Bold));
    head->addWidget(title, 1);
    head->addWidget(chip_, 0, Qt::AlignTop);
    texts->addLayout(head);
    auto* description = theme::label(task.description, theme::TextRole::BodySmall);
    description->setObjectName(QStringLiteral("taskDescription"));
    texts->addWidget(description);
    row->addLayout(texts, 1);
}

QString StudentSetupTaskRow::chipText() const
{
    return chip_->text();
}

void StudentSetupTaskRow::paintEvent(QPaintEvent*)
{
    paintRounded(
        this, theme::color(done_ ? kDoneFill : kOpenFill), theme::color(done_ ? kDoneBorder : kOpenBorder), 18);
}

// ---- Application case card ------------------------------------------------------------

StudentApplicationCaseCard::StudentApplicationCaseCard(const StudentApplicationCase& c, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("applicationCaseCard"));
    // The chip and timeline texts are stored as built, so the accessors return exactly what the
    // card shows.
    chips_ = {
        QStringLiteral("Deadline ") + formatCalendarDate(c.deadline),
        QStringLiteral("%1/%2 docs ready").arg(c.completedDocuments()).arg(c.documentChecklist.size()),
        QStringLiteral("Offer ") + c.offerStatus,
        QStringLiteral("Visa ") + c.visaStatus,
    };
    timeline_ = {
        QStringLiteral("Current stage: ") + c.stage,
        QStringLiteral("Offer: ") + c.offerStatus,
        QStringLiteral("Deposit: ") + c.depositStatus,
        QStringLiteral("CAS: ") + c.casStatus,
        QStringLiteral("Visa: ") + c.visaStatus,
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* university = theme::label(breakAnywhere(c.universityName), theme::TextRole::TitleMedium);
    university->setFont(theme::font(theme::TextRole::TitleMedium, QFont::Bold));
    university->setObjectName(QStringLiteral("caseUniversity"));
    names->addWidget(university);
    auto* course = theme::label(breakAnywhere(c.courseName), theme::TextRole::BodyMedium);
    course->setObjectName(QStringLiteral("caseCourse"));
    names->addWidget(course);
    head->addLayout(names, 1);
    auto* stage = workspacePill(c.stage, theme::color(theme::kSeed), Qt::white);
    stage->setObjectName(QStringLiteral("caseStage"));
    head->addWidget(stage, 0, Qt::AlignTop);
    column->addLayout(head);

    auto* chipRow = new QWidget;
    auto* flow = new FlowLayout(8, 8, chipRow);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& text : chips_) {
        auto* chip = workspacePill(text, theme::color(theme::kChip), theme::color(theme::kInk));
        chip->setObjectName(QStringLiteral("caseChip"));
        flow->addWidget(chip);
    }
    column->addWidget(chipRow);

    // A note of only whitespace is left out altogether.
    if (!c.statusNote.trimmed().isEmpty()) {
        auto* note = theme::label(c.statusNote, theme::TextRole::BodySmall);
        note->setObjectName(QStringLiteral("caseStatusNote"));
        theme::styleLabel(note, theme::TextRole::BodySmall, theme::color(theme::kMutedInk));
        column->addWidget(note);
    }

    auto* timelineHeading = theme::label(QStringLiteral("Timeline"), theme::TextRole::TitleSmall);
    column->addWidget(timelineHeading);
    for (QWidget* bullet : detailBullets(timeline_))
        column->addWidget(bullet);

    column->addWidget(theme::label(QStringLiteral("Document checklist"), theme::TextRole::TitleSmall));
    for (const ApplicationChecklistItem& item : c.documentChecklist) {
        // checklist_ follows the checklist's order, one entry per item, with the label and status
        // joined by a colon.
        checklist_.append(item.label + QStringLiteral(": ") + item.status);
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("checklistRow"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(
            workspaceIconPixmap(WorkspaceIcon::Checklist, 18, theme::color(theme::kSeed), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(theme::label(item.label, theme::TextRole::BodyMedium), 1);
        row->addWidget(workspacePill(item.status, Qt::white, theme::color(theme::kInk)));
        column->addWidget(line);
    }
}

QStringList StudentApplicationCaseCard::chipTexts() const
{
    return chips_;
}

QStringList StudentApplicationCaseCard::timelineTexts() const
{
    return timeline_;
}

QStringList StudentApplicationCaseCard::checklistTexts() const
{
    return checklist_;
}

void StudentApplicationCaseCard::paintEvent(QPaintEvent*)
{
    paintRounded(this, theme::color(kWarmNeutral), theme::color(theme::kBorder), 22);
}

// ---- Feature tile and bullet ----------------------------------------------------------------

PremiumFeatureTile::PremiumFeatureTile(AnyIcon icon, const QString& title, const QString& body, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("premiumFeatureTile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new CardIconTile(
        icon, 44, 22, theme::mix(theme::color(theme::kSeed), Qt::white, 0.86), theme::color(theme::kSeed)));
    auto* heading = theme::label(title, theme::TextRole::TitleSmall);
    heading->setObjectName(QStringLiteral("featureTitle"));
    column->addWidget(heading);
    // The fourth field of TextStyle is the line limit, as in valueStyleFor, so the body shows at
    // most four lines.
    auto* text = new Paragraph(
        body, TextStyle { theme::font(theme::TextRole::BodySmall), theme::ink(theme::TextRole::BodySmall), 1.4, 4 });
    text->setObjectName(QStringLiteral("featureBody"));
    column->addWidget(text);
    // The stretch keeps the content at the top when the tile is taller than it needs.
    column->addStretch(1);
}

void PremiumFeatureTile::paintEvent(QPaintEvent*)
{
    paintRounded(this, Qt::white, theme::color(theme::kBorder), 20);
}

FeatureBullet::FeatureBullet(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(new QLabel(text))
{
    setObjectName(QStringLiteral("featureBullet"));
    auto* row = new QHBoxLayout(this);
    // The 12 below each bullet spaces out a column of them.
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(workspaceIconPixmap(WorkspaceIcon::CheckCircle, 18, QColor(0xD8, 0xF0, 0xEA), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    // Word wrap lets long bullet text take several lines beside the top-aligned icon.
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    row->addWidget(text_, 1);
}

QString FeatureBullet::text() const
{
    return text_->text();
}

} // namespace velmora

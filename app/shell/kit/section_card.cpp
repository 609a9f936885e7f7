#include "app/shell/kit/section_card.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kSectionRadius = 28;
constexpr int kSectionPadding = 20;
constexpr int kSectionShadow = 4;
// The rows at the top and bottom of the card that its rounded corners and faint circles
// reach into.
constexpr int kBandTop = 64;
constexpr int kBandBottom = 44;
constexpr int kStripeRows = 64;

// The rounded gold-to-teal rule under the title.
class AccentRule : public QWidget {
public:
    explicit AccentRule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, theme::color(theme::kGold));
        g.setColorAt(1, theme::color(theme::kSeed));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 2, 2);
    }
};

// The 40 x 40 badge with the gold sparkle.
class SparkleBadge : public QWidget {
public:
    explicit SparkleBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xE8, 0xD9, 0xB8), 1));
        p.setBrush(QColor(0xFF, 0xF6, 0xE4));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.drawPixmap(10, 10, iconPixmap(Icon::Sparkle, 20, theme::color(theme::kGold), devicePixelRatioF()));
    }
};

} // namespace

QList<QColor> SectionCard::defaultGradient()
{
    return { QColor(0xFF, 0xFD, 0xF8), QColor(0xFB, 0xF6, 0xEC), QColor(0xF6, 0xEF, 0xE1) };
}

SectionCard::SectionCard(
    const QString& title, QWidget* child, QWidget* trailing, QList<QColor> gradientColors, QWidget* parent)
    : QWidget(parent)
    , title_(theme::label(title, theme::TextRole::TitleLarge))
    , child_(child)
    , trailing_(trailing)
    , gradient_(gradientColors.isEmpty() ? defaultGradient() : std::move(gradientColors))
{
    setObjectName(QStringLiteral("sectionCard"));
    title_->setObjectName(QStringLiteral("sectionTitle"));
    theme::styleLabel(title_, theme::TextRole::TitleLarge, {}, QFont::ExtraBold);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSectionPadding, kSectionPadding, kSectionPadding, kSectionPadding + kSectionShadow);
    layout->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(title_, 1, Qt::AlignTop);
    if (trailing_)
        titleRow->addWidget(trailing_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    layout->addSpacing(12);
    layout->addWidget(new AccentRule(this));
    layout->addSpacing(14);
    layout->addWidget(new SparkleBadge(this), 0, Qt::AlignLeft);
    layout->addSpacing(18);
    if (child_)
        layout->addWidget(child_);
}

QString SectionCard::title() const
{
    return title_->text();
}

void SectionCard::setTitle(const QString& title)
{
    title_->setText(title);
}

void SectionCard::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kSectionShadow);
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    for (qsizetype i = 0; i < gradient_.size(); ++i)
        fill.setColorAt(gradient_.size() == 1 ? 0 : double(i) / double(gradient_.size() - 1), gradient_[i]);

    // Below the rounded top with its circle and above the rounded bottom with its circle
    // and shadow, every row is a border pixel, the gradient and a border pixel. A card
    // holding a long list is mostly that band: it is filled whole-pixel, which costs a
    // fraction of antialiasing it, and only the ends are drawn antialiased.
    const QRect band(0, kBandTop, width(), int(card.bottom()) - kBandBottom - kBandTop);
    const bool banded = band.height() > 0 && event->region().intersects(band);
    if (banded) {
        // Qt hands a gradient fill of many rows to its thread pool and waits for it; on a
        // busy machine that wait outlasts the fill. Stripes of fewer rows fill right here.
        for (int top = band.top(); top <= band.bottom(); top += kStripeRows)
            p.fillRect(QRect(1, top, band.width() - 2, std::min(kStripeRows, band.bottom() + 1 - top)), fill);
        p.fillRect(QRect(band.left(), band.top(), 1, band.height()), theme::color(theme::kBorder));
        p.fillRect(QRect(band.right(), band.top(), 1, band.height()), theme::color(theme::kBorder));
        p.setClipRegion(QRegion(rect()) - band);
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(12, 74, 78, 12 - 3 * i));
        p.drawRoundedRect(card.translated(0, i * 1.2), kSectionRadius, kSectionRadius);
    }
    QPainterPath shape;
    shape.addRoundedRect(card, kSectionRadius, kSectionRadius);
    p.fillPath(shape, fill);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    // Two faint circles: top right and bottom left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(216, 168, 78, 18));
    p.drawEllipse(QPointF(card.right() - 30, card.top() - 10), 70, 70);
    p.setBrush(QColor(12, 74, 78, 10));
    p.drawEllipse(QPointF(card.left() + 10, card.bottom() + 20), 60, 60);
    p.restore();
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

SectionCard* sectionCard(const QString& title, QList<QWidget*> content, QWidget* trailing)
{
    auto* body = new QWidget;
    // Paints nothing: a body that grows repaints only what it adds.
    body->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (QWidget* w : content)
        column->addWidget(w);
    return new SectionCard(title, body, trailing);
}

} // namespace velmora

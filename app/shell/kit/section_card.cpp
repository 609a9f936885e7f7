#include "app/shell/kit/section_card.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kSectionRadius = 28;
constexpr int kSectionPadding = 20;
constexpr int kSectionShadow = 4;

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

void SectionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kSectionShadow);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(12, 74, 78, 12 - 3 * i));
        p.drawRoundedRect(card.translated(0, i * 1.2), kSectionRadius, kSectionRadius);
    }
    QPainterPath shape;
    shape.addRoundedRect(card, kSectionRadius, kSectionRadius);
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    for (qsizetype i = 0; i < gradient_.size(); ++i)
        fill.setColorAt(gradient_.size() == 1 ? 0 : double(i) / double(gradient_.size() - 1), gradient_[i]);
    p.fillPath(shape, fill);
    p.save();
    p.setClipPath(shape);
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
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (QWidget* w : content)
        column->addWidget(w);
    return new SectionCard(title, body, trailing);
}

} // namespace velmora

/*
 * Paints a tinted notice and keeps its text and icon ink matched to the tint. The ink comes from
 * inkOver(), which lays the theme ink over the tint. The constructor applies it to the label and
 * the IconSquare, and setColor() works it out again for both when the tint changes. paintEvent()
 * draws a faint shadow and then a rounded box with a diagonal gradient that starts at the tint.
 */
#include "app/shell/kit/status_banner.h"

#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velmora {

namespace {

class IconSquare : public QWidget {
public:
    IconSquare(Icon icon, QColor ink, QWidget* parent)
        : QWidget(parent)
        , icon_(icon)
        , ink_(ink)
    {
        // An 18-pixel icon drawn at 8,8 sits centred in this 34-pixel square.
        setFixedSize(34, 34);
    }

    void setInk(QColor ink)
    {
        ink_ = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A translucent white square, so the banner's tint shows through behind the icon.
        p.setBrush(QColor(255, 255, 255, 89));
        p.drawRoundedRect(rect(), 10, 10);
        p.drawPixmap(8, 8, iconPixmap(icon_, 18, ink_, devicePixelRatioF()));
    }

private:
    Icon icon_;
    QColor ink_;
};

} // namespace

QColor StatusBanner::inkOver(const QColor& tint)
{
    return theme::over(theme::color(theme::kInk), 0.84, tint);
}

StatusBanner::StatusBanner(const QString& message, QColor color, Icon icon, QWidget* parent)
    : QWidget(parent)
    , message_(theme::label(message, theme::TextRole::BodyMedium))
    , color_(color)
{
    setObjectName(QStringLiteral("statusBanner"));
    message_->setObjectName(QStringLiteral("bannerMessage"));
    const QColor ink = inkOver(color);
    theme::styleLabel(message_, theme::TextRole::BodyMedium, ink, QFont::DemiBold);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    // The field is declared as a plain QWidget. setColor() casts it back, which holds because only
    // this IconSquare is ever assigned to it.
    square_ = new IconSquare(icon, ink, this);
    row->addWidget(square_, 0, Qt::AlignTop);
    row->addWidget(message_, 1);
}

QString StatusBanner::message() const
{
    return message_->text();
}

void StatusBanner::setMessage(const QString& message)
{
    message_->setText(message);
}

void StatusBanner::setColor(const QColor& color)
{
    // An equal colour returns early and skips the restyle and the repaint.
    if (color == color_)
        return;
    color_ = color;
    const QColor ink = inkOver(color);
    theme::styleLabel(message_, theme::TextRole::BodyMedium, ink, QFont::DemiBold);
    static_cast<IconSquare*>(square_)->setInk(ink);
    update();
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on whole pixels. The extra pixel at the bottom
    // leaves room for the shadow, which is drawn 1 pixel lower.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 48, 43, 10));
    p.drawRoundedRect(box.translated(0, 1), 18, 18);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, color_);
    // The fill ends at the tint mixed with white by 0.22; the border is the tint mixed with the
    // ink by 0.12.
    fill.setColorAt(1, theme::mix(color_, Qt::white, 0.22));
    p.setPen(QPen(theme::mix(color_, theme::color(theme::kInk), 0.12), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 18, 18);
}

} // namespace velmora

/*
 * Fades and slides a wrapped child into place once, after it first appears. The constructor puts
 * the child in a margin-free layout and gives it a RevealEffect that holds the begin offset at
 * opacity zero, so the child draws nothing until the reveal. showEvent() schedules reveal() only
 * once, through a zero-delay timer. reveal() animates the effect's two properties in parallel and
 * removes the effect when both animations end.
 */
#include "app/shell/kit/reveal_on_entry.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Draws the child with an opacity and a displacement (a fraction of its size).
class RevealEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
    Q_PROPERTY(QPointF offset READ offset WRITE setOffset)

public:
    RevealEffect(QPointF offset, QObject* parent)
        : QGraphicsEffect(parent)
        , offset_(offset)
    {
    }

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity)
    {
        opacity_ = opacity;
        update();
    }
    QPointF offset() const { return offset_; }
    void setOffset(QPointF offset)
    {
        offset_ = offset;
        updateBoundingRect();
        update();
    }

    // The bounds move with the shift, so the area Qt repaints covers where the child is actually
    // drawn; with offset (0, 0.1) on a 200-high child the rect moves down 20.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.translated(shift(rect)); }

protected:
    void draw(QPainter* painter) override
    {
        // Opacity starts at zero, so until the fade begins nothing is drawn and no source pixmap
        // is fetched.
        if (opacity_ <= 0)
            return;
        QPoint origin;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &origin);
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_);
        // The pixmap and its origin are in device coordinates, so the world transform is reset and
        // the shift is taken from the device-space bounds.
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(origin + shift(sourceBoundingRect(Qt::DeviceCoordinates)).toPoint(), pixmap);
        painter->restore();
    }

private:
    // Each part of the offset scales by the rect's size: (0.1, 0) on a 300-wide rect is 30 pixels
    // to the right.
    QPointF shift(const QRectF& rect) const { return QPointF(offset_.x() * rect.width(), offset_.y() * rect.height()); }

    qreal opacity_ = 0;
    QPointF offset_;
};

} // namespace

RevealOnEntry::RevealOnEntry(QWidget* child, QPointF beginOffset, QWidget* parent)
    : QWidget(parent)
    , child_(child)
    , beginOffset_(beginOffset)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    child_->setGraphicsEffect(new RevealEffect(beginOffset_, child_));
}

RevealOnEntry::~RevealOnEntry() = default;

void RevealOnEntry::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // std::exchange sets scheduled_ and returns its old value, so only the first show schedules a
    // reveal and every later show returns here.
    if (std::exchange(scheduled_, true))
        return;
    // After the first frame that shows it; the timer dies with this object, so a reveal
    // removed before then never starts.
    QTimer::singleShot(0, this, &RevealOnEntry::reveal);
}

void RevealOnEntry::reveal()
{
    revealed_ = true;
    // This cast relies on the child still carrying the RevealEffect that the constructor gave it.
    auto* effect = static_cast<RevealEffect*>(child_->graphicsEffect());
    auto* fade = new QPropertyAnimation(effect, "opacity");
    fade->setDuration(480);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    auto* slide = new QPropertyAnimation(effect, "offset");
    slide->setDuration(520);
    slide->setStartValue(beginOffset_);
    slide->setEndValue(QPointF(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // The group is parented to this widget and owns the animations added to it, so all three are
    // deleted with the widget.
    animation_ = new QParallelAnimationGroup(this);
    animation_->addAnimation(fade);
    animation_->addAnimation(slide);
    // At rest the child is drawn directly again, as sharp and cheap as any other widget.
    connect(animation_, &QParallelAnimationGroup::finished, this, [this] { child_->setGraphicsEffect(nullptr); });
    animation_->start();
}

} // namespace velmora

#include "reveal_on_entry.moc"

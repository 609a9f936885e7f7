#include "app/shell/kit/focus_ring.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>

namespace velmora {

namespace {

// Gold reads on the cream cards and on the dark teal of a selected one alike.
constexpr QRgb kRingColour = 0xFFE0B54A;
constexpr double kRingWidth = 2.5;

constexpr double kLargestPillRadius = 16;
constexpr char kFollowedProperty[] = "velmoraFocusRingFollows";

bool keysInUse = false;

// Room between a check box's words and the ring drawn after them.
constexpr int kBoxRingTrail = 6;

bool keyboardReason(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::MouseFocusReason:
        return false;
    default:
        return keysInUse;
    }
}

class RingFollower : public QObject {
public:
    RingFollower(QWidget* control, double radius)
        : QObject(control)
        , control_(control)
        , radius_(radius)
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == control_) {
            switch (event->type()) {
            case QEvent::FocusIn:
                // A click on the page's free space gives the area the focus too, and a
                // ring round the whole page then would only startle; the ring is for
                // someone finding their way by keys.
                show(keyboardReason(static_cast<QFocusEvent*>(event)->reason()));
                break;
            case QEvent::FocusOut:
                show(false);
                break;
            case QEvent::Resize:
                if (ring_ && ring_->isVisible())
                    ring_->showOver(true);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void show(bool shown)
    {
        if (shown && !ring_)
            ring_ = new FocusRing(control_, radius_);
        if (ring_)
            ring_->showOver(shown);
    }

    QWidget* control_;
    QPointer<FocusRing> ring_;
    double radius_;
};

} // namespace

FocusRing::FocusRing(QWidget* control, double radius)
    : QWidget(control)
    , radius_(radius)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(areaOf(control));
}

void FocusRing::setRadius(double radius)
{
    radius_ = radius;
    update();
}

QRect FocusRing::areaOf(const QWidget* control)
{
    // A check box or radio button draws its box and words from its leading edge however
    // wide its row is, so the ring keeps round them rather than round the empty rest.
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        const int width = std::min(control->width(), control->sizeHint().width() + kBoxRingTrail);
        return QStyle::visualRect(
            control->layoutDirection(), control->rect(), QRect(0, 0, width, control->height()));
    }
    return control->rect();
}

void FocusRing::showOver(bool shown)
{
    setGeometry(areaOf(parentWidget()));
    setVisible(shown);
    if (shown)
        raise();
}

void FocusRing::followFocusOf(QWidget* control, double radius)
{
    if (isFollowed(control))
        return;
    control->setProperty(kFollowedProperty, true);
    new RingFollower(control, radius);
}

bool FocusRing::isFollowed(const QWidget* control)
{
    return control->property(kFollowedProperty).toBool();
}

void FocusRing::noteKeysInUse(bool keys)
{
    keysInUse = keys;
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(kRingColour), kRingWidth));
    p.setBrush(Qt::NoBrush);
    const double inset = kRingWidth / 2;
    const double radius = radius_ == kPillRadius ? std::min(kLargestPillRadius, height() / 2.0) : radius_;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

} // namespace velmora

/*
 * Turns a drawn widget into a pressable control through an event filter installed on it. The
 * filter turns a left-button release inside the card, and an unmodified Space, Return or Enter,
 * into press(), which emits pressed() only while the surface is active and the card is enabled.
 * Focus events show or hide a FocusRing that is created on first use and resized with the card.
 * The name and description live on the card's accessibility properties, while the active and
 * checked states are kept on the surface, which of() finds as the card's direct child named
 * "pressableSurface".
 */
#include "app/shell/kit/pressable_surface.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/focus_ring.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace velmora {

namespace {

bool pressKey(const QKeyEvent* key)
{
    // The keypad modifier is ignored so that the keypad's Enter counts; any other modifier, as in
    // Ctrl+Return, lets the key through to the card.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier
        && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

} // namespace

PressableSurface::PressableSurface(QWidget* card, const QString& name)
    : QObject(card)
    , card_(card)
{
    setObjectName(QStringLiteral("pressableSurface"));
    installAccessibility();
    card_->setFocusPolicy(Qt::StrongFocus);
    card_->setCursor(Qt::PointingHandCursor);
    card_->setAccessibleName(name);
    card_->installEventFilter(this);
}

PressableSurface* PressableSurface::of(const QWidget* card)
{
    // Only direct children are searched, so a card nested inside another card never returns its
    // parent's surface.
    return card ? card->findChild<PressableSurface*>(QStringLiteral("pressableSurface"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

QString PressableSurface::name() const
{
    return card_->accessibleName();
}

void PressableSurface::setName(const QString& name)
{
    // Only a real change is applied; a refresh that repeats the same name leaves the card alone.
    if (card_->accessibleName() != name)
        card_->setAccessibleName(name);
}

void PressableSurface::setDescription(const QString& description)
{
    if (card_->accessibleDescription() != description)
        card_->setAccessibleDescription(description);
}

void PressableSurface::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    card_->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    card_->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Focus is cleared before the ring is updated, so an inactive card never keeps a ring.
    if (!active && card_->hasFocus())
        card_->clearFocus();
    showRing(active && card_->hasFocus());
}

void PressableSurface::setChecked(bool checked)
{
    if (checked_ == checked)
        return;
    // The first value, set from no value, is the starting state, so it raises no change event;
    // later changes are reported only while an accessibility client is active.
    const bool first = !checked_.has_value();
    checked_ = checked;
    if (!first && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(card_, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PressableSurface::setRingRadius(double radius)
{
    // The radius is kept even while there is no ring yet, so a ring created later uses it.
    ringRadius_ = radius;
    if (ring_)
        ring_->setRadius(radius);
}

void PressableSurface::press()
{
    // A press made in code follows the same rules as a click or key: nothing happens on an
    // inactive or disabled card.
    if (active_ && card_->isEnabled())
        emit pressed();
}

bool PressableSurface::eventFilter(QObject* watched, QEvent* event)
{
    // Only the card's own events are handled here.
    if (watched != card_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Acting on the release, and only inside the card, lets someone cancel a click by dragging
        // off before letting go; the button press itself is not consumed.
        if (active_ && mouse->button() == Qt::LeftButton && card_->rect().contains(mouse->position().toPoint())) {
            mouse->accept();
            press();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (active_ && pressKey(key)) {
            key->accept();
            // A held key is consumed on every repeat but presses only once.
            if (!key->isAutoRepeat())
                press();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        showRing(active_);
        break;
    case QEvent::FocusOut:
        showRing(false);
        break;
    case QEvent::Resize:
        // The ring covers the whole card and follows its size.
        if (ring_)
            ring_->setGeometry(card_->rect());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PressableSurface::showRing(bool shown)
{
    // The ring is created only when it is first shown.
    if (shown && !ring_)
        ring_ = new FocusRing(card_, ringRadius_);
    if (!ring_)
        return;
    ring_->showOver(shown);
}

} // namespace velmora

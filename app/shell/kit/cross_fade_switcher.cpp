/*
 * Swaps the switcher's child with a timed opacity cross-fade. One QVariantAnimation runs from 0 to
 * 1 over kFadeMillis, and each step sets the opacity effects of the incoming and outgoing
 * children. finishFade ends a swap by deleting the outgoing child and dropping the current one's
 * effect. Children should enter only through show, which fits them to the switcher; resizeEvent
 * then keeps both fitted.
 */
#include "app/shell/kit/cross_fade_switcher.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace velmora {

CrossFadeSwitcher::CrossFadeSwitcher(QWidget* parent)
    : QWidget(parent)
    , fade_(new QVariantAnimation(this))
{
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(kFadeMillis);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // These curves are static, so every switcher shares them; they hold no per-switcher state.
        static const QEasingCurve in(QEasingCurve::OutCubic);
        static const QEasingCurve out(QEasingCurve::InCubic);
        if (current_)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(current_->graphicsEffect()))
                effect->setOpacity(in.valueForProgress(t));
        // As t runs from 0 to 1, the outgoing child goes from full to no opacity, eased by InCubic
        // on 1 - t.
        if (outgoing_)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(outgoing_->graphicsEffect()))
                effect->setOpacity(out.valueForProgress(1.0 - t));
    });
    connect(fade_, &QVariantAnimation::finished, this, &CrossFadeSwitcher::finishFade);
}

void CrossFadeSwitcher::show(const QString& key, QWidget* child)
{
    // A repeat of the shown key keeps the current child and frees the new one, since show owns
    // `child` either way.
    if (current_ && key == key_) {
        delete child;
        return;
    }
    key_ = key;
    // A fade still running ends at once: its outgoing child goes, the current one
    // becomes the outgoing one.
    if (fade_->state() == QAbstractAnimation::Running) {
        fade_->stop();
        finishFade();
    }
    outgoing_ = current_;
    current_ = child;
    child->setParent(this);
    child->setGeometry(rect());
    // The first child gets no effect and no fade, so it appears at full opacity. Setting an effect
    // replaces any effect a widget already had.
    if (outgoing_) {
        auto* outEffect = new QGraphicsOpacityEffect(outgoing_);
        outEffect->setOpacity(1.0);
        outgoing_->setGraphicsEffect(outEffect);
        auto* inEffect = new QGraphicsOpacityEffect(child);
        inEffect->setOpacity(0.0);
        child->setGraphicsEffect(inEffect);
    }
    child->show();
    child->raise();
    if (outgoing_)
        fade_->start();
}

void CrossFadeSwitcher::finishFade()
{
    if (outgoing_) {
        outgoing_->hide();
        outgoing_->deleteLater();
        outgoing_ = nullptr;
    }
    // Painting through an opacity effect costs every frame; the child at rest needs none.
    if (current_)
        current_->setGraphicsEffect(nullptr);
}

void CrossFadeSwitcher::resizeEvent(QResizeEvent*)
{
    if (current_)
        current_->setGeometry(rect());
    if (outgoing_)
        outgoing_->setGeometry(rect());
}

} // namespace velmora

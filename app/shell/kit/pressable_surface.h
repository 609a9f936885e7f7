#pragma once

#include "app/shell/kit/focus_ring.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace velmora {

// Makes a drawn card that acts on a click a control for the keyboard and screen readers
// too: it takes the focus by Tab and click, shows a focus ring, is pressed by a left
// click, Space, Return or Enter, and is exposed as a button named `name`. A card that
// can be chosen (a topic, a slot) is exposed as checkable with its selection.
//
// The surface belongs to the card. An inactive surface (a tile with nothing to open)
// takes no focus and no press and is not exposed as a button.
class PressableSurface : public QObject {
    Q_OBJECT

public:
    PressableSurface(QWidget* card, const QString& name);

    // The surface attached to `card`, or null.
    static PressableSurface* of(const QWidget* card);

    QWidget* card() const { return card_; }
    QString name() const;
    void setName(const QString& name);
    void setDescription(const QString& description);
    bool isActive() const { return active_; }
    void setActive(bool active);
    std::optional<bool> checked() const { return checked_; }
    void setChecked(bool checked);
    // The corner radius of the focus ring, to follow the card's own.
    void setRingRadius(double radius);

    // Presses the card as a click would.
    void press();

signals:
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRing(bool shown);

    QWidget* card_;
    QPointer<FocusRing> ring_;
    double ringRadius_ = 18;
    bool active_ = true;
    std::optional<bool> checked_;
};

} // namespace velmora

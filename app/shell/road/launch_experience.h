#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace velmora {

// The painted launch animation every fresh session router plays first: the logo
// breathing in front of a widening ring, the product name, the tagline pill and three
// pulsing bars, on the warm backdrop. One 2400 ms cycle repeats for as long as it is
// shown.
class LaunchExperience : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCycleMillis = 2400;

    explicit LaunchExperience(QWidget* parent = nullptr);

    // Where the cycle stands, 0 to 1.
    double phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a frame of the cycle changes: the ring at its widest with the logo, the
    // bars and the dot's way.
    QRect movingArea() const;

    QVariantAnimation* cycle_;
    double phase_ = 0.0;
    // The logo tile, drawn once per pixel ratio: scaling its mark on every frame would
    // be far too slow.
    QPixmap tile_;
};

} // namespace velmora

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
    QVariantAnimation* cycle_;
    double phase_ = 0.0;
    // What stays the same from frame to frame, drawn once per size: the backdrop
    // without its moving dot, and the logo tile (its mark is scaled down from a large
    // image, which is far too slow to do on every frame).
    QPixmap still_;
    QPixmap tile_;
};

} // namespace velmora

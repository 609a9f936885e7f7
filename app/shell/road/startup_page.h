#pragma once

#include <QWidget>

namespace velmora {

// The start-up screen: shown by the session router after the launch animation while
// the store has not resolved the session yet. It has no controls.
class StartupPage : public QWidget {
    Q_OBJECT

public:
    explicit StartupPage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A circular progress indicator of unknown length.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(int diameter = 34, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double turn_ = 0.0;
};

} // namespace velmora

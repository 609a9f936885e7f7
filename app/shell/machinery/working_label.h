#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace velmora {

// While an action waits longer than kDelay, its button reads "Working...", so a wait on
// a slow server shows on the control that was pressed; the button's own text is back
// when this goes. A button whose screen changed its text meanwhile keeps that text, and
// one that already reads "Saving..." or the like is left as it is.
class WorkingLabel {
public:
    static constexpr int kDelayMs = 500;
    static inline const QString kText = QStringLiteral("Working...");

    // Nothing for a control that is not a button with text.
    explicit WorkingLabel(QWidget* control);
    ~WorkingLabel();
    WorkingLabel(const WorkingLabel&) = delete;
    WorkingLabel& operator=(const WorkingLabel&) = delete;

private:
    QPointer<QAbstractButton> button_;
    QString text_;
    int minimumWidth_ = 0;
    QTimer timer_;
};

} // namespace velmora

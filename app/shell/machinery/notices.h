#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace velmora {

// A widget whose property of this name is true (a bottom navigation bar) is never
// covered by the notice: while it shows, the notice stands above it.
inline constexpr char kKeepsNoticesAbove[] = "keepsNoticesAbove";

// The short floating notice of the window: one at a time at the bottom, 4 seconds, the
// newest replacing the one shown. It belongs to the window, not to a page, so it stays
// when the page that showed it is replaced. It never takes a click, and it stands clear
// of the window's controls where there is room, also of those the action that raised it
// makes while it shows (a booking's new "Cancel").
class NoticeHost : public QWidget {
    Q_OBJECT

public:
    explicit NoticeHost(QWidget* window);

    // `avoid`, when given, is a control the notice must not cover (the one that raised
    // it): the notice then stands above it instead of at the bottom.
    void show(const QString& text, const QWidget* avoid = nullptr);
    void dismiss();
    // The text on screen; empty when no notice is shown.
    QString currentText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QLabel* label_;
    QTimer* timer_;
    // Places the notice again while it shows, as the page under it changes.
    QTimer* placer_;
    QPointer<const QWidget> avoid_;
};

// Shows `text` in the notice of the window that holds `from`, clear of the control that
// has the keyboard focus. Does nothing when `from` is not inside an application frame.
void showNotice(const QWidget* from, const QString& text);

} // namespace velmora

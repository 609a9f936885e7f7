#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace velmora {

// A widget whose property of this name is true (a bottom navigation bar) is never
// covered by the notice: while it shows, the notice stands above it.
inline constexpr char kKeepsNoticesAbove[] = "keepsNoticesAbove";

// The short floating notice of the window: one at a time at the bottom, 4 seconds, the
// newest replacing the one shown. It belongs to the window, not to a page, so it stays
// when the page that showed it is replaced. It never takes a click, and it never hides
// a control for good: while it shows, every page that scrolls under it has room below
// its last control to scroll anything clear of it (a booking's new "Cancel"), and the
// control that raised it or that the keys reach is scrolled out from under it. An open
// dialog's card leaves the notice's band free, so it covers none of the dialog.
//
// Nothing it moves moves while a mouse button is held: a control pressed under the
// notice stays under the pointer until the release, which then lands on it.
class NoticeHost : public QWidget {
    Q_OBJECT

public:
    explicit NoticeHost(QWidget* window);

    // `keep`, when given, is a control to keep in sight (the one that raised the notice):
    // when the notice would cover it, its page scrolls it clear.
    void show(const QString& text, const QWidget* keep = nullptr);
    void dismiss();
    // The text on screen; empty when no notice is shown.
    QString currentText() const;
    // The height at the bottom of the window that an open dialog's card leaves free: the
    // notice on show, or one line of notice, and the gaps around it.
    int dialogClearance() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    // Where the notice's band ends: the bottom of the window, or the top of a bar that
    // keeps notices above it.
    int bottomEdge() const;
    void makeRoom(const QRect& placed);
    void giveRoomBack();
    void keepInSight(const QWidget* control);
    void placeDialogsAgain();
    // Runs `work` now, or once the mouse button held down is released.
    void afterRelease(std::function<void()> work);

    // Room added below the content of a scrolling page, and its own margins before.
    struct Room {
        QPointer<QWidget> content;
        QMargins own;
        int added;
    };

    QLabel* label_;
    // The sentence shown, without the break chances the label holds.
    QString text_;
    QTimer* timer_;
    // Places the notice again while it shows, as the page under it changes.
    QTimer* placer_;
    QList<Room> room_;
    bool pointerHeld_ = false;
    QList<std::function<void()>> released_;
};

// Shows `text` in the notice of the window that holds `from`, keeping the control that
// has the keyboard focus in sight. Does nothing when `from` is not inside an
// application frame.
void showNotice(const QWidget* from, const QString& text);

} // namespace velmora

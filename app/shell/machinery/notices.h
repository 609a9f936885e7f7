#pragma once

#include <QList>
#include <QMargins>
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
// when the page that showed it is replaced. It never takes a click, and it never hides
// a control for good: while it shows, every page that scrolls under it has room below
// its last control to scroll anything clear of it (a booking's new "Cancel"), and the
// control that raised it or that Tab reaches is scrolled out from under it.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void makeRoom(const QRect& placed);
    void giveRoomBack();
    void keepInSight(const QWidget* control);

    // Room added below the content of a scrolling page, and its own margins before.
    struct Room {
        QPointer<QWidget> content;
        QMargins own;
        int added;
    };

    QLabel* label_;
    QTimer* timer_;
    // Places the notice again while it shows, as the page under it changes.
    QTimer* placer_;
    QList<Room> room_;
};

// Shows `text` in the notice of the window that holds `from`, keeping the control that
// has the keyboard focus in sight. Does nothing when `from` is not inside an
// application frame.
void showNotice(const QWidget* from, const QString& text);

} // namespace velmora

#pragma once

// A layout that feeds back into itself: a widget that sets sizes from its own width
// (or from a width its own sizes decide) is resized again by what it set, and again,
// until the stack runs out or the loop never falls quiet. Seen from outside, one widget
// changes width again and again for one change of the window. These helpers count the
// changes of width; a page that grows taller as its rows arrive is no fault.

#include "tests/support/await.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <QWidget>

#include <utility>

#include <gtest/gtest.h>

namespace velmora::test {

// Window sizes from a small laptop window to a 4K screen.
inline const QList<QSize>& largeSweepSizes()
{
    static const QList<QSize> sizes { QSize(600, 500), QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440),
        QSize(3840, 2160) };
    return sizes;
}

// Counts the changes of width of each widget inside `window` while it lives.
class ResizeCounter : public QObject {
public:
    explicit ResizeCounter(QWidget* window)
        : window_(window)
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~ResizeCounter() override { QApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched->isWidgetType() && window_) {
            const auto* resize = static_cast<const QResizeEvent*>(event);
            if (resize->oldSize().width() == resize->size().width())
                return false;
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == window_ || window_->isAncestorOf(widget)) {
                Count& count = counts_[widget];
                if (count.resizes++ == 0) {
                    count.who = QString::fromLatin1(widget->metaObject()->className());
                    if (!widget->objectName().isEmpty())
                        count.who += u'#' + widget->objectName();
                }
            }
        }
        return false;
    }

    // The most changes of width one widget took, and which widget that was.
    std::pair<int, QString> busiest() const
    {
        std::pair<int, QString> most { 0, QString() };
        for (const Count& count : counts_)
            if (count.resizes > most.first)
                most = { count.resizes, count.who };
        return most;
    }

private:
    struct Count {
        int resizes = 0;
        QString who;
    };
    QPointer<QWidget> window_;
    QHash<const QWidget*, Count> counts_;
};

// A layout pass changes a widget's width a few times at most (a scroll bar that comes
// or goes narrows a column once more; a workspace that crosses its narrow breakpoint
// builds its tabs anew and sizes them a few times more); a layout that feeds back
// changes it hundreds of times, or without end.
inline constexpr int kMostWidthChangesPerChange = 12;

// Runs `change` (a resize of the window, a press of a tab), lets the work under way
// settle, and expects the window to have fallen quiet with no widget's width changed
// more often than a layout pass changes it.
template <typename Change> void expectLaysOutOnce(QWidget* window, const QString& place, Change change)
{
    ResizeCounter counter(window);
    change();
    EXPECT_TRUE(settle()) << place.toStdString() << ": the layout never fell quiet";
    const auto [most, who] = counter.busiest();
    EXPECT_LE(most, kMostWidthChangesPerChange)
        << place.toStdString() << ": " << who.toStdString() << " changed its width " << most << " times";
}

} // namespace velmora::test

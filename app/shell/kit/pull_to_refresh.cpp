/*
 * Watches a scroll area's viewport for a pull beyond its top: positive wheel turns added up while
 * the area is scrolled to the top, or a left-button drag starting there, each reaching
 * kPullDistance. Either pull calls start(), which runs the action at most once at a time and shows
 * a 3 px busy bar across the top of the area. start() needs a VelmoraScope around the area and
 * detaches run() into its store. When the action ends, run() clears running_, hides the bar and
 * emits finished() if the object still exists, then passes any failure on.
 */
#include "app/shell/kit/pull_to_refresh.h"

#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"

#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <exception>

namespace velmora {

PullToRefresh::PullToRefresh(QScrollArea* area, std::function<QCoro::Task<>()> action, QString source)
    : QObject(area)
    , area_(area)
    , action_(std::move(action))
    , source_(std::move(source))
    , bar_(new QProgressBar(area))
{
    bar_->setObjectName(QStringLiteral("pullToRefreshBar"));
    // A range of 0 to 0 makes the progress bar an indeterminate busy indicator.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(3);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: #E6F0EE; border: none; } "
                                       "QProgressBar::chunk { background: #0C4A4E; }"));
    bar_->hide();
    area->viewport()->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    // An area that is gone never counts as being at the top.
    return area_ && area_->verticalScrollBar()->value() == area_->verticalScrollBar()->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int down = wheel->angleDelta().y() + wheel->pixelDelta().y();
        if (down > 0 && atTop())
            pull(down);
        else
            pulled_ = 0;
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag is armed only by a left press made at the top; the start position is recorded
        // on every press.
        dragging_ = mouse->button() == Qt::LeftButton && atTop();
        dragStartY_ = int(mouse->position().y());
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragging_ && int(mouse->position().y()) - dragStartY_ >= kPullDistance) {
            // The drag is disarmed first, so one drag starts one refresh.
            dragging_ = false;
            start();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        dragging_ = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PullToRefresh::pull(int distance)
{
    pulled_ += distance;
    if (pulled_ >= kPullDistance) {
        // The count restarts for the next pull.
        pulled_ = 0;
        start();
    }
}

void PullToRefresh::start()
{
    // A pull while a refresh is running is ignored.
    if (running_ || !area_)
        return;
    VelmoraScope* scope = VelmoraScope::find(area_);
    // With no scope nothing starts and running_ stays false, so a later pull can try again.
    if (!scope)
        return;
    running_ = true;
    // The bar takes the area's width when the refresh starts and does not follow later resizes.
    bar_->setGeometry(0, 0, area_->width(), 3);
    bar_->raise();
    bar_->show();
    scope->store().detach(run(), source_);
}

QCoro::Task<> PullToRefresh::run()
{
    QPointer<PullToRefresh> self(this);
    // The action outlives a closed list; its end only touches a list still there.
    QCoro::Task<> task = action_();
    // The failure is held so that the bar is hidden and finished() emitted even when the action
    // throws, and only then rethrown to the store.
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        running_ = false;
        bar_->hide();
        emit finished();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velmora

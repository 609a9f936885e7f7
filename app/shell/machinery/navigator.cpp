#include "app/shell/machinery/navigator.h"

#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QKeyEvent>
#include <QStackedLayout>

#include <stdexcept>

namespace velmora {

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
    , stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("navigator"));
    stack_->setContentsMargins(0, 0, 0, 0);
}

Navigator* Navigator::find(const QWidget* caller)
{
    for (const QWidget* w = caller; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w)))
            return navigator;
    }
    return nullptr;
}

Navigator& Navigator::of(const QWidget* caller)
{
    Navigator* navigator = find(caller);
    if (!navigator)
        throw std::logic_error("no Navigator above this widget");
    return *navigator;
}

int Navigator::depth() const
{
    return stack_->count();
}

QWidget* Navigator::top() const
{
    return depth() ? stack_->widget(depth() - 1) : nullptr;
}

QWidget* Navigator::page(int index) const
{
    return stack_->widget(index);
}

void Navigator::push(QWidget* page)
{
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    enter(page);
    emit pagesChanged();
}

bool Navigator::pop()
{
    if (!canPop())
        return false;
    QWidget* leaving = top();
    stack_->setCurrentIndex(depth() - 2);
    close(leaving);
    emit pagesChanged();
    return true;
}

void Navigator::keyPressEvent(QKeyEvent* event)
{
    // Escape and Alt+Left reach here from any control of a page that does not use them
    // itself; dialogs sit above the navigator and keep their own Escape.
    const bool back = event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)
        || event->matches(QKeySequence::Back);
    QWidget* page = top();
    if (back && canPop() && page && !page->property(kHoldsBackProperty).toBool()) {
        event->accept();
        pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Navigator::replaceAll(QWidget* page)
{
    while (depth() > 0)
        close(top());
    push(page);
    emit stackReplaced();
}

void Navigator::enter(QWidget* page)
{
    if (!dynamic_cast<StoreView*>(page))
        return;
    // Populated on the next turn: the first page enters before the frame is placed in
    // its scope, and a page's constructor may still be finishing its set-up.
    QMetaObject::invokeMethod(
        page,
        [this, page] {
            if (isScreenGone(page))
                return;
            if (VelmoraScope* scope = VelmoraScope::find(this))
                scope->subscribe(page);
            dynamic_cast<StoreView*>(page)->refresh();
        },
        Qt::QueuedConnection);
}

void Navigator::close(QWidget* page)
{
    markClosed(page);
    stack_->removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace velmora

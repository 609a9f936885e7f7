#pragma once

#include <QWidget>

class QStackedLayout;

namespace velmora {

// The one in-window navigation stack. The top page is shown; pages below keep their
// state until they are popped. A page taken off the stack is closed at once and
// deleted later. A page that is a StoreView is subscribed to the store and refreshed
// on the turn after it enters the stack.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget* parent = nullptr);

    // The navigator above `caller`; throws std::logic_error when there is none.
    static Navigator& of(const QWidget* caller);
    static Navigator* find(const QWidget* caller);

    // Takes ownership of `page` and shows it on top.
    void push(QWidget* page);
    // Closes the top page; never the last one (returns false then).
    bool pop();
    // Closes every page and shows `page` alone.
    void replaceAll(QWidget* page);

    bool canPop() const { return depth() > 1; }
    int depth() const;
    QWidget* top() const;
    QWidget* page(int index) const;

signals:
    void pagesChanged();
    // Every page was closed and a new first page shown.
    void stackReplaced();

private:
    void enter(QWidget* page);
    void close(QWidget* page);

    QStackedLayout* stack_;
};

} // namespace velmora

#pragma once

#include <QWidget>

class QStackedLayout;

namespace velmora {

// The one in-window navigation stack. The top page is shown; pages below keep their
// state until they are popped. A page taken off the stack is closed at once and
// deleted later. A page that is a StoreView is subscribed to the store and refreshed
// on the turn after it enters the stack. Escape and Alt+Left close the top page when
// there is one below it.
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

    // A page that sets this property to true is not closed by Escape or Alt+Left (a
    // sign-in that is running keeps its page).
    static constexpr const char* kHoldsBackProperty = "holdsBack";

signals:
    void pagesChanged();
    // Every page was closed and a new first page shown.
    void stackReplaced();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void enter(QWidget* page);
    void close(QWidget* page);

    QStackedLayout* stack_;
};

} // namespace velmora

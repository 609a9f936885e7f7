#pragma once

#include <QFrame>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

// The card of an in-window modal dialog: an optional title, a body the caller fills,
// and a row of actions that each answer the dialog with a number. The body scrolls
// when the window is too short for the whole card; title and actions stay. A click on the
// scrim (when dismissible) or Escape answers kDismissed; Return presses the focused
// button, or from a field the first filled action.
class DialogCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int kDismissed = -1;

    explicit DialogCard(const QString& title = {}, QWidget* parent = nullptr);
    ~DialogCard() override;

    QVBoxLayout* body() const { return body_; }
    // A button in the action row (right-aligned, in call order) that answers `answer`,
    // filled or else outlined. The first filled one is the default: Return in a field of the card presses it.
    QPushButton* addAction(const QString& label, int answer, bool filled = false);
    QPushButton* defaultButton() const { return defaultButton_; }
    // The width of the body; the card adds its padding around it.
    void setContentWidth(int width);
    int contentWidth() const { return contentWidth_; }
    // The card's left and right padding; the overlay narrows it in a narrow window.
    void setSidePadding(int padding);
    int sidePadding() const { return sidePadding_; }
    // The height the card needs at `width` with `padding` to show its whole body, with
    // the body's scroll bar on show or not.
    int naturalHeight(int width, int padding, bool scrolls) const;
    // What the card adds to its body's height: its padding, the title as it wraps at
    // `titleWidth`, and the action row.
    int chromeHeight(int titleWidth) const;
    // Whether the body scrolls because the card is shorter than its natural height.
    void setBodyScrolls(bool scrolls);
    QScrollArea* bodyScroll() const { return scroll_; }
    int bodyScrollBarWidth() const;
    // Whether a click on the scrim closes the dialog (yes by default). Escape always does.
    void setScrimDismisses(bool dismisses) { scrimDismisses_ = dismisses; }
    bool scrimDismisses() const { return scrimDismisses_; }
    // The widget that takes the keyboard focus when the dialog opens.
    void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
    QWidget* initialFocus() const { return initialFocus_; }

    // Closes the dialog with `answer`; later calls do nothing.
    void finish(int answer);
    bool isFinished() const { return state_->done; }
    int answer() const { return state_->answer; }

    // Awaiting the card gives its answer once it is finished (kDismissed when the card
    // is deleted unanswered). The awaiting coroutine resumes on a later event-loop turn.
    struct State {
        int answer = kDismissed;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct Answer {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        int await_resume() const noexcept { return state->answer; }
    };
    Answer operator co_await() const { return Answer{state_}; }

signals:
    void finished(int answer);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void settle(int answer);
    void applySidePadding();

    std::shared_ptr<State> state_ = std::make_shared<State>();
    QLabel* title_;
    QVBoxLayout* titleBox_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
    QWidget* initialFocus_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    int contentWidth_ = 0;
    int sidePadding_;
    bool bodyScrolls_ = false;
    bool scrimDismisses_ = true;
};

// Opens `card` over the window that holds `from` (taking ownership) and completes with
// its answer. Throws std::logic_error when `from` is not inside an application frame.
QCoro::Task<int> openDialog(QWidget* from, DialogCard* card);

// A yes/no question; a click on the scrim, Escape or the cancel button answer no.
QCoro::Task<bool> confirmDialog(QWidget* from, QString title, QString message, QString confirmLabel,
                                QString cancelLabel = QStringLiteral("Cancel"));

// Runs a dialog whose answer the caller does not need (it acts on its own answer).
QCoro::Task<> ignoringAnswer(QCoro::Task<bool> dialog);

} // namespace velmora

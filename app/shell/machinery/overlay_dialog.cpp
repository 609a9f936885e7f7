#include "app/shell/machinery/overlay_dialog.h"

#include "app/shell/kit/focus_ring.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/shell/road/velmora_app.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

constexpr int kCardPadding = 24;
constexpr int kNarrowCardPadding = 8;
constexpr int kCardRadius = 28;
constexpr int kWindowMargin = 24;
constexpr int kDialogTitleGap = 16;
constexpr int kActionsGap = 20;
// Between the blocks a dialog puts in its body: an intro and the caption of the field
// below it never touch.
constexpr int kBodySpacing = 12;
constexpr double kBodyRingRadius = 6;
// The room kept above and below a focused field that the body scrolls into view.
constexpr int kFieldMargin = 12;

// The scrolling body of a card. Its size hints are those of its whole content, so the
// card asks for the room the body really needs and scrolls only what the window lacks.
class DialogBody : public QScrollArea {
public:
    explicit DialogBody(QWidget* content)
    {
        setObjectName(QStringLiteral("dialogBody"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        // Tab reaches the body only while it has more to show than its height, so that
        // the keys can scroll a long text; otherwise the focus would sit on it unseen.
        setFocusPolicy(Qt::NoFocus);
        FocusRing::followFocusOf(this, kBodyRingRadius);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { setFocusPolicy(maximum > 0 ? Qt::StrongFocus : Qt::NoFocus); });
        // The scroll area's own handling brings only a field's caret into view, which
        // leaves the rest of a multi-line field hidden under the action row.
        qApp->installEventFilter(this);
    }

    // Scrolls so that the whole of `field` is on show, with a little room around it; a
    // field taller than the body shows its top.
    void keepInView(QWidget* field)
    {
        QScrollBar* bar = verticalScrollBar();
        if (bar->maximum() <= 0)
            return;
        const int top = field->mapTo(widget(), QPoint()).y();
        const int bottom = top + field->height();
        const int room = viewport()->height();
        const int first = bar->value();
        const int margin = std::clamp((room - field->height()) / 2, 0, kFieldMargin);
        if (bottom - top + 2 * margin > room || top - margin < first)
            bar->setValue(top - margin);
        else if (bottom + margin > first + room)
            bar->setValue(bottom + margin - room);
    }

    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override { return QSize(widget()->minimumSizeHint().width(), 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A control the mouse pressed stays where it is until the release, or the release
        // would land beside it; one the keys or the dialog itself focus is scrolled to.
        // Queued: a boxed list inside the body scrolls its own content to the field first.
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
            if (auto* now = qobject_cast<QWidget*>(watched); now && widget()->isAncestorOf(now))
                QMetaObject::invokeMethod(
                    this,
                    [this, field = QPointer<QWidget>(now)] {
                        if (field && field->hasFocus() && widget()->isAncestorOf(field))
                            keepInView(field);
                    },
                    Qt::QueuedConnection);
        return QScrollArea::eventFilter(watched, event);
    }

    bool event(QEvent* event) override
    {
        // A change inside the content reaches the scroll area, not the card: pass it on
        // so the card is placed again at its new natural height.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::event(event);
    }
};

// The dimmed layer over the whole window that holds one dialog card in its centre.
class Scrim : public QWidget {
public:
    Scrim(QWidget* window, DialogCard* card)
        : QWidget(window)
        , card_(card)
    {
        setObjectName(QStringLiteral("dialogScrim"));
        card->setParent(this);
        window->installEventFilter(this);
        // The layer takes the focus from the page beneath when the card opens, but it is
        // no stop of Tab: the keys move only through the card's controls.
        setFocusPolicy(Qt::ClickFocus);
        setGeometry(window->rect());
    }

    DialogCard* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent*) override { placeCard(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), theme::color(theme::kScrim));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (card_->scrimDismisses() && !card_->geometry().contains(event->position().toPoint()))
            card_->finish(DialogCard::kDismissed);
    }

    // Escape reaches here from whichever widget of the card has the focus, unless that
    // widget uses the key itself.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            card_->finish(DialogCard::kDismissed);
            return;
        }
        // Return answers as a click would: a focused button is pressed; from a field of
        // the card the filled action is. Nothing is confirmed while the focus is on no
        // control of the card.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The card's own focus child: it holds even while the window is not active.
            QWidget* focus = card_->focusWidget();
            if (focus && card_->isAncestorOf(focus)) {
                event->accept();
                if (auto* button = qobject_cast<QPushButton*>(focus)) {
                    if (button->isEnabled())
                        button->click();
                } else if (QPushButton* primary = card_->defaultButton(); primary && primary->isEnabled()) {
                    primary->click();
                }
                return;
            }
        }
        QWidget::keyPressEvent(event);
    }

    bool event(QEvent* event) override
    {
        // The card asks for a new size when its content changes.
        if (event->type() == QEvent::LayoutRequest)
            placeCard();
        return QWidget::event(event);
    }

    void showEvent(QShowEvent*) override { placeCard(); }

private:
    void placeCard()
    {
        const int room = std::max(0, this->width() - 16);
        // The card stands clear of the window's notice, which shows at the bottom: below
        // it the card keeps the notice's band free rather than its own margin.
        const VelmoraApp* app = VelmoraApp::find(parentWidget());
        const int below = std::max(kWindowMargin, app ? app->notices().dialogClearance() : 0);
        const int available = std::max(0, this->height() - kWindowMargin - below);
        bool scrolls = false;
        int padding = card_->sidePadding();
        int width = widthFor(room, scrolls, padding);
        int natural = card_->naturalHeight(width, padding, scrolls);
        if (natural > available) {
            scrolls = true;
            width = widthFor(room, scrolls, padding);
            natural = card_->naturalHeight(width, padding, scrolls);
        }
        // Applied once, after the sums: each change lays the card out again.
        card_->setSidePadding(padding);
        card_->setBodyScrolls(scrolls);
        const int height = std::min(natural, available);
        const int top = std::min((this->height() - height) / 2, this->height() - below - height);
        card_->setGeometry((this->width() - width) / 2, std::max(0, top), width, height);
    }

    // The card's width and side padding for a body that scrolls or not. A scrolling
    // body's bar takes the right padding's place, and the card widens by whatever of the
    // bar the padding cannot hold, so the content keeps its width.
    int widthFor(int room, bool scrolls, int& padding) const
    {
        const int bar = scrolls ? card_->bodyScrollBarWidth() : 0;
        if (card_->contentWidth() <= 0)
            return std::min(card_->sizeHint().width() + std::max(0, bar - padding), room);
        // In a narrow window the card's side padding gives way before its content, so
        // fields laid out for the content width are never cut at the card's edge.
        padding = std::clamp((room - card_->contentWidth() - bar) / 2, kNarrowCardPadding, kCardPadding);
        return std::min(card_->contentWidth() + 2 * padding + std::max(0, bar - padding), room);
    }

    DialogCard* card_;
};

} // namespace

DialogCard::DialogCard(const QString& title, QWidget* parent)
    : QFrame(parent)
    // Made inside the card: a label shown before it has a parent would open as a window
    // of its own and take the activation, and with it the focus, from the window.
    , title_(theme::label(title, theme::TextRole::TitleLarge, this))
    , titleBox_(new QVBoxLayout)
    , scroll_(nullptr)
    , content_(new ScrollContent)
    , body_(new QVBoxLayout(content_))
    , actions_(new QHBoxLayout)
    , sidePadding_(kCardPadding)
{
    setObjectName(QStringLiteral("dialogCard"));
    auto* layout = new QVBoxLayout(this);
    // The side padding sits inside the title, body and action rows, so that the body's
    // scroll bar runs in the card's margin rather than over its fields.
    layout->setContentsMargins(0, kCardPadding, 0, kCardPadding - 4);
    layout->setSpacing(0);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setVisible(!title.isEmpty());
    titleBox_->setSpacing(0);
    titleBox_->addWidget(title_);
    if (!title.isEmpty())
        titleBox_->addSpacing(kDialogTitleGap);
    layout->addLayout(titleBox_);
    content_->setObjectName(QStringLiteral("dialogContent"));
    body_->setSpacing(kBodySpacing);
    scroll_ = new DialogBody(content_);
    layout->addWidget(scroll_, 1);
    layout->addSpacing(kActionsGap);
    actions_->setSpacing(8);
    actions_->addStretch(1);
    layout->addLayout(actions_);
    applySidePadding();
}

DialogCard::~DialogCard()
{
    settle(kDismissed);
}

QPushButton* DialogCard::addAction(const QString& label, int answer, bool filled)
{
    QPushButton* button = filled ? theme::filledButton(label, this) : theme::outlinedButton(label, this);
    connect(button, &QPushButton::clicked, this, [this, answer] { finish(answer); });
    if (filled && !defaultButton_)
        defaultButton_ = button;
    actions_->addWidget(button);
    return button;
}

void DialogCard::setSidePadding(int padding)
{
    if (sidePadding_ == padding)
        return;
    sidePadding_ = padding;
    applySidePadding();
}

void DialogCard::setBodyScrolls(bool scrolls)
{
    if (bodyScrolls_ == scrolls)
        return;
    bodyScrolls_ = scrolls;
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    applySidePadding();
    // The field the dialog opened on stays in view once the body starts to scroll.
    if (scrolls)
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* focus = focusWidget() ? focusWidget() : initialFocus_;
                if (focus && content_->isAncestorOf(focus))
                    static_cast<DialogBody*>(scroll_)->keepInView(focus);
            },
            Qt::QueuedConnection);
}

int DialogCard::bodyScrollBarWidth() const
{
    return scroll_->verticalScrollBar()->sizeHint().width();
}

void DialogCard::applySidePadding()
{
    titleBox_->setContentsMargins(sidePadding_, 0, sidePadding_, 0);
    actions_->setContentsMargins(sidePadding_, 0, sidePadding_, 0);
    // While the body scrolls, its bar takes the place of the right padding.
    const int bar = bodyScrolls_ ? bodyScrollBarWidth() : 0;
    body_->setContentsMargins(sidePadding_, 0, std::max(0, sidePadding_ - bar), 0);
}

int DialogCard::chromeHeight(int titleWidth) const
{
    const QMargins margins = layout()->contentsMargins();
    int height = margins.top() + margins.bottom() + kActionsGap + actions_->sizeHint().height();
    if (!title_->isHidden())
        height += title_->heightForWidth(std::max(0, titleWidth)) + kDialogTitleGap;
    return height;
}

int DialogCard::naturalHeight(int width, int padding, bool scrolls) const
{
    int height = chromeHeight(width - 2 * padding);
    // The body's own width: the card less its left padding and its right padding or the
    // scroll bar, whichever is wider.
    const int bar = scrolls ? bodyScrollBarWidth() : 0;
    const int inner = std::max(0, width - padding - std::max(padding, bar));
    const QMargins around = body_->contentsMargins();
    height += content_->hasHeightForWidth() ? content_->heightForWidth(inner + around.left() + around.right())
                                            : content_->sizeHint().height();
    return height;
}

bool DialogCard::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    // The overlay places the card again whenever the card's content asks for new room.
    if (event->type() == QEvent::LayoutRequest && parentWidget())
        QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
    return handled;
}

void DialogCard::setContentWidth(int width)
{
    contentWidth_ = width;
    updateGeometry();
}

void DialogCard::finish(int answer)
{
    if (state_->done)
        return;
    settle(answer);
    emit finished(answer);
}

void DialogCard::settle(int answer)
{
    if (state_->done)
        return;
    state_->done = true;
    state_->answer = answer;
    markClosed(this);
    if (auto waiter = std::exchange(state_->waiter, {}))
        QMetaObject::invokeMethod(
            qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void DialogCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

QCoro::Task<int> openDialog(QWidget* from, DialogCard* card)
{
    VelmoraApp* app = VelmoraApp::find(from);
    if (!app) {
        delete card;
        throw std::logic_error("a dialog needs an application frame above the widget that opens it");
    }
    auto* scrim = new Scrim(app, card);
    QObject::connect(card, &DialogCard::finished, scrim, [app, scrim] { app->closeOverlay(scrim); });
    app->showOverlay(scrim);
    if (QWidget* focus = card->initialFocus())
        focus->setFocus(Qt::OtherFocusReason);
    else
        scrim->setFocus(Qt::OtherFocusReason);
    co_return co_await *card;
}

QCoro::Task<bool> confirmDialog(
    QWidget* from, QString title, QString message, QString confirmLabel, QString cancelLabel)
{
    enum { Cancel = 0, Confirm = 1 };
    auto* card = new DialogCard(title);
    auto* text = theme::label(message, theme::TextRole::BodyMedium);
    card->body()->addWidget(text);
    card->addAction(cancelLabel, Cancel);
    card->addAction(confirmLabel, Confirm, true);
    const int answer = co_await openDialog(from, card);
    co_return answer == Confirm;
}

QCoro::Task<> ignoringAnswer(QCoro::Task<bool> dialog)
{
    co_await std::move(dialog);
}

} // namespace velmora

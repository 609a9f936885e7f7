#include "app/shell/machinery/overlay_dialog.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/road/velmora_app.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

constexpr int kCardPadding = 24;
constexpr int kNarrowCardPadding = 8;
constexpr int kCardRadius = 28;
constexpr int kWindowMargin = 24;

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
        setFocusPolicy(Qt::StrongFocus);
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
        int width = 0;
        if (card_->contentWidth() > 0) {
            // In a narrow window the card's side padding gives way before its content, so
            // fields laid out for the content width are never cut at the card's edge.
            const int padding = std::clamp((room - card_->contentWidth()) / 2, kNarrowCardPadding, kCardPadding);
            card_->setSidePadding(padding);
            width = std::min(card_->contentWidth() + 2 * padding, room);
        } else {
            width = std::min(card_->sizeHint().width(), room);
        }
        const int natural = card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
        const int height = std::min(natural, std::max(0, this->height() - 2 * kWindowMargin));
        card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }

    DialogCard* card_;
};

} // namespace

DialogCard::DialogCard(const QString& title, QWidget* parent)
    : QFrame(parent)
    , title_(theme::label(title, theme::TextRole::TitleLarge))
    , body_(new QVBoxLayout)
    , actions_(new QHBoxLayout)
{
    setObjectName(QStringLiteral("dialogCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding - 4);
    layout->setSpacing(0);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setVisible(!title.isEmpty());
    layout->addWidget(title_);
    if (!title.isEmpty())
        layout->addSpacing(16);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    layout->addLayout(body_, 1);
    layout->addSpacing(20);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(8);
    actions_->addStretch(1);
    layout->addLayout(actions_);
}

DialogCard::~DialogCard()
{
    settle(kDismissed);
}

QPushButton* DialogCard::addAction(const QString& label, int answer, bool filled)
{
    QPushButton* button = filled ? theme::filledButton(label, this) : theme::textButton(label, this);
    connect(button, &QPushButton::clicked, this, [this, answer] { finish(answer); });
    if (filled && !defaultButton_)
        defaultButton_ = button;
    actions_->addWidget(button);
    return button;
}

void DialogCard::setSidePadding(int padding)
{
    QMargins margins = layout()->contentsMargins();
    if (margins.left() == padding)
        return;
    margins.setLeft(padding);
    margins.setRight(padding);
    layout()->setContentsMargins(margins);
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

} // namespace velmora

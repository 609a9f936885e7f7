/*
 * Lays out the frame shared by the authentication pages inside a ScreenPage scroll column. A back
 * button and a card are stacked in a frame capped at 760 wide, with stretches on both sides to
 * centre it. Three small painted widgets give the look: a card with a soft stepped shadow, a
 * rounded pill label and a short gradient bar. The caller's content goes last in the card, and the
 * card itself is handed to RevealOnEntry, which is what the frame column holds.
 */
#include "app/shell/road/auth_shell.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/reveal_on_entry.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kRoadCardMaxWidth = 760;

class RoadCard : public QWidget {
public:
    RoadCard() { setObjectName(QStringLiteral("authCard")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres. The 4 extra pixels at the
        // bottom leave room below the card for its shadow; the lowest layer, moved down 3.9, still
        // fits inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -4.5);
        for (int i = 1; i <= 3; ++i) {
            p.setPen(Qt::NoPen);
            // Alpha falls 9, 6, 3 as i goes from 1 to 3, and each layer sits a further 1.3 pixels
            // down. The lowest layers are therefore the faintest.
            p.setBrush(QColor(12, 74, 78, 12 - 3 * i));
            p.drawRoundedRect(card.translated(0, i * 1.3), 30, 30);
        }
        p.setPen(QPen(theme::color(theme::kBorder), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, 30, 30);
    }
};

class Pill : public QLabel {
public:
    Pill(const QString& text, QColor fill, QColor border)
        : QLabel(text)
        , fill_(fill)
        , border_(border)
    {
        setAlignment(Qt::AlignCenter);
        setContentsMargins(14, 6, 14, 6);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 1));
        p.setBrush(fill_);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A corner radius of half the height makes both ends full semicircles, whatever the text
        // length.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The painter must end before the base class opens its own painter on the same widget. The
        // base class then draws the text over this fill.
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill_, border_;
};

// The short gradient bar under the title.
class RoadAccentBar : public QWidget {
public:
    RoadAccentBar() { setFixedSize(72, 5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, theme::color(theme::kSeed));
        g.setColorAt(1, theme::color(theme::kGold));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 2.5, 2.5);
    }
};

} // namespace

AuthShell::AuthShell(const QString& title, QWidget* content, QWidget* parent)
    : ScreenPage(QString(), parent)
{
    setObjectName(QStringLiteral("authShell"));
    QVBoxLayout* column = scrollColumn();

    auto* frame = new QWidget;
    frame->setMaximumWidth(kRoadCardMaxWidth);
    auto* frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(0, 0, 0, 0);
    frameColumn->setSpacing(16);

    back_ = theme::textButton(QStringLiteral("Back to Velmora App"));
    back_->setObjectName(QStringLiteral("backToApp"));
    back_->setIcon(makeIcon(Icon::ArrowBack, theme::color(theme::kSeed)));
    back_->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,210); border: 1px solid #D4E6E2; "
                                        "border-radius: 18px; padding: 8px 16px; }"
                                        "QPushButton:focus { border: 2px solid #0C4A4E; padding: 7px 15px; }"));
    // Closes this page when there is one below; the last page stays.
    connect(back_, &QPushButton::clicked, this, [this] { Navigator::of(this).pop(); });
    frameColumn->addWidget(back_, 0, Qt::AlignLeft);

    auto* card = new RoadCard;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(28, 28, 28, 32);
    cardColumn->setSpacing(14);
    auto* secure = new Pill(
        QStringLiteral("Secure access"), theme::color(theme::kNavigationIndicator), theme::color(theme::kOutlineTeal));
    theme::styleLabel(secure, theme::TextRole::LabelLarge, theme::color(theme::kSeed), QFont::Bold);
    cardColumn->addWidget(secure, 0, Qt::AlignHCenter);
    auto* heading = theme::label(title, theme::TextRole::HeadlineMedium);
    heading->setObjectName(QStringLiteral("authTitle"));
    theme::styleLabel(heading, theme::TextRole::HeadlineMedium, {}, QFont::Black);
    heading->setAlignment(Qt::AlignHCenter);
    cardColumn->addWidget(heading);
    cardColumn->addWidget(new RoadAccentBar, 0, Qt::AlignHCenter);
    cardColumn->addSpacing(6);
    cardColumn->addWidget(content);
    // The card goes into the frame column only through RevealOnEntry, so the wrapper, not the
    // card, takes the card's place in the layout.
    reveal_ = new RevealOnEntry(card, QPointF(0, 0.03));
    frameColumn->addWidget(reveal_);

    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // Weight 1000 against 1 on each side makes the frame take nearly all spare width until it
    // reaches its 760 maximum. Only after that do the stretches grow and centre it.
    centred->addWidget(frame, 1000);
    centred->addStretch(1);
    column->addLayout(centred);
}

} // namespace velmora

/*
 * Builds a labelled form field from a QLabel, a QLineEdit with a leading icon and a hidden error
 * label beneath them. A password field puts the edit in a row with an eye button. The button and
 * setTextHidden keep the echo mode, the icon and the accessible name in step, and the echo mode is
 * the only record of whether the text is hidden. setError sets the error label's text and
 * visibility, and error() reads the text back, or nothing while the label is hidden.
 */
#include "app/shell/road/auth_form_field.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/form_errors.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The eye of the show/hide button; crossed out while the text is hidden.
QIcon eyeIcon(bool crossed)
{
    // A 40-pixel pixmap at ratio 2 gives a 20-unit logical canvas, which matches the toggle's
    // 20x20 icon size. The path coordinates below are in those logical units.
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kMutedInk), 1.6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath eye;
    // Two quadratic curves, from (2,10) to (18,10) and back again, trace the upper and lower lids.
    eye.moveTo(2, 10);
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    p.drawPath(eye);
    p.drawEllipse(QPointF(10, 10), 2.6, 2.6);
    if (crossed)
        p.drawLine(QPointF(3.5, 16.5), QPointF(16.5, 3.5));
    return QIcon(pixmap);
}

} // namespace

AuthFormField::AuthFormField(const QString& label, Icon icon, bool password, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new QLabel(label, this);
    label_->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(label_);

    edit_ = new QLineEdit(this);
    edit_->setAccessibleName(label);
    edit_->addAction(makeIcon(icon, theme::color(theme::kFieldLabel)), QLineEdit::LeadingPosition);
    label_->setBuddy(edit_);
    if (password) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(edit_, 1);
        toggle_ = new QToolButton(this);
        toggle_->setObjectName(QStringLiteral("passwordVisibility"));
        toggle_->setAutoRaise(true);
        toggle_->setCursor(Qt::PointingHandCursor);
        toggle_->setIconSize(QSize(20, 20));
        // The button flips whatever the edit currently shows, so it stays correct after
        // setTextHidden is called from outside.
        connect(toggle_, &QToolButton::clicked, this, [this] { setTextHidden(!textHidden()); });
        row->addWidget(toggle_);
        column->addLayout(row);
        // Password fields start hidden. This call also gives the toggle its first icon and
        // accessible name.
        setTextHidden(true);
    } else {
        column->addWidget(edit_);
    }

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("fieldError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 12px;"));
    error_->hide();
    bringIntoViewWhenShown(error_);
    column->addWidget(error_);
    // The message is about what was typed before: typing again takes it away.
    connect(edit_, &QLineEdit::textEdited, this, [this] { setError(QString()); });
}

QString AuthFormField::text() const
{
    return edit_->text();
}

void AuthFormField::setText(const QString& text)
{
    edit_->setText(text);
}

void AuthFormField::setError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

QString AuthFormField::error() const
{
    // isHidden goes by the label's own hidden flag, not by whether the page is on screen. A field
    // on a page not yet shown still reports its message.
    return error_->isHidden() ? QString() : error_->text();
}

bool AuthFormField::textHidden() const
{
    // The echo mode is the only source of the hidden state. A field built without the password
    // flag stays Normal and so reads false.
    return edit_->echoMode() == QLineEdit::Password;
}

void AuthFormField::setTextHidden(bool hidden)
{
    edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (toggle_) {
        toggle_->setIcon(eyeIcon(hidden));
        nameIconButton(toggle_, hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    }
}

} // namespace velmora

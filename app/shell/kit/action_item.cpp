/*
 * Builds the note box from two themed labels stacked in a padded column, and paints its own
 * rounded fill behind them. The title and body are read from and written to the labels, so the
 * widget keeps no copy of either text.
 */
#include "app/shell/kit/action_item.h"

#include "app/shell/kit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {
constexpr int kItemPadding = 16;
constexpr int kItemRadius = 18;
} // namespace

ActionItem::ActionItem(const QString& title, const QString& body, QColor background, QWidget* parent)
    : QWidget(parent)
    , title_(theme::label(title, theme::TextRole::TitleSmall))
    , body_(theme::label(body, theme::TextRole::BodyMedium))
    , background_(background)
{
    setObjectName(QStringLiteral("actionItem"));
    title_->setObjectName(QStringLiteral("actionItemTitle"));
    body_->setObjectName(QStringLiteral("actionItemBody"));
    // The title is styled again with bold weight on top of the role it was created with.
    theme::styleLabel(title_, theme::TextRole::TitleSmall, {}, QFont::Bold);
    // Expanding across so the box takes its parent's width; its height follows the labels.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kItemPadding, kItemPadding, kItemPadding, kItemPadding);
    column->setSpacing(6);
    column->addWidget(title_);
    column->addWidget(body_);
}

QString ActionItem::title() const
{
    return title_->text();
}

QString ActionItem::body() const
{
    return body_->text();
}

void ActionItem::setContent(const QString& title, const QString& body)
{
    // Each label is set only when its text differs, so repeating the same content leaves the
    // labels untouched.
    if (title_->text() != title)
        title_->setText(title);
    if (body_->text() != body)
        body_->setText(body);
}

void ActionItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    // The fill covers the widget's whole rectangle with no outline.
    p.drawRoundedRect(QRectF(rect()), kItemRadius, kItemRadius);
}

} // namespace velmora

/*
 * Draws a label's text itself so that it can end in an ellipsis, and shows the whole text as a
 * tool tip while it is cut. answerCutTextTip is shared with other controls that cut their text.
 */
#include "app/shell/kit/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace velmora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("Mm\u2026"));
    // The least width holds "Mm" and an ellipsis, plus the contents margins and margin() on both
    // sides.
    return QSize(few + margins.left() + margins.right() + 2 * margin(), QLabel::minimumSizeHint().height());
}

QRect ElidedLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > textRect().width();
}

bool answerCutTextTip(QWidget* control, QEvent* event, bool cut, const QString& text)
{
    // A control with a tool tip of its own gets false here, so its normal event handling shows
    // that tip.
    if (event->type() != QEvent::ToolTip || !control->toolTip().isEmpty())
        return false;
    if (cut)
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, control);
    else
        QToolTip::hideText();
    return true;
}

bool ElidedLabel::event(QEvent* event)
{
    return (event->type() == QEvent::ToolTip && answerCutTextTip(this, event, isElided(), text()))
        || QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The frame and the style sheet's box are drawn as for any label; the text is drawn
    // here so that it can end in an ellipsis.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect rect = textRect();
    // elidedText returns the whole text when it fits the rect, so an uncut label shows its text
    // unchanged.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, rect.width());
    style()->drawItemText(&painter, rect, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
        isEnabled(), shown, foregroundRole());
}

} // namespace velmora

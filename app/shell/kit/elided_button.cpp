#include "app/shell/kit/elided_button.h"

#include "app/shell/kit/elided_label.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace velmora {

ElidedButton::ElidedButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    // A push button holds its size hint as its least width; this one may be narrower.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

int ElidedButton::labelRoom() const
{
    // What the style adds around the label (padding, icon, frame) stays; the label gets
    // the rest.
    const int chrome = sizeHint().width() - fontMetrics().horizontalAdvance(text());
    return std::max(0, width() - chrome);
}

QSize ElidedButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    const int chrome = hint.width() - fontMetrics().horizontalAdvance(text());
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("Mm\u2026"));
    return { std::min(hint.width(), chrome + few), QPushButton::minimumSizeHint().height() };
}

bool ElidedButton::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > labelRoom();
}

bool ElidedButton::event(QEvent* event)
{
    return (event->type() == QEvent::ToolTip && answerCutTextTip(this, event, isElided(), text()))
        || QPushButton::event(event);
}

void ElidedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Elided only when cut: the label's measured width is rounded to whole pixels, and a
    // button just as wide would otherwise lose its last letters to an ellipsis.
    if (isElided())
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, labelRoom());
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace velmora

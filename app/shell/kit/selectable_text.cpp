#include "app/shell/kit/selectable_text.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace velmora {

SelectableText::SelectableText(const QString& text, const QFont& font, const QColor& ink, QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Text, ink);
    setPalette(p);
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableText::setHangingIndent(int indent)
{
    const QFontMetrics metrics(font());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
            ++spaces;
        const int hang = metrics.horizontalAdvance(QString(spaces, QLatin1Char(' '))) + indent;
        QTextBlockFormat format = block.blockFormat();
        format.setLeftMargin(hang);
        format.setTextIndent(-hang);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    return int(std::ceil(copy->size().height())) + 2;
}

QSize SelectableText::sizeHint() const
{
    const int width = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 320;
    return { width, heightForWidth(width) };
}

QSize SelectableText::minimumSizeHint() const
{
    return { 80, heightForWidth(width()) };
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    if (height() != wanted) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

} // namespace velmora

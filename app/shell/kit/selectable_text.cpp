/*
 * Configures a read-only QTextEdit as a block of selectable, wrapping text whose height follows
 * its width. allowBreakAfter() can insert shown-only zero-width breaks. text(), copies and the two
 * offset conversions strip or count those breaks, so callers see the text as written.
 * heightForWidth() lays out a clone of the document at the width it is asked for. resizeEvent()
 * fixes the height to that result, and both size hints are built from it.
 */
#include "app/shell/kit/selectable_text.h"

#include <QFontMetrics>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

// A break opportunity that takes no room and is no character of the text.
constexpr char16_t kZeroWidthBreak = 0x200B;

QString withoutShownBreaks(QString text)
{
    // The string arrives by value, so remove() changes only this copy and the caller's string
    // stays as it was.
    return text.remove(QChar(kZeroWidthBreak));
}

} // namespace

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
    // A fixed vertical policy with height-for-width makes layouts ask heightForWidth() instead of
    // stretching the height.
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
        // Only leading spaces are counted, not tabs: a line "  key" with indent 10 hangs by the
        // advance of two spaces plus 10.
        while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
            ++spaces;
        const int hang = metrics.horizontalAdvance(QString(spaces, QLatin1Char(' '))) + indent;
        QTextBlockFormat format = block.blockFormat();
        // The left margin and an equal negative first-line indent cancel on the first line, so
        // only wrapped lines sit hang pixels further in.
        format.setLeftMargin(hang);
        format.setTextIndent(-hang);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    updateGeometry();
}

void SelectableText::allowBreakAfter(QChar mark)
{
    const QString marked = QString(mark) + QChar(kZeroWidthBreak);
    // The block formats (a hanging indent) belong to the lines, which stay as they were.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        // Old breaks are stripped before new ones are added, so a second call with the same mark
        // still leaves one break after each mark. A line that comes out unchanged is skipped.
        const QString brokenLine = withoutShownBreaks(line).replace(mark, marked);
        if (brokenLine == line)
            continue;
        cursor.setPosition(block.position());
        // Only the block's characters are selected, not its separator, so insertText replaces the
        // text and keeps the block and its format.
        cursor.setPosition(block.position() + int(line.size()), QTextCursor::KeepAnchor);
        cursor.insertText(brokenLine);
    }
    cursor.endEditBlock();
    updateGeometry();
}

QString SelectableText::text() const
{
    return withoutShownBreaks(toPlainText());
}

int SelectableText::writtenOffset(int documentPosition) const
{
    const QString shown = toPlainText();
    const int end = std::clamp(documentPosition, 0, int(shown.size()));
    // Subtracts the breaks that come before the clamped position: with one break after a comma in
    // "a,b", document position 3 (the b) is written offset 2.
    return end - int(QStringView(shown).first(end).count(QChar(kZeroWidthBreak)));
}

int SelectableText::documentPosition(int writtenOffset) const
{
    const QString shown = toPlainText();
    int written = 0;
    // Counts written characters and skips breaks. An offset that is negative or past the end never
    // matches, so it returns the document length.
    for (int position = 0; position < shown.size(); ++position) {
        if (shown.at(position) == QChar(kZeroWidthBreak))
            continue;
        if (written == writtenOffset)
            return position;
        ++written;
    }
    return int(shown.size());
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    // Copying and dragging go through here, so the clipboard gets the selection without the shown
    // breaks.
    data->setText(withoutShownBreaks(textCursor().selection().toPlainText()));
    return data;
}

int SelectableText::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    // The clone takes the width without disturbing the layout of the shown document. Its height is
    // rounded up and 2 pixels are added.
    return int(std::ceil(copy->size().height())) + 2;
}

QSize SelectableText::sizeHint() const
{
    // When no maximum width is set, the hint assumes 320 pixels.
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
        // The height is fixed only when it differs, so the resize this triggers finds the height
        // already right and goes no further.
        setFixedHeight(wanted);
        updateGeometry();
    }
}

} // namespace velmora

#pragma once

#include <QColor>
#include <QFont>
#include <QTextEdit>

class QMimeData;

namespace velmora {

// Read-only text the user can select and copy exactly as written. It wraps at words
// where it can and anywhere inside a run too long for its line (a key, a link, a line of
// a file format), so it never widens its screen; its height follows the width it is
// given and it never scrolls on its own.
//
// Screen readers get the text as written too, and the widget's accessible name, which
// its screen gives it ("Secret key"); without one it is named by its text.
class SelectableText : public QTextEdit {
    Q_OBJECT

public:
    SelectableText(const QString& text, const QFont& font, const QColor& ink, QWidget* parent = nullptr);

    // Lines that wrap continue `indent` pixels further in than their line starts, past
    // the line's own leading spaces, so an indented line of a file format stays one
    // line to the eye.
    void setHangingIndent(int indent);
    // Lets a line also wrap after each `mark` (a comma in a header of names), where the
    // line breaker finds no space. The break is shown only: copies and text() give the
    // text exactly as written.
    void allowBreakAfter(QChar mark);
    // The text as written, without the breaks allowBreakAfter() added.
    QString text() const;
    // Between a place in the text as written and the same place in the document, which
    // holds the breaks as well.
    int writtenOffset(int documentPosition) const;
    int documentPosition(int writtenOffset) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
};

} // namespace velmora

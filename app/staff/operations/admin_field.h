#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace velmora {

// The labelled text field of the catalogue editors and the student case dialog. One
// line is a line edit; more lines a plain-text box showing that many lines. Its width
// follows the window it is shown in, so the editors stay usable on narrow windows.
class AdminField : public QWidget {
    Q_OBJECT

public:
    AdminField(const QString& label, int lines, int requestedWidth, int windowWidth, bool enabled = true,
        QWidget* parent = nullptr);

    // min(requested, max(window width - 96, 180))
    static int widthFor(int requestedWidth, int windowWidth);

    QString label() const { return label_; }
    QString text() const;
    void setText(const QString& text);
    // The editing widget: a QLineEdit for one line, a QPlainTextEdit otherwise.
    QWidget* editor() const;

private:
    QString label_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* box_ = nullptr;
};

} // namespace velmora

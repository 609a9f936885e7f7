/*
 * Builds a labelled text field whose editor is a line edit for one line or fewer and a plain-text
 * box otherwise. Exactly one of line_ and box_ is set, and text, setText and editor branch on
 * which one.
 */
#include "app/staff/operations/admin_field.h"

#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/theme.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

AdminField::AdminField(
    const QString& label, int lines, int requestedWidth, int windowWidth, bool enabled, QWidget* parent)
    : QWidget(parent)
    , label_(label)
{
    QWidget* field = nullptr;
    if (lines <= 1) {
        line_ = new QLineEdit;
        // A field that is not enabled is made read-only rather than disabled.
        line_->setReadOnly(!enabled);
        field = line_;
    } else {
        box_ = new QPlainTextEdit;
        box_->setReadOnly(!enabled);
        // Tab moves focus on instead of inserting a tab character.
        box_->setTabChangesFocus(true);
        showLines(box_, lines);
        field = box_;
    }
    field->setAccessibleName(label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(theme::labelledField(label, field));
    setFixedWidth(widthFor(requestedWidth, windowWidth));
}

int AdminField::widthFor(int requestedWidth, int windowWidth)
{
    // With a 500 pixel window, a 600 request gives min(600, 404) = 404; at or below a 276 pixel
    // window the width is min(request, 180).
    return std::min(requestedWidth, std::max(windowWidth - 96, 180));
}

QString AdminField::text() const
{
    return line_ ? line_->text() : box_->toPlainText();
}

void AdminField::setText(const QString& text)
{
    if (line_)
        line_->setText(text);
    else
        box_->setPlainText(text);
}

QWidget* AdminField::editor() const
{
    return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(box_);
}

} // namespace velmora

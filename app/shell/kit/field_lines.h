#pragma once

class QAbstractScrollArea;

namespace velmora {

// The property a sized multi-line field carries: the fewest lines it shows.
inline constexpr char kShownLinesProperty[] = "shownLines";

// Sizes a multi-line text field (QPlainTextEdit or QTextEdit) to show `lines` lines of
// its own text. The field's font, border and padding come from the window's style
// sheet, which applies only once the field is polished inside the window: the height is
// worked out again then, and on every later change of style or font.
void showLines(QAbstractScrollArea* field, int lines);
// As above, the field free to grow from `least` to `most` lines.
void showLines(QAbstractScrollArea* field, int least, int most);

// The height at which `field`, styled as it is now, shows `lines` lines of its text.
int heightForLines(const QAbstractScrollArea* field, int lines);

} // namespace velmora

#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace velmora {

// A format help dialog of the catalogue imports: a title, the format's lines as
// selectable text wrapped to the card (the example's wrapped lines hang further in), and
// "Close".
class CourseImportHelpDialog : public DialogCard {
    Q_OBJECT

public:
    enum class Kind { Csv, Json, CoursePack };

    CourseImportHelpDialog(Kind kind, int contentWidth);

    static QString titleFor(Kind kind);
    static QStringList linesFor(Kind kind);
    // The widest the dialog grows in a wide window.
    static int maxWidthFor(Kind kind);
    QString text() const;

private:
    QString text_;
};

// Opens the help dialog of `kind` over the window that holds `from` and waits for it
// to close.
QCoro::Task<> showCourseImportHelp(QWidget* from, CourseImportHelpDialog::Kind kind);

} // namespace velmora

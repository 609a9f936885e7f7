#include "app/shell/road/student_shell.h"

#include "app/shell/road/signed_in_placeholder.h"
#include "app/store/velmora_store.h"

#include <QVBoxLayout>

namespace velmora {

StudentShell::StudentShell(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , summary_(new SignedInSummary(QStringLiteral("Student workspace"), email_, this))
{
    setObjectName(QStringLiteral("studentShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(summary_);
}

void StudentShell::refresh()
{
    const VelmoraStore& store = VelmoraScope::of(this);
    // Drawing never inserts a record: a student not loaded yet simply has no name to show.
    const StudentRecord* student = store.findStudent(email_);
    summary_->setDetail(student ? student->name : QString());
}

} // namespace velmora

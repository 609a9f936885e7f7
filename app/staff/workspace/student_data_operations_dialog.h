#pragma once
// The data-rights tools of one student: the export (copied, with its contact-log and
// audit trail), an anonymisation review task and, for the main administrator, a
// deletion review incident and the deletion of the student record.
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QPushButton;
class QTextEdit;

namespace velmora {

class VelmoraStore;

class StudentDataOperationsDialog : public DialogCard, public StoreView {
    Q_OBJECT
public:
    enum Answer { Closed = 0, Deleted = 1 };

    // `context` is a widget of the window the dialog opens over; the dialog follows the
    // store from then on.
    StudentDataOperationsDialog(VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context);

    // Rebuilds the export from the loaded record (never inserting one); once the record
    // is gone it shows no export and offers nothing but Close.
    void refresh() override;

    QPushButton* downloadButton() const { return download_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* taskButton() const { return task_; }
    // Null unless the signed-in e-mail is the main administrator's.
    QPushButton* incidentButton() const { return incident_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* closeButton() const { return close_; }
    QTextEdit* exportView() const { return view_; }
    // The export text of the last redraw; empty once the record is gone.
    const QString& exportText() const { return exportText_; }
    // "velmora-student-data-", the e-mail's slug, "-", the file date, ".json".
    QString exportFileName() const;

private:
    QCoro::Task<> exportAndCopy(bool offerDownload);
    QCoro::Task<> createAnonymisationTask();
    QCoro::Task<> logDeletionIncident();
    QCoro::Task<> deleteStudentRecord();
    QString actorEmail() const;
    QString actorName() const;
    QList<QPushButton*> actionButtons() const;

    VelmoraStore& store_;
    QString email_;
    QString name_;
    QString exportText_;
    bool recordGone_ = false;
    QPushButton* download_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* task_ = nullptr;
    QPushButton* incident_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* close_ = nullptr;
    QTextEdit* view_ = nullptr;
};

// Opens the dialog over the window that holds `from` and completes when it closes.
QCoro::Task<> openStudentDataOperationsDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName);

} // namespace velmora

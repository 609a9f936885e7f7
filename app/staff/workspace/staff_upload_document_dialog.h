#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class VelmoraStore;

// "Upload document to student": staff choose one file, give it a title and share it
// with the student. A chosen file is checked before it is kept: a refused one shows
// the check's message and leaves the earlier choice in place; an accepted one fills
// the title only while the title is blank. "Upload" stays disabled while it runs,
// closes the dialog with a notice once the file has landed, and on a failure shows its
// text and keeps the title and the file for another try. The file name is only shown
// here; the store reduces it to a safe stored name.
class StaffUploadDocumentDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Uploaded = 1 };

    StaffUploadDocumentDialog(VelmoraStore& store, QString studentEmail, QWidget* context);

    QLineEdit* titleField() const { return title_; }
    QLabel* fileLabel() const { return fileLabel_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* cancelButton() const { return cancel_; }
    const QString& fileName() const { return fileName_; }

private:
    QCoro::Task<> pickFile();
    QCoro::Task<> submit();
    void showFileName();

    VelmoraStore& store_;
    QString studentEmail_;
    QString fileName_;
    std::optional<QByteArray> bytes_;
    bool uploading_ = false;
    QLineEdit* title_;
    QLabel* fileLabel_;
    QPushButton* choose_;
    QPushButton* cancel_;
    QPushButton* upload_;
};

// Opens the dialog over the window that holds `from`; true once the file was shared.
QCoro::Task<bool> openStaffUploadDocumentDialog(QWidget* from, VelmoraStore& store, QString studentEmail);

} // namespace velmora

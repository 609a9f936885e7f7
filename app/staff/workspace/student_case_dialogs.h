#pragma once
// The casework dialogs a student's case card opens: the overall case, one logged
// contact and one internal staff note. Each writes through the store, closes itself
// once its save has completed, and keeps its entries when the save fails.
#include "app/records/student_record.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmora {

class VelmoraStore;

// The values each choice list offers; each is both shown and stored.
const QStringList& applicationStageChoices();
const QStringList& caseStatusChoices();
const QStringList& contactChannelChoices();
const QStringList& contactDirectionChoices();

class StudentCaseDialog : public DialogCard {
    Q_OBJECT
public:
    enum Answer { Cancel = 0, Saved = 1 };
    StudentCaseDialog(VelmoraStore& store, const StudentRecord& record, bool isMainAdmin, QWidget* context);

    QLineEdit* counselorField() const { return counselor_; }
    QLabel* adminOnlyNote() const { return adminOnlyNote_; }
    QComboBox* stageChoice() const { return stage_; }
    QComboBox* visaChoice() const { return visa_; }
    QComboBox* accommodationChoice() const { return accommodation_; }
    QComboBox* jobSupportChoice() const { return jobSupport_; }
    QPushButton* saveButton() const { return save_; }

    // The counsellor the save hands the store: the stored value while the field shows
    // what it showed at opening, else the typed entry resolved against the directory.
    QString counselorToStore() const;

private:
    QCoro::Task<> save();
    QComboBox* choice(const QString& label, const QStringList& values, const QString& stored, QWidget* context);
    QString chosen(const QComboBox* box, const QString& stored) const;

    VelmoraStore& store_;
    StudentRecord record_;
    QString initialCounselorText_;
    QLineEdit* counselor_ = nullptr;
    QLabel* adminOnlyNote_ = nullptr;
    QComboBox* stage_ = nullptr;
    QComboBox* visa_ = nullptr;
    QComboBox* accommodation_ = nullptr;
    QComboBox* jobSupport_ = nullptr;
    QPushButton* save_ = nullptr;
};

class CommunicationLogDialog : public DialogCard {
    Q_OBJECT
public:
    enum Answer { Cancel = 0, Saved = 1 };
    CommunicationLogDialog(VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context);

    QComboBox* channelChoice() const { return channel_; }
    QComboBox* directionChoice() const { return direction_; }
    QPlainTextEdit* summaryField() const { return summary_; }
    QLineEdit* nextStepField() const { return nextStep_; }
    QPushButton* saveButton() const { return save_; }

private:
    QCoro::Task<> save();

    VelmoraStore& store_;
    QString studentEmail_;
    QString studentName_;
    QComboBox* channel_ = nullptr;
    QComboBox* direction_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QLineEdit* nextStep_ = nullptr;
    QPushButton* save_ = nullptr;
};

class StaffNoteDialog : public DialogCard {
    Q_OBJECT
public:
    enum Answer { Cancel = 0, Saved = 1 };
    StaffNoteDialog(VelmoraStore& store, QString studentEmail, QWidget* context);

    QPlainTextEdit* noteField() const { return note_; }
    QPushButton* saveButton() const { return save_; }

private:
    QCoro::Task<> save();

    VelmoraStore& store_;
    QString studentEmail_;
    QPlainTextEdit* note_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Each opens its dialog over the window that holds `from` and completes when it
// closes: true after a save, false after Cancel, a click beside it or Escape. The case
// dialog opens nothing (false) for an address that is not among the students.
QCoro::Task<bool> openStudentCaseDialog(QWidget* from, VelmoraStore& store, QString studentEmail, bool isMainAdmin);
QCoro::Task<bool> openCommunicationLogDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName);
QCoro::Task<bool> openStaffNoteDialog(QWidget* from, VelmoraStore& store, QString studentEmail);

} // namespace velmora

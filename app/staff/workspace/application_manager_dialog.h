#pragma once

#include "app/records/application_case.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora {

class VelmoraStore;

// The values of the manager's choice lists; each is both shown and stored.
const QStringList& caseStageChoices();
const QStringList& offerStatusChoices();
const QStringList& depositStatusChoices();
const QStringList& casStatusChoices();
const QStringList& visaStatusChoices();
const QStringList& checklistStatusChoices();

// "Manage application cases": every application case of one student, edited together
// on working copies taken once at opening (earliest deadline first) and never
// refreshed by later store notifications. Every edit builds on the case's current
// copy, so a typed note survives a later status change; a stored value outside a list
// shows no selection and stays as it was.
//
// "Save" writes only the cases that differ by value from the copy taken at opening, so
// an untouched case tells the student nothing. Each saved case becomes its own new
// baseline, so a retry after a failure saves only what is still unsaved; a case the
// student no longer has is skipped, never added back. The button stays disabled while
// it runs, a failure shows its text and keeps every edit, and the dialog closes once
// all changed cases have landed.
class StudentApplicationManagerDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    // The controls of one case's card.
    struct CaseControls {
        QComboBox* stage = nullptr;
        QComboBox* offer = nullptr;
        QComboBox* deposit = nullptr;
        QComboBox* cas = nullptr;
        QComboBox* visa = nullptr;
        QPushButton* deadline = nullptr;
        QPlainTextEdit* note = nullptr;
        QList<QComboBox*> checklist;
    };

    static inline const QDate kFirstDeadline { 2024, 1, 1 };
    static inline const QDate kLastDeadline { 2032, 1, 1 };

    StudentApplicationManagerDialog(VelmoraStore& store, QString studentEmail, QWidget* context);

    // The day the deadline picker opens on: the deadline's day within the picker's range.
    static QDate pickerStart(const QDateTime& deadline);
    // Whether two copies of a case hold the same values (the last update aside).
    static bool sameCase(const StudentApplicationCase& a, const StudentApplicationCase& b);

    const QList<StudentApplicationCase>& workingCopies() const { return applications_; }
    const CaseControls& controls(int index) const { return controls_[index]; }
    QLabel* emptyText() const { return empty_; }
    QPushButton* saveButton() const { return save_; }

private:
    QWidget* makeCard(int index);
    QComboBox* choice(const QStringList& values, const QString& stored, int width);
    void showDeadline(int index);
    QCoro::Task<> pickDeadline(int index);
    QCoro::Task<> save();

    VelmoraStore& store_;
    QString studentEmail_;
    QList<StudentApplicationCase> applications_;
    // Each case as last stored through this dialog, or as taken at opening.
    QList<StudentApplicationCase> baselines_;
    QList<CaseControls> controls_;
    QLabel* empty_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Opens the manager over the window that holds `from`; true once the changed cases
// were saved.
QCoro::Task<bool> openApplicationManagerDialog(QWidget* from, VelmoraStore& store, QString studentEmail);

} // namespace velmora

#pragma once

#include "app/records/application_case.h"
#include "app/records/consultation_record.h"
#include "app/records/student_record.h"
#include "app/records/support_case.h"
#include "app/records/university.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/workspace/setup_tasks.h"

#include <QList>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class InfoChip;
class StatusBanner;

// The counsellor a student reads: the directory name of an assigned address, else
// "Unassigned" (also for a plain name typed into the field).
QString counsellorDisplayName(const VelmoraStore& store, const StudentRecord& student);

// The side-by-side card of one application case, resolved against the catalogue.
struct ComparisonCard {
    QString title;
    QStringList lines;
    QString linkCaption;
    QString link; // empty: no link button
};
ComparisonCard buildComparisonCard(
    const StudentApplicationCase& applicationCase, const QList<University>& universities);

// The tasks of the "Student task list", in order; every comparison is exact.
QList<StudentSetupTask> buildStudentWorkflowTasks(
    const StudentRecord& student, const QList<StudentApplicationCase>& cases);

// The three kinds of data-rights request, in button order.
const QStringList& dataRightsRequestKinds();

// Asks for the details of a data-rights request; the details trimmed (possibly empty),
// or nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askDataRightsRequestDetails(QWidget* from, QString kind);

// The student's own page: details, application progress, planning figures, privacy
// requests and alert preferences, checklists and bookings, and the workspace sign-out.
// Everything is read from the store on every refresh; a page opened before the record
// loads fills in when it arrives. The form is filled when the page opens, and a refresh
// refills only the fields not edited since the last fill or save.
class StudentProfilePage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    StudentProfilePage(VelmoraStore& store, QString email, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    QPushButton* signOutButton() const { return signOut_; }
    QPushButton* saveProfileButton() const { return saveProfile_; }
    QPushButton* plannerButton() const { return planner_; }
    // In form order: name, e-mail, phone, country, city, study interests, budget, intake.
    const QList<QLineEdit*>& formFields() const { return fields_; }
    QList<QPushButton*> privacyRequestButtons() const { return requestButtons_; }
    QPushButton* resendButton() const { return resend_; }
    QPushButton* refreshVerificationButton() const { return refreshVerification_; }
    QCheckBox* marketingSwitch() const { return marketing_; }
    QCheckBox* emailSwitch() const { return emailAlerts_; }
    QCheckBox* pushSwitch() const { return push_; }
    // Consultation, document, offer, support reply and broadcast alerts.
    const QList<QCheckBox*>& alertSwitches() const { return alertSwitches_; }
    QList<QCheckBox*> checklistBoxes() const;
    QWidget* section(const QString& title) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Dynamic {
        QVBoxLayout* column = nullptr;
        QString drawn;
    };
    QWidget* addSection(const QString& title, Dynamic& dynamic, QWidget* trailing = nullptr);
    static bool redraw(Dynamic& dynamic, const QString& signature);
    QWidget* buildForm();
    QWidget* buildPreferences();
    void fillForm(const StudentRecord& student, bool all);
    void drawJourney(const StudentRecord& student, const QString& counsellor);
    void drawCases(const QList<StudentApplicationCase>& cases);
    void drawReminders();
    void drawPlanner(const StudentRecord& student);
    void drawComparisons(const QList<StudentApplicationCase>& cases);
    void drawPreferences(const StudentRecord& student);
    void drawTracker();
    void drawTasks(const StudentRecord& student, const QList<StudentApplicationCase>& cases);
    void drawChecklist(const StudentRecord& student);
    void drawConsultations();
    void drawChoices();

    QCoro::Task<> saveProfile();
    QCoro::Task<> openPlanner();
    QCoro::Task<> changeConsultationTime(ConsultationRecord consultation);
    QCoro::Task<> cancelConsultation(ConsultationRecord consultation);
    QCoro::Task<> toggleChecklist(QString item);
    QCoro::Task<> openPrivacyRequestDialog(QString kind);
    QCoro::Task<> resendVerification();
    QCoro::Task<> refreshVerification();
    QCoro::Task<> changeMarketing(bool value);
    QCoro::Task<> savePreference(QCheckBox* control,
        std::function<NotificationPreferenceProfile(NotificationPreferenceProfile)> change, QString message);
    QCoro::Task<> togglePushAlerts(bool value);
    QCoro::Task<> signOut();
    StudentRecord shownStudent() const;

    VelmoraStore& store_;
    QString email_;
    HeroSummary* hero_;
    QList<InfoChip*> journey_;
    Dynamic cases_, reminders_, plannerBody_, comparisons_, tracker_, tasks_, checklist_, consultations_, choices_;
    QPushButton* planner_;
    QList<QLineEdit*> fields_;
    QList<bool> edited_;
    bool filled_ = false;
    // A save of the form is on its way; Return pressed meanwhile saves once more after it.
    bool saving_ = false;
    bool saveAgain_ = false;
    QPushButton* saveProfile_;
    QList<QPushButton*> requestButtons_;
    QLabel* verificationIcon_ = nullptr;
    QLabel* verificationTitle_ = nullptr;
    QLabel* verificationSubtitle_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* refreshVerification_ = nullptr;
    QCheckBox* marketing_ = nullptr;
    StatusBanner* pushSetup_ = nullptr;
    StatusBanner* pushStatus_ = nullptr;
    QCheckBox* emailAlerts_ = nullptr;
    QCheckBox* push_ = nullptr;
    QLabel* pushSubtitle_ = nullptr;
    QList<QCheckBox*> alertSwitches_;
    QList<QCheckBox*> runningSwitches_;
    QPushButton* signOut_;
    bool requesting_ = false;
};

} // namespace velmora

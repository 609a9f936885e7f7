#pragma once

#include "app/records/consultation_record.h"
#include "app/records/student_record.h"
#include "app/student/workspace/workspace_icons.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class VelmoraStore;

// One task of the student's setup flow, with its done-test already applied.
struct StudentSetupTask {
    QString title;
    QString description;
    bool isDone = false;
    AnyIcon icon = Icon::InfoOutline;
    std::optional<QString> actionLabel;
    std::optional<QString> actionKey; // "profile", "explore", "documents", "consultation", "community"
};

// The five setup tasks in order: complete the profile, choose a course, upload key
// documents, book a consultation, send choices to staff.
QList<StudentSetupTask> buildStudentSetupTasks(
    const StudentRecord& student, const QList<ConsultationRecord>& consultations);

// What the shell lets the home tab open; what each does depends on the layout.
struct StudentHomeActions {
    std::function<void()> openProfile;
    std::function<void()> openExplore;
    std::function<void()> openDocuments;
    std::function<void()> openConsultation;
    std::function<void()> openCommunity;
};

struct ResolvedTaskAction {
    std::function<void()> run;
    QString caption; // the task's action label, else the key's own caption
};

// The action of a task's key with its caption; none for a missing or unknown key.
std::optional<ResolvedTaskAction> resolveTaskAction(const StudentSetupTask& task, const StudentHomeActions& actions);

// The figures of the home tab's overview panel.
struct StudentHomeFigures {
    QString firstName; // up to the first space
    int profile = 0; // of name, e-mail, phone, country of origin, study interest
    int savedChoices = 0;
    int applications = 0;
    QString nextConsultation; // the first "Scheduled" in newest-first order, else "Not booked"
    QString documents; // "<count>/7"
    QString counsellor; // the directory name of an assigned address, else "Unassigned"
};

StudentHomeFigures studentHomeFigures(
    const VelmoraStore& store, const StudentRecord& student, const QList<ConsultationRecord>& consultations);

// The record a screen shows for an address the store has not loaded: what the store's
// own placeholder would hold. Drawing never inserts one.
StudentRecord unloadedStudent(const QString& email);

} // namespace velmora

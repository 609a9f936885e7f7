/*
 * Derives the home tab's setup flow and overview figures from a student record and its
 * consultations. buildStudentSetupTasks applies each task's done test, resolveTaskAction maps a
 * task's action key onto one of the shell's callbacks with a caption, and studentHomeFigures
 * gathers the panel's counts and labels. The store is only read, for the counsellor's visible
 * name. unloadedStudent supplies a record for an address the store has not loaded.
 */
#include "app/student/workspace/setup_tasks.h"

#include "app/store/velmora_store.h"

namespace velmora {

namespace {

// Whitespace-only text counts as empty, so a phone of "  " leaves the profile task undone.
bool filled(const QString& text)
{
    return !text.trimmed().isEmpty();
}

// Returns on the first consultation whose status is exactly "Scheduled"; the test is
// case-sensitive, so "scheduled" does not count.
bool hasScheduled(const QList<ConsultationRecord>& consultations)
{
    for (const ConsultationRecord& c : consultations)
        if (c.status == QLatin1String("Scheduled"))
            return true;
    return false;
}

} // namespace

QList<StudentSetupTask> buildStudentSetupTasks(const StudentRecord& s, const QList<ConsultationRecord>& consultations)
{
    // The task needs all six fields, a different set from the five counted in studentHomeFigures:
    // with only the budget missing the figure reads 5 while this task stays undone.
    const bool profileDone = filled(s.phone) && filled(s.countryOfOrigin) && filled(s.currentCity)
        && filled(s.studyInterest) && filled(s.budgetRange) && filled(s.intake);
    // The choose-course and send-choices tasks share the "explore" key, so both open the same
    // callback; the documents task is done from three uploads.
    return {
        { QStringLiteral("Complete your profile"),
            QStringLiteral("Add your phone number, country, study interest, budget, and intake so staff can guide you "
                           "properly."),
            profileDone, WorkspaceIcon::Account, QStringLiteral("Open profile"), QStringLiteral("profile") },
        { QStringLiteral("Choose a course"),
            QStringLiteral("Select the course you want under each university so Velmora can see your exact "
                           "preferences."),
            !s.selectedCourseByUniversity.isEmpty(), Icon::School, QStringLiteral("Choose a course"),
            QStringLiteral("explore") },
        { QStringLiteral("Upload key documents"),
            QStringLiteral("Start with core files like passport copy, transcripts, and English results to move "
                           "faster."),
            s.uploadedDocuments.size() >= 3, WorkspaceIcon::FileUpload, QStringLiteral("Upload documents"),
            QStringLiteral("documents") },
        { QStringLiteral("Book a consultation"),
            QStringLiteral("Use a consultation to confirm your plan with an advisor before applications move forward."),
            hasScheduled(consultations), Icon::Calendar, QStringLiteral("Book consultation"),
            QStringLiteral("consultation") },
        { QStringLiteral("Send choices to staff"),
            QStringLiteral("Once you are ready, proceed with your selected courses so staff can start application "
                           "support."),
            !s.applicationRequestUniversityIds.isEmpty(), WorkspaceIcon::CheckCircle,
            QStringLiteral("Open selected courses"), QStringLiteral("explore") },
    };
}

std::optional<ResolvedTaskAction> resolveTaskAction(const StudentSetupTask& task, const StudentHomeActions& actions)
{
    // A task without a key gets an empty key, which matches no branch and yields no action.
    const QString key = task.actionKey.value_or(QString());
    std::function<void()> run;
    QString caption;
    if (key == QLatin1String("profile")) {
        run = actions.openProfile;
        caption = QStringLiteral("Open profile");
    } else if (key == QLatin1String("explore")) {
        run = actions.openExplore;
        caption = QStringLiteral("Find universities");
    } else if (key == QLatin1String("documents")) {
        run = actions.openDocuments;
        caption = QStringLiteral("Upload documents");
    } else if (key == QLatin1String("consultation")) {
        run = actions.openConsultation;
        caption = QStringLiteral("Book consultation");
    } else if (key == QLatin1String("community")) {
        run = actions.openCommunity;
        caption = QStringLiteral("Open community");
    } else {
        return std::nullopt;
    }
    // The task's own label wins over the key's caption: "Send choices to staff" shows "Open
    // selected courses", not "Find universities".
    return ResolvedTaskAction { std::move(run), task.actionLabel.value_or(caption) };
}

StudentHomeFigures studentHomeFigures(
    const VelmoraStore& store, const StudentRecord& s, const QList<ConsultationRecord>& consultations)
{
    StudentHomeFigures f;
    // "Ana Maria Lopez" gives "Ana"; a name without a space is used whole, and one that starts
    // with a space gives an empty first name.
    const qsizetype space = s.name.indexOf(QLatin1Char(' '));
    f.firstName = space < 0 ? s.name : s.name.left(space);
    // One point per filled field, so the figure runs from 0 to 5.
    for (const QString* field : { &s.name, &s.email, &s.phone, &s.countryOfOrigin, &s.studyInterest })
        f.profile += filled(*field) ? 1 : 0;
    f.savedChoices = int(s.selectedCourseByUniversity.size());
    f.applications = int(s.applicationCases.size());
    f.nextConsultation = QStringLiteral("Not booked");
    // The first scheduled consultation in list order wins, and its time slot is shown as stored.
    for (const ConsultationRecord& c : consultations) {
        if (c.status == QLatin1String("Scheduled")) {
            f.nextConsultation = c.timeSlot;
            break;
        }
    }
    // The total is fixed text: three uploads read "3/7".
    f.documents = QString::number(s.uploadedDocuments.size()) + QStringLiteral("/7");
    // Only a value containing '@' is looked up; any other value, empty included, shows
    // "Unassigned".
    f.counsellor = s.assignedCounselor.contains(QLatin1Char('@')) ? store.visibleStaffName(s.assignedCounselor)
                                                                  : QStringLiteral("Unassigned");
    return f;
}

StudentRecord unloadedStudent(const QString& email)
{
    return StudentRecord(
        QStringLiteral("New Student"), email, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake"));
}

} // namespace velmora

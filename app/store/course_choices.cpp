// A student's way from the catalogue to an application: the shortlist, one chosen
// course per university, and the request that asks staff to proceed, with the cases,
// document tasks, messages, e-mails and records it sets off.

#include "app/store/velmora_store.h"

#include "app/records/deployment_settings.h"
#include "app/records/record_ids.h"
#include "app/records/user_role.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <stdexcept>

namespace velmora {

namespace {

// At most this many of a course's required documents are named in the notice after a course is
// saved.
constexpr qsizetype kNamedCourseDocuments = 5;
// At most this many checklist labels appear in a document task's detail.
constexpr qsizetype kTaskChecklistItems = 5;
// At most this many outstanding document labels are listed in the missing-documents e-mail.
constexpr qsizetype kRequestMissingDocuments = 6;
// A document task falls due this many days after it is created.
constexpr int kTaskDays = 3;

// Joins with a middle dot: "Hill University" and "Law" give "Hill University · Law". The same form
// appears in lists, task details, audits and analytics.
QString choiceLabel(const QString& universityName, const QString& courseName)
{
    return universityName + QStringLiteral(" · ") + courseName;
}

bool stillMissing(const ApplicationChecklistItem& item)
{
    // An exact match on two statuses; an item with any other status counts as no longer missing.
    return item.status == QStringLiteral("Pending") || item.status == QStringLiteral("Requested");
}

} // namespace

// ---- Queries ----------------------------------------------------------------------------

bool VelmoraStore::isApplicationChoiceLocked(const QString& studentEmail, const QString& universityId) const
{
    const StudentRecord* student = findStudent(studentEmail);
    // Once a university is part of an application request, shortlist toggles and course changes
    // for it are ignored. An unknown student gives false.
    return student && student->applicationRequestUniversityIds.contains(universityId);
}

bool VelmoraStore::isShortlisted(const QString& studentEmail, const QString& universityId) const
{
    const StudentRecord* student = findStudent(studentEmail);
    return student && student->shortlistedUniversityIds.contains(universityId);
}

std::optional<Course> VelmoraStore::courseForUniversity(const QString& courseSlug, const QString& universityId) const
{
    // Gives nullopt when the university is unknown or none of its courses has the slug.
    const std::optional<University> university = universityById(universityId);
    if (!university)
        return std::nullopt;
    for (const Course& course : university->courses)
        if (course.slug() == courseSlug)
            return course;
    return std::nullopt;
}

std::optional<Course> VelmoraStore::selectedCourseForUniversity(
    const QString& studentEmail, const QString& universityId) const
{
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return std::nullopt;
    // Null when the student chose no course for this university, and then no lookup is made.
    const QString* slug = student->selectedCourseByUniversity.find(universityId);
    return slug ? courseForUniversity(*slug, universityId) : std::nullopt;
}

QStringList VelmoraStore::selectedUniversityCourseLabels(const QString& studentEmail) const
{
    QStringList labels;
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return labels;
    // Follows the order of the universities list, not the order of shortlisting. A shortlisted
    // university whose saved slug matches no course shows "awaiting course choice".
    for (const University& university : universities) {
        if (!student->shortlistedUniversityIds.contains(university.id))
            continue;
        const std::optional<Course> course = selectedCourseForUniversity(studentEmail, university.id);
        labels.append(choiceLabel(university.name, course ? course->name : QStringLiteral("awaiting course choice")));
    }
    return labels;
}

records::OrderedMap<QString, QString> VelmoraStore::selectedUniversityCourseLabelsByUniversityId(
    const QString& studentEmail) const
{
    records::OrderedMap<QString, QString> labels;
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return labels;
    for (const University& university : universities) {
        if (!student->shortlistedUniversityIds.contains(university.id))
            continue;
        // Unlike the list above, only universities whose chosen course still resolves get an
        // entry.
        if (const std::optional<Course> course = selectedCourseForUniversity(studentEmail, university.id))
            labels.insert(university.id, choiceLabel(university.name, course->name));
    }
    return labels;
}

QStringList VelmoraStore::applicationRequestLabels(const QString& studentEmail) const
{
    QStringList labels;
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return labels;
    const records::OrderedMap<QString, QString> byId = selectedUniversityCourseLabelsByUniversityId(studentEmail);
    // Keeps the order of the requested ids. An id whose course no longer resolves is dropped from
    // the labels.
    for (const QString& id : student->applicationRequestUniversityIds)
        if (const QString* label = byId.find(id))
            labels.append(*label);
    return labels;
}

// ---- Shortlist and course choice ----------------------------------------------------------

void VelmoraStore::toggleShortlist(const QString& studentEmail, const QString& universityId)
{
    requireStudentAccess(studentEmail);
    StudentRecord& student = studentByEmail(studentEmail);
    // A locked university is left unchanged, and nothing is notified.
    if (student.applicationRequestUniversityIds.contains(universityId))
        return;
    if (student.shortlistedUniversityIds.contains(universityId)) {
        student.shortlistedUniversityIds.remove(universityId);
        // Dropping a university also drops its course choice, so shortlisting it again starts with
        // no course.
        student.selectedCourseByUniversity.remove(universityId);
    } else {
        student.shortlistedUniversityIds.insert(universityId);
    }
    notify();
}

QCoro::Task<> VelmoraStore::toggleShortlistAndSync(QString studentEmail, QString universityId)
{
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    // Checked here as well, so a locked university causes neither a save nor an analytics event.
    if (student->applicationRequestUniversityIds.contains(universityId))
        co_return;
    // Read before the toggle, so a university that was not shortlisted gives "university_saved".
    const bool wasShortlisted = student->shortlistedUniversityIds.contains(universityId);
    toggleShortlist(studentEmail, universityId);
    // Without the cloud only the local toggle happens, and no analytics event is tracked.
    if (!cloudEnabled)
        co_return;
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    const QString type = wasShortlisted ? QStringLiteral("university_unsaved") : QStringLiteral("university_saved");
    co_await trackAnalyticsEventAndSync(QStringLiteral("Explore"), universityId, type, AnalyticsOptions::forStudent(studentEmail));
}

QCoro::Task<> VelmoraStore::saveCourseSelectionAndSync(Course course, QString studentEmail, University university)
{
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    if (student->applicationRequestUniversityIds.contains(university.id))
        co_return;
    // Saving a course also shortlists its university.
    student->shortlistedUniversityIds.insert(university.id);
    student->selectedCourseByUniversity.insert(university.id, course.slug());
    // Written even when this desktop read it stored already: another desktop may have
    // removed it since.
    writeWhateverStored(student, QStringLiteral("shortlistedUniversityIds"), { university.id });
    writeWhateverStored(student, QStringLiteral("selectedCourseByUniversity"), { university.id });
    notify();

    // This save is what stores the shortlist and the choice.
    co_await addStudentLiveUpdateAndSync(QStringLiteral("You selected ") + course.name + QStringLiteral(" at ")
            + university.name
            + QStringLiteral(". Our team can now review this choice and start "
                             "application support."),
        studentEmail, QStringLiteral("Course saved for review"));
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(course.name + QStringLiteral(" at ") + university.name
            + QStringLiteral(" is now saved in your application planning list."),
        QStringLiteral("Application"), studentEmail, QStringLiteral("Course saved"));
    if (!scope.current())
        co_return;
    // Takes the first five documents, or fewer when the course lists fewer. With none, the
    // documents notice below is skipped.
    const QString documents = course.documentsRequired.mid(0, kNamedCourseDocuments).join(QStringLiteral(", "));
    if (!documents.isEmpty()) {
        co_await addStudentNotificationAndSync(QStringLiteral("For ") + course.name
                + QStringLiteral(", Velmora expects to review documents such as ") + documents
                + QStringLiteral(" once you ask us to proceed."),
            QStringLiteral("Documents"), studentEmail, QStringLiteral("Typical documents for this course"));
        if (!scope.current())
            co_return;
    }
    const QString label = choiceLabel(university.name, course.name);
    const AuditActor actor { studentEmail, student->name };
    co_await appendAuditTrailAndSync(QStringLiteral("Saved course choice"),
        QStringLiteral("Student saved this course for advisor review."), label, QStringLiteral("Course"), actor);
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Explore"), label, QStringLiteral("course_selected"), AnalyticsOptions::forStudent(studentEmail));
}

// ---- Application request ------------------------------------------------------------------

QCoro::Task<> VelmoraStore::submitApplicationRequestsAndSync(
    QString studentEmail, records::OrderedSet<QString> universityIds)
{
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));

    // What an earlier press could not finish is written before anything new.
    const std::shared_ptr<UnfinishedRequest> unfinished = unfinishedRequest(kApplicationRequest, student->email);
    // An unfinished request is keyed by its kind and the student's stored address. Its remaining
    // steps run before any new ticks are looked at.
    if (unfinished) {
        co_await runApplicationRequest(studentEmail, student, unfinished);
        if (!scope.current())
            co_return;
    }

    const records::OrderedMap<QString, QString> labels = selectedUniversityCourseLabelsByUniversityId(studentEmail);
    auto request = std::make_shared<UnfinishedRequest>();
    // Only universities whose chosen course resolves can be requested. A ticked id without one is
    // dropped silently.
    for (const QString& id : universityIds)
        if (labels.contains(id))
            request->ticked.insert(id);
    QStringList newLabels;
    for (const QString& id : request->ticked)
        if (student->applicationRequestUniversityIds.insert(id)) {
            request->ids.append(id);
            // Never null, since ticked only holds ids that labels contains.
            newLabels.append(*labels.find(id));
        }
    // A request is for the course the student sees chosen: star and choice are stored
    // with it, even where another desktop removed them meanwhile.
    for (const QString& id : request->ids) {
        writeWhateverStored(student, QStringLiteral("shortlistedUniversityIds"), { id });
        writeWhateverStored(student, QStringLiteral("selectedCourseByUniversity"), { id });
    }
    // The stage moves only from Discovery, and only when something new was requested; any other
    // stage is left as it is.
    if (!request->ids.isEmpty() && student->applicationStage == QStringLiteral("Discovery"))
        student->applicationStage = QStringLiteral("Application planning");
    notify();

    if (request->ids.isEmpty()) {
        // With nothing new, the student is saved here only when no unfinished request ran just
        // before.
        if (!unfinished)
            co_await saveStudent(student);
        co_return;
    }
    request->choices = newLabels.join(QStringLiteral(", "));
    // Registered before the run, so a step that fails leaves the request here, and the next press
    // resumes it, skipping the steps already in done.
    unfinishedRequests_[requestKey(kApplicationRequest, student->email)] = request;
    co_await runApplicationRequest(studentEmail, student, request);
}

QCoro::Task<QString> VelmoraStore::documentTaskId(QString caseId, QString studentEmail)
{
    const QString address = studentEmail.trimmed().toLower();
    // The current id form is "task-", the case id, the addressKey of the lowered address and
    // "-documents".
    const QString id = QStringLiteral("task-") + caseId + QStringLiteral("-") + records::addressKey(address)
        + QStringLiteral("-documents");
    // Tasks stored before their id named the student are "task-", the case id and
    // "-documents": such a task stays this case's task when it is about this student,
    // and is refreshed in place instead of being joined by a second one.
    const QString earlier = QStringLiteral("task-") + caseId + QStringLiteral("-documents");
    const auto about = [&](const QString& taskStudent) { return taskStudent.trimmed().toLower() == address; };
    // A local task with the current id wins at once.
    for (const StaffTaskEntry& task : staffTasks)
        if (task.id == id)
            co_return id;
    // A local task with the old id is reused only when it names this student; otherwise the
    // current id is used.
    for (const StaffTaskEntry& task : staffTasks)
        if (task.id == earlier)
            co_return about(task.studentEmail) ? earlier : id;
    // Staff tasks are not a student's to read: a student's own request names the
    // student in the task's id.
    if (!cloudEnabled || !staffDataAllowed())
        co_return id;
    const DocumentSnapshot stored = co_await database().collection(QStringLiteral("staffTasks")).doc(earlier).get();
    const Value& storedStudent = stored.data.value(QStringLiteral("studentEmail"));
    // The stored old-form task counts only when it exists and its studentEmail is text that
    // matches after trimming and lowering.
    const bool earlierIsTheirs = stored.exists && storedStudent.isText() && about(storedStudent.toText());
    co_return earlierIsTheirs ? earlier : id;
}

QCoro::Task<> VelmoraStore::runApplicationRequest(
    QString studentEmail, std::shared_ptr<StudentRecord> student, std::shared_ptr<UnfinishedRequest> request)
{
    const SessionScope scope = sessionScope();
    // Steps are recorded by name in request->done. A step counts as pending until its name is
    // there, so a rerun skips the steps that completed.
    const auto pending = [&](const QString& step) { return !request->done.contains(step); };
    // A record reloaded since the press that locked these universities holds them again.
    for (const QString& id : request->ids)
        student->applicationRequestUniversityIds.insert(id);
    if (!request->done.isEmpty()) {
        // Messages an earlier press added to the student record but could not store.
        co_await saveStudent(student);
        if (!scope.current())
            co_return;
    }

    const QString choices = request->choices;
    // Marked done only after the sync returns, so a failure repeats the sync on the next press.
    if (pending(QStringLiteral("cases"))) {
        co_await syncApplicationCasesForRequestedUniversities(studentEmail);
        if (!scope.current())
            co_return;
        request->done.insert(QStringLiteral("cases"));
    }
    // The messages are in the student record once added; a failed save of it is
    // repeated by the next press, so they are marked done before it.
    if (pending(QStringLiteral("update"))) {
        request->done.insert(QStringLiteral("update"));
        co_await addStudentLiveUpdateAndSync(QStringLiteral("You asked Velmora to proceed with: ") + choices
                + QStringLiteral(". Staff can now prepare the application with you."),
            studentEmail, QStringLiteral("Application request submitted"));
        if (!scope.current())
            co_return;
    }
    if (pending(QStringLiteral("notification"))) {
        request->done.insert(QStringLiteral("notification"));
        co_await addStudentNotificationAndSync(
            QStringLiteral("Velmora received your selected university choices and created working application cases "
                           "for the team."),
            QStringLiteral("Application"), studentEmail, QStringLiteral("Application request received"));
        if (!scope.current())
            co_return;
    }
    if (pending(QStringLiteral("analytics"))) {
        // Counts newly locked ids: one gives the choices text itself, three give "3 choices".
        const QString analyticsLabel
            = request->ids.size() == 1 ? choices : QStringLiteral("%1 choices").arg(request->ids.size());
        co_await trackAnalyticsEventAndSync(QStringLiteral("Application"), analyticsLabel,
            QStringLiteral("application_request_submitted"), AnalyticsOptions::forStudent(studentEmail));
        if (!scope.current())
            co_return;
        request->done.insert(QStringLiteral("analytics"));
    }

    // One document task per case of the ticked universities, earlier ones refreshed.
    const Settings& settings = DeploymentSettings::current();
    const QString signedIn = sessionEmail();
    QString assignee;
    // The assignee is chosen in this order: a counselor value containing '@'; for a student
    // session, the fallback advisor, or the main admin when that is blank; then the signed-in
    // user; otherwise the main admin.
    if (student->assignedCounselor.contains(u'@'))
        assignee = student->assignedCounselor;
    else if (currentRole == UserRole::student)
        // Staff never look at a student's own address: the task goes to the team.
        assignee = settings.fallbackAdvisorEmail.trimmed().isEmpty() ? settings.mainAdminEmail
                                                                     : settings.fallbackAdvisorEmail;
    else if (!signedIn.isEmpty())
        assignee = signedIn;
    else
        assignee = settings.mainAdminEmail;
    const std::optional<StaffAdvisor> assigneeEntry = staffAdvisorByEmail(assignee);
    // An assignee not in the staff directory is shown as "Velmora Team".
    const QString assigneeName = assigneeEntry ? assigneeEntry->name : QStringLiteral("Velmora Team");
    // Without a session the student is the creator. Otherwise it is the signed-in user's directory
    // name, or the local part of their address.
    QString creatorName = student->name;
    if (!signedIn.isEmpty()) {
        const std::optional<StaffAdvisor> creatorEntry = staffAdvisorByEmail(signedIn);
        creatorName = creatorEntry ? creatorEntry->name : emailLocalPart(signedIn);
    }

    QList<StudentApplicationCase> taskCases;
    // Covers the cases of every ticked university, including ones requested before, so their
    // earlier tasks are refreshed too.
    for (const StudentApplicationCase& applicationCase : applicationCasesForStudent(studentEmail))
        if (request->ticked.contains(applicationCase.universityId))
            taskCases.append(applicationCase);
    for (const StudentApplicationCase& applicationCase : taskCases) {
        // Each case has its own step name, "task " followed by the case id, so the tasks completed
        // before a failure are not stored again.
        const QString step = QStringLiteral("task ") + applicationCase.id;
        if (!pending(step))
            continue;
        const QString taskId = co_await documentTaskId(applicationCase.id, studentEmail);
        if (!scope.current())
            co_return;
        QStringList checklist;
        // Only the first five checklist labels go into the detail.
        for (const ApplicationChecklistItem& item : applicationCase.documentChecklist.mid(0, kTaskChecklistItems))
            checklist.append(item.label);
        const QDateTime now = Clock::current().now();
        StaffTaskEntry task;
        task.id = taskId;
        task.title = QStringLiteral("Prepare ") + student->name + QStringLiteral(" documents");
        task.detail = QStringLiteral("Review ")
            + choiceLabel(applicationCase.universityName, applicationCase.courseName) + QStringLiteral(" and check: ")
            + checklist.join(QStringLiteral(", ")) + QStringLiteral(".");
        task.assignedToEmail = assignee;
        task.assignedToName = assigneeName;
        // Due three days after creation: a task created Monday at 10:00 falls due Thursday at
        // 10:00.
        task.deadline = now.addDays(kTaskDays);
        task.status = QStringLiteral("Open");
        task.priority = QStringLiteral("High");
        task.createdByEmail = signedIn.isEmpty() ? studentEmail : signedIn;
        task.createdByName = creatorName;
        task.createdAt = now;
        task.lastUpdated = now;
        task.studentEmail = studentEmail;
        task.studentName = student->name;
        task.automated = true;
        co_await storeStaffTask(std::move(task));
        if (!scope.current())
            co_return;
        request->done.insert(step);
    }

    if (pending(QStringLiteral("log"))) {
        // Counts all ticked universities, not just the new ones: one gives "choice", two give
        // "choices".
        const qsizetype tickedCount = request->ticked.size();
        // With no session, the log is written by the system actor address under "Velmora
        // Automation".
        const QString logEmail = signedIn.isEmpty() ? settings.systemActorEmail : signedIn;
        const QString logName = signedIn.isEmpty() ? QStringLiteral("Velmora Automation")
                                                   : visibleStaffName(signedIn, emailLocalPart(signedIn));
        const QString plural = tickedCount == 1 ? QString() : QStringLiteral("s");
        const QString summary = QStringLiteral("Student asked Velmora to proceed with %1 university-course choice%2.")
                                    .arg(tickedCount)
                                    .arg(plural);
        co_await addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), logEmail, logName,
            studentEmail, student->name, summary,
            QStringLiteral("Review the checklist and confirm any missing documents."));
        if (!scope.current())
            co_return;
        request->done.insert(QStringLiteral("log"));
    }

    if (pending(QStringLiteral("submitted e-mail"))) {
        records::OrderedMap<QString, QString> submitted;
        submitted.insert(QStringLiteral("choices"), choices);
        co_await queueBrandedEmailAndSync(
            std::move(submitted), student->name, QStringLiteral("application_submitted"), studentEmail);
        if (!scope.current())
            co_return;
        request->done.insert(QStringLiteral("submitted e-mail"));
    }

    // Only what is still outstanding; nothing to ask for, no e-mail.
    records::OrderedSet<QString> missing;
    // Collects labels across all task cases; a document missing in two cases appears once, in
    // first-seen order.
    for (const StudentApplicationCase& applicationCase : taskCases)
        for (const ApplicationChecklistItem& item : applicationCase.documentChecklist)
            if (stillMissing(item))
                missing.insert(item.label);
    if (!missing.isEmpty() && pending(QStringLiteral("missing e-mail"))) {
        QStringList documents;
        for (const QString& label : missing) {
            // Stops at six labels, so the e-mail never lists more.
            if (documents.size() == kRequestMissingDocuments)
                break;
            documents.append(label);
        }
        records::OrderedMap<QString, QString> context;
        context.insert(QStringLiteral("choices"), choices);
        context.insert(QStringLiteral("documents"), documents.join(QStringLiteral(", ")));
        co_await queueBrandedEmailAndSync(
            std::move(context), student->name, QStringLiteral("missing_documents"), studentEmail);
        if (!scope.current())
            co_return;
        request->done.insert(QStringLiteral("missing e-mail"));
    }

    // The last step. finishRequest is reached only if every await above resumed within the same
    // session.
    if (pending(QStringLiteral("audit"))) {
        const AuditActor actor { studentEmail, student->name };
        co_await appendAuditTrailAndSync(QStringLiteral("Submitted application request"),
            QStringLiteral("Requested applications: ") + choices + QStringLiteral("."), student->name,
            QStringLiteral("Student"), actor);
        if (!scope.current())
            co_return;
    }
    finishRequest(kApplicationRequest, student->email, request);
}

} // namespace velmora

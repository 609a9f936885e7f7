// A student's application cases: the cases made for requested universities, the staff
// application manager's saves and deletions with their messages and milestone e-mails,
// the overall case of the student, and staff course recommendations.

#include "app/records/user_role.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace velmora {

namespace {

// Most items a new case's checklist holds.
constexpr qsizetype kChecklistLength = 6;
// Most pending documents named in the missing-documents e-mail.
constexpr qsizetype kNamedMissingDocuments = 5;
// Most staff recommendations a student keeps, newest first.
constexpr qsizetype kKeptRecommendations = 24;
// Days from now to a new case's default deadline.
constexpr int kNewCaseDays = 30;

// Said to an advisor whose change reached a case that someone else deleted meanwhile.
const char* const kCaseDeletedElsewhere
    = "This application case was deleted by someone else meanwhile, so your change was not saved.";

const QString kCounselorAdminOnly = QStringLiteral("Only the main administrator can change the assigned counsellor.");

QString caseKey(const QString& email, const QString& caseId)
{
    return email.trimmed().toLower() + QStringLiteral("\n") + caseId;
}

QString caseLabel(const StudentApplicationCase& applicationCase)
{
    // Example: "Uni · Course"; used in messages, the audit target and analytics labels.
    return applicationCase.universityName + QStringLiteral(" · ") + applicationCase.courseName;
}

// The case as stored, leaving out its last update, which every save of the
// application manager sets afresh.
ValueMap comparableCase(const StudentApplicationCase& applicationCase)
{
    // Two cases that differ only in lastUpdated compare equal, so an unchanged save is recognised.
    ValueMap map = applicationCase.toMap();
    map.remove(QStringLiteral("lastUpdated"));
    return map;
}

// Lists pending or requested checklist labels, at most five, joined by ", ". No case gives an
// empty text, which callers treat as nothing missing.
QString missingDocumentsText(const std::optional<StudentApplicationCase>& applicationCase)
{
    if (!applicationCase)
        return QString();
    QStringList labels;
    for (const ApplicationChecklistItem& item : applicationCase->documentChecklist)
        if (item.status == QStringLiteral("Pending") || item.status == QStringLiteral("Requested"))
            labels.append(item.label);
    return labels.mid(0, kNamedMissingDocuments).join(QStringLiteral(", "));
}

University placeholderUniversity(const QString& id)
{
    // Stands in for a university id found neither in the store nor in the repository: its name is
    // the id itself.
    University university;
    university.id = id;
    university.name = id;
    university.countryGroup = QStringLiteral("United Kingdom");
    university.isPublished = true;
    return university;
}

} // namespace

// ---- Cases of requested universities ------------------------------------------------------

QList<ApplicationChecklistItem> VelmoraStore::defaultChecklistForStudentApplication(const std::optional<Course>& course)
{
    // The four standard documents come first, then the course's required documents trimmed and
    // without empty ones. The ordered set drops repeats and the list stops at six, so a course
    // adds at most two labels.
    records::OrderedSet<QString> labels { QStringLiteral("Passport copy"), QStringLiteral("Academic transcripts"),
        QStringLiteral("English language evidence"), QStringLiteral("Personal statement") };
    if (course)
        for (const QString& document : course->documentsRequired) {
            const QString label = document.trimmed();
            if (!label.isEmpty())
                labels.insert(label);
        }
    QList<ApplicationChecklistItem> items;
    for (const QString& label : labels) {
        if (items.size() == kChecklistLength)
            break;
        ApplicationChecklistItem item;
        item.label = label;
        item.status = QStringLiteral("Pending");
        items.append(item);
    }
    return items;
}

QList<StudentApplicationCase> VelmoraStore::applicationCasesForStudent(const QString& studentEmail) const
{
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return {};
    QList<StudentApplicationCase> cases = student->applicationCases;
    // Returns a copy ordered by deadline; stable sorting keeps stored order for equal deadlines.
    // An unknown student gives an empty list.
    std::stable_sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
    return cases;
}

QCoro::Task<> VelmoraStore::syncApplicationCasesForRequestedUniversities(QString studentEmail)
{
    // Gives each university the student requested a case, keeping progress of existing ones, then
    // saves the record. The shared pointer keeps the record alive across the awaits.
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QDateTime now = Clock::current().now();
    // A requested university's case as new, with its stored course choice, if any.
    const auto freshCase = [this, now](const QString& universityId, const QString* storedSlug) {
        // Lookup order is the store's universities, then the repository, then a placeholder. A
        // course is chosen only when a stored slug matches one of that university's course slugs.
        std::optional<University> university = universityById(universityId);
        if (!university) {
            for (const University& seed : universityRepository())
                if (seed.id == universityId) {
                    university = seed;
                    break;
                }
        }
        if (!university)
            university = placeholderUniversity(universityId);
        std::optional<Course> course;
        if (storedSlug)
            for (const Course& candidate : university->courses)
                if (candidate.slug() == *storedSlug) {
                    course = candidate;
                    break;
                }
        StudentApplicationCase fresh;
        fresh.stage = QStringLiteral("Planning");
        fresh.offerStatus = QStringLiteral("Awaiting submission");
        fresh.depositStatus = QStringLiteral("Not started");
        fresh.casStatus = QStringLiteral("Not started");
        fresh.visaStatus = QStringLiteral("Planning");
        fresh.deadline = now.addDays(kNewCaseDays);
        fresh.statusNote = QStringLiteral("Velmora is preparing this case with you.");
        fresh.documentChecklist = defaultChecklistForStudentApplication(course);
        // The id is recomputed on every sync and is how an existing case is found. Example: "uni1"
        // with slug "msc-data" gives "uni1-msc-data"; without a choice it gives
        // "uni1-application".
        fresh.id = universityId + QStringLiteral("-") + (storedSlug ? *storedSlug : QStringLiteral("application"));
        fresh.universityId = universityId;
        fresh.universityName = university->name;
        fresh.courseSlug = course ? course->slug() : QString();
        fresh.courseName = course ? course->name : QStringLiteral("Selected course");
        fresh.lastUpdated = now;
        return fresh;
    };

    for (const QString& universityId : student->applicationRequestUniversityIds) {
        const StudentApplicationCase fresh
            = freshCase(universityId, student->selectedCourseByUniversity.find(universityId));
        const QString caseId = fresh.id;
        auto existing = std::find_if(student->applicationCases.begin(), student->applicationCases.end(),
            [&](const auto& c) { return c.id == caseId; });

        // An existing case keeps its stage, statuses, checklist and deadline; only its identity
        // and university and course fields come from the fresh case.
        StudentApplicationCase written = existing != student->applicationCases.end() ? *existing : fresh;
        written.id = caseId;
        written.universityId = universityId;
        written.universityName = fresh.universityName;
        written.courseSlug = fresh.courseSlug;
        written.courseName = fresh.courseName;
        // A case this sync leaves as it is keeps its last update, so that the save does
        // not count it as changed here and put back an older copy over another desktop's.
        if (existing != student->applicationCases.end() && comparableCase(written) == comparableCase(*existing))
            continue;
        // Only a case this sync really changes or creates gets the new time.
        written.lastUpdated = now;

        if (existing != student->applicationCases.end())
            *existing = written;
        else
            student->applicationCases.append(written);
        // A case made anew is no longer treated as deleted, so the application manager edits it
        // again instead of refusing.
        deletedCaseKeys_.remove(caseKey(student->email, caseId));
        casesDeletedElsewhere_.remove(caseKey(student->email, caseId));
    }
    notify();
    // Every university requested in the document the save stores gets its case, new
    // where none is stored: this desktop may still show one deleted elsewhere meanwhile,
    // or not know of a university requested on another desktop.
    const std::function<ValueList(const ValueMap&)> requestedCases = [freshCase](const ValueMap& merged) {
        ValueList cases;
        const Value& ids = merged.value(QStringLiteral("applicationRequestUniversityIds"));
        const Value& choices = merged.value(QStringLiteral("selectedCourseByUniversity"));
        // Non-text ids are skipped, and a course choice counts only when it is text.
        if (ids.isList())
            for (const Value& id : ids.toList()) {
                if (!id.isText())
                    continue;
                const Value* slug = choices.isMap() ? choices.toMap().find(id.toText()) : nullptr;
                const QString slugText = slug && slug->isText() ? slug->toText() : QString();
                cases.push_back(Value(freshCase(id.toText(), slug && slug->isText() ? &slugText : nullptr).toMap()));
            }
        return cases;
    };
    co_await saveStudent(student, requestedCases);
    if (!scope.current())
        co_return;
    // Every case of the student went out with that save.
    const QString prefix = caseKey(student->email, QString());
    // Removes every baseline whose key starts with the student's prefix; erase returns the next
    // position, so the loop does not skip entries.
    for (auto it = unsavedCaseBaselines_.begin(); it != unsavedCaseBaselines_.end();)
        it = it->first.startsWith(prefix) ? unsavedCaseBaselines_.erase(it) : std::next(it);
}

// ---- The application manager -------------------------------------------------------------

QCoro::Task<> VelmoraStore::updateApplicationCaseAndSync(QString studentEmail, StudentApplicationCase applicationCase)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    // Key of this case in the deletion sets, the unsaved baselines and the save counts.
    const QString key = caseKey(student->email, applicationCase.id);
    QList<StudentApplicationCase>& cases = student->applicationCases;
    const auto previous
        = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.id == applicationCase.id; });
    // A case removed meanwhile is not brought back by a dialog still holding it; one
    // the record holds again (a later request made it anew) is the case to change.
    if (deletedCaseKeys_.contains(key)) {
        // With the case absent, a deletion by someone else throws, while the advisor's own
        // deletion returns without saving or announcing.
        if (previous == cases.end()) {
            if (casesDeletedElsewhere_.contains(key))
                throw std::runtime_error(kCaseDeletedElsewhere);
            co_return;
        }
        deletedCaseKeys_.remove(key);
        casesDeletedElsewhere_.remove(key);
    }
    // What the backend holds: the case before a change whose save has not gone through,
    // else the case in memory.
    const auto unsaved = unsavedCaseBaselines_.find(key);
    // Stays empty for a case new both to the record and to the backend; every milestone it reaches
    // then sends its e-mail.
    std::optional<StudentApplicationCase> stored;
    if (unsaved != unsavedCaseBaselines_.end())
        stored = unsaved->second;
    else if (previous != cases.end())
        stored = *previous;

    // After its save the case is either in the record or gone: gone by the advisor's own
    // deletion is quiet, gone by someone else's is said.
    const auto deletedMeanwhile = [&]() {
        // The save leaves the record holding the case or not; the lambda returns false when the
        // case is still there.
        if (std::any_of(cases.begin(), cases.end(), [&](const auto& c) { return c.id == applicationCase.id; }))
            return false;
        unsavedCaseBaselines_.erase(key);
        // The advisor deleted the case herself while this change was saved: her own
        // deletion says what became of it, and nothing is announced of a case she removed.
        if (deletedCaseKeys_.contains(key) && !casesDeletedElsewhere_.contains(key))
            return true;
        // Marked so that later edits from the same dialog throw up front instead of bringing the
        // case back.
        deletedCaseKeys_.insert(key);
        casesDeletedElsewhere_.insert(key);
        throw std::runtime_error(kCaseDeletedElsewhere);
    };
    // Detects destruction of the store during the save; afterwards no member is touched.
    const QPointer<VelmoraStore> alive(this);
    // The case's save, counted while it is on its way; once one has gone through, the
    // backend holds the case as this desktop shows it. It reads the stored document even
    // when the record holds nothing new for it (a change moved back before the first was
    // written), so that a case deleted meanwhile is found gone.
    const std::function<ValueList(const ValueMap&)> noRequestedCases = [](const ValueMap&) { return ValueList(); };
    const auto saveCase = [&]() -> QCoro::Task<> {
        // The count rises before the await and drops afterwards even on failure, erased at zero. A
        // failure is rethrown only after that, so the baseline stays for a later edit to compare
        // against.
        ++caseSavesOnTheirWay_[key];
        std::exception_ptr failure;
        try {
            co_await saveStudent(student, noRequestedCases);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (const auto counted = caseSavesOnTheirWay_.find(key); counted != caseSavesOnTheirWay_.end())
            if (--counted->second <= 0)
                caseSavesOnTheirWay_.erase(counted);
        if (failure)
            std::rethrow_exception(failure);
        // The baseline is dropped only once a save went through.
        unsavedCaseBaselines_.erase(key);
    };

    // While a change of this desktop's is on its way, the backend will hold the case as
    // this desktop shows it: a change back to the case as stored before is a change to
    // store behind it, and one that matches what is shown stores nothing more but still
    // learns whether the case survived.
    if (caseSavesOnTheirWay_.contains(key)) {
        // While saves are pending, an edit equal to what is shown stores nothing new but awaits
        // one more save. deletedMeanwhile still throws if the case was deleted elsewhere. Any
        // other edit falls through and is stored.
        if (previous != cases.end() && comparableCase(*previous) == comparableCase(applicationCase)) {
            co_await saveCase();
            if (!scope.current())
                co_return;
            deletedMeanwhile();
            co_return;
        }
    } else if (stored && comparableCase(*stored) == comparableCase(applicationCase)) {
        // Nothing to store; a change that never reached the backend is given up.
        if (unsaved != unsavedCaseBaselines_.end()) {
            // An unsaved change is undone: the in-memory case goes back to its backend version and
            // the baseline is dropped.
            if (previous != cases.end())
                *previous = *stored;
            unsavedCaseBaselines_.erase(unsaved);
            notify();
        }
        co_return;
    }

    if (previous != cases.end()) {
        StudentApplicationCase replaced = applicationCase;
        // Only a replaced case gets a new lastUpdated; an appended one keeps the time it came
        // with.
        replaced.lastUpdated = Clock::current().now();
        *previous = replaced;
    } else {
        cases.append(applicationCase);
    }
    // The baseline is taken only at the first unsaved change, so across several edits it keeps the
    // backend's version. It may be empty.
    if (unsaved == unsavedCaseBaselines_.end())
        unsavedCaseBaselines_.emplace(key, stored);
    notify();

    // The case is stored before anything announces it; a case another advisor deleted
    // meanwhile stays deleted, and nothing is said of a change it never took.
    co_await saveCase();
    // Each announcement waits for the previous one and stops once the session changes. The order
    // is live update, notification, communication log, audit entry, analytics, milestone e-mails,
    // then missing documents.
    if (!scope.current())
        co_return;
    if (deletedMeanwhile())
        co_return;

    const QString label = caseLabel(applicationCase);
    co_await addStudentLiveUpdateAndSync(
        label + QStringLiteral(" is now at ") + applicationCase.stage.toLower() + QStringLiteral("."), studentEmail,
        QStringLiteral("Application progress updated"));
    if (!scope.current())
        co_return;

    co_await addStudentNotificationAndSync(applicationCase.universityName + QStringLiteral(" has been updated to ")
            + applicationCase.stage.toLower()
            + QStringLiteral(". Review the latest checklist and next steps in your "
                             "profile."),
        QStringLiteral("Application"), studentEmail, QStringLiteral("Application update"));
    if (!scope.current())
        co_return;
    // Without a session email the note is logged under the student's assigned counsellor.
    const QString staffEmail = sessionEmail().isEmpty() ? student->assignedCounselor : sessionEmail();
    co_await addCommunicationLogAndSync(QStringLiteral("Internal note"), QStringLiteral("Outbound"), staffEmail,
        visibleStaffName(staffEmail, QStringLiteral("Velmora Team")), studentEmail, student->name,
        QStringLiteral("Application tracker updated for ") + label + QStringLiteral("."), applicationCase.statusNote);
    if (!scope.current())
        co_return;
    co_await appendAuditTrailAndSync(QStringLiteral("Updated application case"),
        QStringLiteral("Stage ") + applicationCase.stage + QStringLiteral(", offer ") + applicationCase.offerStatus
            + QStringLiteral(", CAS ") + applicationCase.casStatus + QStringLiteral(", visa ")
            + applicationCase.visaStatus + QStringLiteral("."),
        label, QStringLiteral("Application"));
    if (!scope.current())
        co_return;
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    analytics.context.insert(QStringLiteral("stage"), applicationCase.stage);
    analytics.context.insert(QStringLiteral("offerStatus"), applicationCase.offerStatus);
    analytics.context.insert(QStringLiteral("casStatus"), applicationCase.casStatus);
    analytics.context.insert(QStringLiteral("visaStatus"), applicationCase.visaStatus);
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Application"), label, QStringLiteral("application_case_updated"), std::move(analytics));
    if (!scope.current())
        co_return;

    // Milestones the case reaches with this save, measured against the case as stored.
    struct Milestone {
        QString reached;
        QString before;
        QString target;
        QString templateKind;
        records::OrderedMap<QString, QString> context;
    };
    // Reads one field of the stored case through a member pointer; an empty text when nothing was
    // stored.
    const auto was = [&](QString StudentApplicationCase::*field) { return stored ? (*stored).*field : QString(); };
    QList<Milestone> milestones;
    milestones.append({ applicationCase.stage, was(&StudentApplicationCase::stage), QStringLiteral("Submitted"),
        QStringLiteral("application_submitted"),
        records::OrderedMap<QString, QString> { { QStringLiteral("choices"), label } } });
    milestones.append({ applicationCase.offerStatus, was(&StudentApplicationCase::offerStatus),
        QStringLiteral("Offer received"), QStringLiteral("offer_received"),
        records::OrderedMap<QString, QString> { { QStringLiteral("university"), applicationCase.universityName },
            { QStringLiteral("course"), applicationCase.courseName } } });
    milestones.append({ applicationCase.casStatus, was(&StudentApplicationCase::casStatus), QStringLiteral("Issued"),
        QStringLiteral("visa_next_steps"),
        records::OrderedMap<QString, QString> { { QStringLiteral("stage"), QStringLiteral("CAS issued") } } });
    milestones.append({ applicationCase.visaStatus, was(&StudentApplicationCase::visaStatus),
        QStringLiteral("Approved"), QStringLiteral("arrival_checklist"),
        records::OrderedMap<QString, QString> { { QStringLiteral("stage"), QStringLiteral("Visa approved") } } });
    for (const Milestone& milestone : milestones) {
        // An e-mail goes out only when the target is reached now and was not already reached in
        // the stored case. Example: stage "Submitted" with stored "Planning" sends; with stored
        // "Submitted" it does not.
        if (milestone.reached != milestone.target || (stored && milestone.before == milestone.target))
            continue;
        co_await queueBrandedEmailAndSync(milestone.context, student->name, milestone.templateKind, student->email);
        if (!scope.current())
            co_return;
    }

    const QString documents = missingDocumentsText(applicationCase);
    // Compares the joined first five names, so a change only beyond the fifth pending document
    // sends nothing.
    if (documents.isEmpty() || documents == missingDocumentsText(stored))
        co_return;
    records::OrderedMap<QString, QString> context;
    context.insert(QStringLiteral("choices"), label);
    context.insert(QStringLiteral("documents"), documents);
    co_await queueBrandedEmailAndSync(
        std::move(context), student->name, QStringLiteral("missing_documents"), student->email);
}

QCoro::Task<> VelmoraStore::deleteApplicationCaseAndSync(QString caseId, QString studentEmail)
{
    requireStaffWrite();
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    QList<StudentApplicationCase>& cases = student->applicationCases;
    // An id not in the record returns quietly with no announcement.
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.id == caseId; });
    if (found == cases.end())
        co_return;
    const StudentApplicationCase removed = *found;
    cases.erase(found);
    const QString key = caseKey(student->email, caseId);
    // Marks the advisor's own deletion: in deletedCaseKeys_ but not in casesDeletedElsewhere_. A
    // save of this case still on its way then ends quietly, and its baseline is dropped.
    deletedCaseKeys_.insert(key);
    casesDeletedElsewhere_.remove(key);
    unsavedCaseBaselines_.erase(key);
    notify();

    const QString label = caseLabel(removed);
    co_await addStudentLiveUpdateAndSync(label + QStringLiteral(" was removed from your case tracker by staff."),
        studentEmail, QStringLiteral("Application case removed"));
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(label + QStringLiteral(" was removed from your application tracker."),
        QStringLiteral("Application"), studentEmail, QStringLiteral("Application case removed"));
    if (!scope.current())
        co_return;
    const QString staffEmail = sessionEmail().isEmpty() ? student->assignedCounselor : sessionEmail();
    co_await addCommunicationLogAndSync(QStringLiteral("Internal note"), QStringLiteral("Outbound"), staffEmail,
        visibleStaffName(staffEmail, QStringLiteral("Velmora Team")), studentEmail, student->name,
        QStringLiteral("Application case removed for ") + label + QStringLiteral("."),
        QStringLiteral("Review saved choices and recreate the case if needed."));
    if (!scope.current())
        co_return;
    co_await appendAuditTrailAndSync(QStringLiteral("Deleted application case"),
        QStringLiteral("The application case was removed from the student record."), label,
        QStringLiteral("Application"));
    if (!scope.current())
        co_return;
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Application"), label, QStringLiteral("application_case_deleted"), std::move(analytics));
}

// ---- The student's overall case ----------------------------------------------------------

QString VelmoraStore::normalizeCounselorAssignment(const QString& entry) const
{
    // An empty entry gives "Unassigned".
    const QString typed = entry.trimmed();
    if (typed.isEmpty())
        return QStringLiteral("Unassigned");
    const QString lowered = typed.toLower();
    // Text containing '@' is looked up as an address first; otherwise, or when no advisor has that
    // address, a name equal to the entry ignoring case gives that advisor's email.
    if (lowered.contains(u'@'))
        if (const std::optional<StaffAdvisor> advisor = staffAdvisorByEmail(lowered))
            return advisor->email;
    for (const StaffAdvisor& advisor : staffAdvisors)
        if (advisor.name.trimmed().toLower() == lowered)
            return advisor.email;
    // Any text matching no advisor gives "Unassigned".
    return QStringLiteral("Unassigned");
}

QCoro::Task<> VelmoraStore::updateStudentCaseAndSync(QString studentEmail, StudentCaseUpdate update)
{
    requireStaffWrite();
    // The dialog only disables the field; the store holds the rule.
    const StudentRecord* known = findStudent(studentEmail);
    // An unknown student counts as "Unassigned", so with cloud use on only a main administrator
    // can name a counsellor for a new student.
    const QString storedCounselor = known ? known->assignedCounselor : QStringLiteral("Unassigned");
    // The rule holds only with cloud use on; offline any staff writer may change the counsellor.
    if (cloudEnabled && update.assignedCounselor != storedCounselor && !currentUserIsMainAdmin())
        throw std::runtime_error(kCounselorAdminOnly.toStdString());
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));

    student->assignedCounselor = update.assignedCounselor;
    student->applicationStage = update.applicationStage;
    student->visaStatus = update.visaStatus;
    student->accommodationStatus = update.accommodationStatus;
    student->jobSupportStatus = update.jobSupportStatus;
    // The live update is added in memory only, without a sync of its own.
    addStudentLiveUpdate(QStringLiteral("Stage: ") + update.applicationStage + QStringLiteral(" · Counselor: ")
            + update.assignedCounselor + QStringLiteral(" · Visa: ") + update.visaStatus
            + QStringLiteral(" · Accommodation: ") + update.accommodationStatus + QStringLiteral(" · Jobs: ")
            + update.jobSupportStatus + QStringLiteral("."),
        studentEmail, QStringLiteral("Case updated by staff"));
    notify();
    // Offline only memory changes; no save, notification or audit entry follows.
    if (!cloudEnabled)
        co_return;

    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(QStringLiteral("Your overall case stage is now ") + update.applicationStage
            + QStringLiteral(". Open your profile to review the latest tracker and "
                             "next steps."),
        QStringLiteral("Application"), studentEmail, QStringLiteral("Case progress updated"));
    if (!scope.current())
        co_return;
    co_await appendAuditTrailAndSync(QStringLiteral("Updated student case"),
        QStringLiteral("Case stage ") + update.applicationStage + QStringLiteral(", visa ") + update.visaStatus
            + QStringLiteral(", accommodation ") + update.accommodationStatus + QStringLiteral(", jobs ")
            + update.jobSupportStatus + QStringLiteral("."),
        student->name, QStringLiteral("Student case"));
}

// ---- Course recommendations ------------------------------------------------------------

QCoro::Task<> VelmoraStore::addStaffCourseRecommendationsAndSync(
    QList<Course> courses, QString note, QString studentEmail, University university)
{
    requireStaffWrite();
    if (courses.isEmpty())
        co_return;
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));

    // The recommender is the session, else the assigned counsellor; with neither the name is
    // "Velmora staff".
    const QString recommenderEmail = sessionEmail().isEmpty() ? student->assignedCounselor.trimmed() : sessionEmail();
    const QString recommenderName = recommenderEmail.isEmpty()
        ? QStringLiteral("Velmora staff")
        : visibleStaffName(recommenderEmail, emailLocalPart(recommenderEmail));
    const QString trimmedNote = note.trimmed();
    const QDateTime now = Clock::current().now();

    QList<StaffCourseRecommendation>& recommendations = student->staffCourseRecommendations;
    QStringList names;
    for (const Course& course : courses) {
        const QString slug = course.slug();
        // Recommending a course again replaces its old entry, so each university and course pair
        // appears once, the newest at the front.
        recommendations.removeIf([&](const StaffCourseRecommendation& r) {
            return r.universityId == university.id && r.courseSlug == slug;
        });
        StaffCourseRecommendation recommendation;
        recommendation.universityId = university.id;
        recommendation.universityName = university.name;
        recommendation.courseSlug = slug;
        recommendation.courseName = course.name;
        recommendation.recommendedByEmail = recommenderEmail;
        recommendation.recommendedByName = recommenderName;
        recommendation.note = trimmedNote;
        recommendation.createdAt = now;
        recommendations.prepend(recommendation);
        names.append(course.name);
    }
    // The cut comes after all prepends, and each course goes to the front. With 30 courses given,
    // the last 24 given stay.
    if (recommendations.size() > kKeptRecommendations)
        recommendations.resize(kKeptRecommendations);
    notify();

    // Example: one course gives its name; three give "3 courses".
    const QString what = courses.size() == 1 ? courses.first().name : QStringLiteral("%1 courses").arg(courses.size());
    const QString closing = trimmedNote.isEmpty() ? QStringLiteral(". Open Explore to review them.")
                                                  : QStringLiteral(". Note: ") + trimmedNote;
    co_await addStudentLiveUpdateAndSync(
        recommenderName + QStringLiteral(" recommended ") + what + QStringLiteral(" at ") + university.name + closing,
        studentEmail, QStringLiteral("New course recommendations"));
    if (!scope.current())
        co_return;
    const QString added = trimmedNote.isEmpty() ? QStringLiteral(" were added to your Explore page.")
                                                : QStringLiteral(" were added to your Explore page with a staff note.");
    co_await addStudentNotificationAndSync(what + QStringLiteral(" from ") + university.name + added,
        QStringLiteral("Application"), studentEmail, QStringLiteral("Staff recommended new courses"));
    if (!scope.current())
        co_return;
    co_await appendAuditTrailAndSync(QStringLiteral("Recommended courses to student"),
        QStringLiteral("Recommended ") + names.join(QStringLiteral(", ")) + QStringLiteral("."),
        student->name + QStringLiteral(" · ") + university.name, QStringLiteral("Student recommendation"));
}

} // namespace velmora

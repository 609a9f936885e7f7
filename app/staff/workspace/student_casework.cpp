/*
 * Builds the workspace's table of casework openers and lets tests swap it. Each opener looks up
 * the store that serves the card's widget, starts the matching dialog's task and hands that task
 * to the store's detach with a label naming the dialog, so the card's click handler returns at
 * once. current() answers the installed set when there is one and the workspace's own set
 * otherwise; install() fills or clears that installed slot.
 */
#include "app/staff/workspace/student_casework.h"

#include "app/records/student_record.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/staff/workspace/application_manager_dialog.h"
#include "app/staff/workspace/course_recommendation_dialog.h"
#include "app/staff/workspace/staff_upload_document_dialog.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "app/staff/workspace/student_data_operations_dialog.h"
#include "app/store/velmora_store.h"

#include <optional>

namespace velmora {

namespace {

// The dialogs report whether they saved; the cards only open them.
// The workspace's own openers; each casework screen puts its opener in place here.
StudentCaseworkOpeners workspaceOpeners()
{
    StudentCaseworkOpeners openers;
    // Unlike the other entries this one builds a widget rather than opening a dialog; the new
    // DirectChatPage is returned for the caller to push.
    openers.chatPage = [](const QString& threadEmail, const QString& senderEmail, const QString& senderName,
                           bool fromStaff) -> QWidget* {
        return new DirectChatPage(threadEmail, senderEmail, senderName, fromStaff);
    };
    // Only the case opener passes isMainAdmin on; the others ignore the flag. It passes only the
    // student's email, so the dialog resolves the record itself.
    openers.updateCase = [](QWidget* from, const StudentRecord& student, bool isMainAdmin) {
        VelmoraStore& store = VelmoraScope::of(from);
        store.detach(ignoringAnswer(openStudentCaseDialog(from, store, student.email, isMainAdmin)),
            QStringLiteral("StudentCaseDialog"));
    };
    openers.addNote = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        store.detach(ignoringAnswer(openStaffNoteDialog(from, store, student.email)), QStringLiteral("StaffNoteDialog"));
    };
    openers.logContact = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        store.detach(ignoringAnswer(openCommunicationLogDialog(from, store, student.email, student.name)),
            QStringLiteral("CommunicationLogDialog"));
    };
    openers.uploadDocument = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        store.detach(ignoringAnswer(openStaffUploadDocumentDialog(from, store, student.email)),
            QStringLiteral("StaffUploadDocumentDialog"));
    };
    openers.recommendCourses = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        // The dialog lists the catalogue's universities, which nothing may have read yet
        // in this session; it shows them as soon as the load publishes them.
        store.detach(store.ensureCatalogLoaded(), QStringLiteral("StaffCourseRecommendationDialog catalogue"));
        store.detach(ignoringAnswer(openCourseRecommendationDialog(from, store, student.email, student.name)),
            QStringLiteral("StaffCourseRecommendationDialog"));
    };
    openers.manageApplications = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        store.detach(ignoringAnswer(openApplicationManagerDialog(from, store, student.email)),
            QStringLiteral("StudentApplicationManagerDialog"));
    };
    openers.dataTools = [](QWidget* from, const StudentRecord& student, bool) {
        VelmoraStore& store = VelmoraScope::of(from);
        // This task is handed to detach as it is, without ignoringAnswer, unlike every other
        // opener here.
        store.detach(openStudentDataOperationsDialog(from, store, student.email, student.name),
            QStringLiteral("StudentDataOperationsDialog"));
    };
    return openers;
}

std::optional<StudentCaseworkOpeners>& installedOpeners()
{
    static std::optional<StudentCaseworkOpeners> openers;
    return openers;
}

} // namespace

const StudentCaseworkOpeners& StudentCaseworkOpeners::current()
{
    // Built once, on the first call, and kept for the rest of the run; installing never alters it,
    // so clearing the installed set always brings these openers back.
    static const StudentCaseworkOpeners own = workspaceOpeners();
    // An installed set wins whole: its empty entries are not filled from the workspace's own ones.
    return installedOpeners() ? *installedOpeners() : own;
}

void StudentCaseworkOpeners::install(StudentCaseworkOpeners openers)
{
    // A set counts as empty only when all eight entries are unset; setting any one of them
    // installs the whole set, leaving the others empty and their buttons disabled.
    const bool empty = !openers.updateCase && !openers.chatPage && !openers.uploadDocument && !openers.recommendCourses
        && !openers.manageApplications && !openers.addNote && !openers.logContact && !openers.dataTools;
    if (empty)
        installedOpeners().reset();
    else
        installedOpeners() = std::move(openers);
}

} // namespace velmora

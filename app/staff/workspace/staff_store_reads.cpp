/*
 * Reads staff-facing views of the store without changing it: tasks per advisor, notes and contact
 * logs per student, application case counts, and labels for shortlisted and requested
 * universities. Every address lookup goes through key(), which trims and lower-cases, so the notes
 * and log maps hit only when they are keyed by addresses normalised the same way. The course
 * labels resolve the slug a student stored for a university against that university's course list.
 */
#include "app/staff/workspace/staff_store_reads.h"

#include "app/store/velmora_store.h"

#include <algorithm>
#include <map>

namespace velmora::staff_reads {

namespace {

// For example, " Ana " becomes "ana".
QString key(const QString& email)
{
    return email.trimmed().toLower();
}

template <typename Entry>
QList<Entry> entriesOf(const std::map<QString, QList<Entry>>& byStudent, const QString& studentEmail)
{
    const auto found = byStudent.find(key(studentEmail));
    // A student with no entry yields an empty list; an entry is returned as a copy of the map's
    // list.
    return found == byStudent.end() ? QList<Entry>() : found->second;
}

// Returns nullptr when the student stored no slug for this university, or when the stored slug
// matches none of its courses.
const Course* resolvedChoice(const University& university, const StudentRecord& student)
{
    const QString* slug = student.selectedCourseByUniversity.find(university.id);
    if (!slug)
        return nullptr;
    for (const Course& course : university.courses) {
        if (course.slug() == *slug)
            return &course;
    }
    return nullptr;
}

} // namespace

QList<StaffTaskEntry> tasksForAdvisor(const VelmoraStore& store, const QString& email)
{
    const QString wanted = key(email);
    QList<StaffTaskEntry> tasks;
    for (const StaffTaskEntry& task : store.staffTasks) {
        if (key(task.assignedToEmail) == wanted)
            tasks.append(task);
    }
    // A stable sort keeps store order among tasks with equal deadlines.
    std::stable_sort(tasks.begin(), tasks.end(),
        [](const StaffTaskEntry& a, const StaffTaskEntry& b) { return a.deadline < b.deadline; });
    return tasks;
}

QList<StaffNoteEntry> staffNotesForStudent(const VelmoraStore& store, const QString& studentEmail)
{
    return entriesOf(store.staffNotesByStudent, studentEmail);
}

QList<CommunicationLogEntry> communicationLogForStudent(const VelmoraStore& store, const QString& studentEmail)
{
    return entriesOf(store.communicationLogByStudent, studentEmail);
}

int totalApplicationCaseCount(const VelmoraStore& store)
{
    int count = 0;
    for (const auto& student : store.students)
        count += int(student->applicationCases.size());
    return count;
}

int offerStageApplicationCaseCount(const VelmoraStore& store)
{
    int count = 0;
    for (const auto& student : store.students) {
        for (const StudentApplicationCase& applicationCase : student->applicationCases) {
            // The match is exact and case-sensitive, so any other spelling is not counted.
            if (applicationCase.offerStatus == QStringLiteral("Offer received"))
                ++count;
        }
    }
    return count;
}

QStringList selectedUniversityCourseLabels(const VelmoraStore& store, const QString& studentEmail)
{
    QStringList labels;
    const StudentRecord* student = store.findStudent(studentEmail);
    if (!student)
        return labels;
    for (const University& university : store.universities) {
        // Walking the catalogue gives catalogue order; shortlisted ids with no catalogue
        // university produce no label.
        if (!student->shortlistedUniversityIds.contains(university.id))
            continue;
        const Course* course = resolvedChoice(university, *student);
        labels.append(university.name + QStringLiteral(" · ")
            + (course ? course->name : QStringLiteral("awaiting course choice")));
    }
    return labels;
}

QStringList applicationRequestLabels(const VelmoraStore& store, const QString& studentEmail)
{
    QStringList labels;
    const StudentRecord* student = store.findStudent(studentEmail);
    if (!student)
        return labels;
    // A requested id with no catalogue university, or with an unresolved course, adds no label, so
    // there can be fewer labels than requests; break stops at the first match.
    for (const QString& id : student->applicationRequestUniversityIds) {
        for (const University& university : store.universities) {
            if (university.id != id)
                continue;
            if (const Course* course = resolvedChoice(university, *student))
                labels.append(university.name + QStringLiteral(" · ") + course->name);
            break;
        }
    }
    return labels;
}

} // namespace velmora::staff_reads

/*
 * Answers the discovery screens' questions about one student's course choices. Each function looks
 * the student up with findStudent and reads the record's shortlist, request or selected-course
 * fields. A stored course slug is resolved against the store's university list. chosenCourse feeds
 * resolvedChoiceLabels, and requestLabels keeps only the labels of requested universities, so both
 * lists follow catalogue order.
 */
#include "app/student/discovery/course_choice_view.h"

#include "app/store/velmora_store.h"

#include <stdexcept>

namespace velmora::course_choices {

namespace {

// Looks for the slug only in the first university carrying that id, so a missing id or slug yields
// nothing, and a later university with the same id is never searched.
std::optional<Course> courseOf(const VelmoraStore& store, const QString& slug, const QString& universityId)
{
    for (const University& university : store.universities) {
        if (university.id != universityId)
            continue;
        for (const Course& course : university.courses)
            if (course.slug() == slug)
                return course;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool isShortlisted(const VelmoraStore& store, const QString& email, const QString& universityId)
{
    const StudentRecord* student = store.findStudent(email);
    return student && student->shortlistedUniversityIds.contains(universityId);
}

bool isLocked(const VelmoraStore& store, const QString& email, const QString& universityId)
{
    const StudentRecord* student = store.findStudent(email);
    return student && student->applicationRequestUniversityIds.contains(universityId);
}

std::optional<Course> chosenCourse(const VelmoraStore& store, const QString& email, const QString& universityId)
{
    const StudentRecord* student = store.findStudent(email);
    if (!student)
        return std::nullopt;
    // A choice is stored as a slug; a slug that no longer names a course of that university reads
    // as no choice.
    const QString* slug = student->selectedCourseByUniversity.find(universityId);
    if (!slug)
        return std::nullopt;
    return courseOf(store, *slug, universityId);
}

records::OrderedMap<QString, QString> resolvedChoiceLabels(const VelmoraStore& store, const QString& email)
{
    records::OrderedMap<QString, QString> out;
    const StudentRecord* student = store.findStudent(email);
    if (!student)
        return out;
    // Walking the catalogue rather than the shortlist gives catalogue order and drops shortlisted
    // ids that are not in the catalogue.
    for (const University& university : store.universities) {
        if (!student->shortlistedUniversityIds.contains(university.id))
            continue;
        if (const std::optional<Course> course = chosenCourse(store, email, university.id))
            out.insert(university.id, university.name + QStringLiteral(" · ") + course->name);
    }
    return out;
}

QStringList requestLabels(const VelmoraStore& store, const QString& email)
{
    QStringList out;
    const StudentRecord* student = store.findStudent(email);
    if (!student)
        return out;
    // A requested university whose chosen course no longer resolves has no label here, so it is
    // left out.
    for (const auto& [id, label] : resolvedChoiceLabels(store, email))
        if (student->applicationRequestUniversityIds.contains(id))
            out.append(label);
    return out;
}

QCoro::Task<> submitRequests(VelmoraStore& store, QString email, QStringList universityIds)
{
    Q_UNUSED(store);
    Q_UNUSED(email);
    Q_UNUSED(universityIds);
    throw std::runtime_error("Sending course choices to staff is not available yet.");
    co_return;
}

} // namespace velmora::course_choices

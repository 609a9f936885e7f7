#pragma once

#include "app/records/course.h"
#include "platform/core/value.h"

#include <QList>
#include <QString>

namespace velmora {

// One catalogue university (collection universities, document id = id). Its courses
// live in a sub-collection and are attached by the catalogue loader.
struct University {
    QString id; // such as "uom"
    QString countryGroup = QStringLiteral("United Kingdom"); // "Ireland", "Canada", "Australia" or another text
    QString name;
    QString city;
    QString country; // as stored, such as "UK"
    // The nation within the United Kingdom ("England", "Scotland", "Wales",
    // "Northern Ireland"); empty or free text for the other groups.
    QString destination;
    QString description;
    QString accommodation;
    QString jobs;
    QString visaSupport;
    QList<Course> courses;
    QString imageUrl;
    bool isPublished = true;

    // Lenient, because catalogue documents come from staff edits, seed files and
    // imports: never fails on a type. Texts are trimmed text forms, the country group
    // and destination are normalised and the published flag is read from its written
    // forms. Courses start empty.
    static University fromMap(const QString& id, const ValueMap& map);
    // The 11 stored keys: no id and no courses.
    ValueMap toMap() const;

    // A copy with another course list.
    University withCourses(QList<Course> newCourses) const;
};

} // namespace velmora

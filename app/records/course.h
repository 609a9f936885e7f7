#pragma once

#include "platform/core/value.h"

#include <QString>
#include <QStringList>

namespace velmora {

// The longest course id (its slug) the catalogue stores, in UTF-8 bytes: the shared
// backend's cap on a document id. A course whose name makes a longer id is refused on
// either backend, so that both hold the same courses under the same ids.
inline constexpr qsizetype kMaxCourseIdBytes = 512;

// One course of a catalogue university, stored in the university's `courses`
// sub-collection under its slug.
struct Course {
    QString name; // such as "MSc Data Science"
    QString level; // "Undergraduate", "Postgraduate", "Foundation" or another level text
    QString duration;
    QString fee; // fee text such as "GBP 20,050"
    QString summary;
    QStringList tags;
    QString sourceUrl; // official or guide page, or empty
    QString intake;
    QString campus;
    QString academicRequirements;
    QString englishRequirements;
    QStringList documentsRequired;

    // Strict: a value of the wrong type fails the read. The source link is taken from
    // the first of sourceUrl, source_url, courseUrl, course_url and url that is given.
    static Course fromMap(const ValueMap& map);
    // The 12 stored keys.
    ValueMap toMap() const;

    // The course's id within its university and the key of a student's course choice:
    // the name lower-cased, every run of characters other than a-z and 0-9 turned
    // into one "-". The name is not trimmed, so edge blanks or brackets leave a "-".
    QString slug() const;
    // False when the slug is longer than kMaxCourseIdBytes.
    bool hasStorableId() const;
};

} // namespace velmora

#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A success story on the success wall (collection testimonials).
struct TestimonialEntry {
    QString id; // "testimonial-" and the time in milliseconds
    QString studentLabel = QStringLiteral("Velmora Student"); // how the student is named on the wall
    QString outcomeTitle;
    QString story;
    QString universityName;
    QString courseName;
    QString country;
    QString intake;
    QDateTime createdAt;
    bool featured = false;
    bool isPublished = true;

    static TestimonialEntry fromMap(const QString& id, const ValueMap& map);
    // The 10 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora

#pragma once

#include "app/records/course.h"
#include "app/records/ordered.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

class VelmoraStore;

// What the discovery screens read of a student's course choices while they draw, and
// the one request they send. Every read finds the student without inserting a record
// or notifying; an address not loaded reads as a student without choices.
namespace course_choices {

bool isShortlisted(const VelmoraStore& store, const QString& email, const QString& universityId);
// The choice was sent to staff and can no longer change.
bool isLocked(const VelmoraStore& store, const QString& email, const QString& universityId);
std::optional<Course> chosenCourse(const VelmoraStore& store, const QString& email, const QString& universityId);
// Shortlisted universities whose chosen course resolves, in catalogue order, to the
// label "university · course".
records::OrderedMap<QString, QString> resolvedChoiceLabels(const VelmoraStore& store, const QString& email);
// The labels of the choices already sent to staff.
QStringList requestLabels(const VelmoraStore& store, const QString& email);
// Sends the chosen courses of the universities to staff as application requests.
QCoro::Task<> submitRequests(VelmoraStore& store, QString email, QStringList universityIds);

} // namespace course_choices

} // namespace velmora

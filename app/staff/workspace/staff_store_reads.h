#pragma once

#include "app/records/staff_task.h"
#include "app/records/student_subcollections.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class VelmoraStore;

// The derived values of the store that the staff workspace draws from. None of them
// inserts a record or notifies, so they are safe to call while drawing.
namespace staff_reads {

// The tasks assigned to the address (trimmed, lower-cased on both sides), earliest
// deadline first.
QList<StaffTaskEntry> tasksForAdvisor(const VelmoraStore& store, const QString& email);
// Copies of a student's notes and contact entries, newest first.
QList<StaffNoteEntry> staffNotesForStudent(const VelmoraStore& store, const QString& studentEmail);
QList<CommunicationLogEntry> communicationLogForStudent(const VelmoraStore& store, const QString& studentEmail);
// Application cases of all loaded students, and those whose offer status is
// "Offer received".
int totalApplicationCaseCount(const VelmoraStore& store);
int offerStageApplicationCaseCount(const VelmoraStore& store);
// "University · Course" for each shortlisted catalogue university (catalogue order),
// "University · awaiting course choice" while no stored choice resolves.
QStringList selectedUniversityCourseLabels(const VelmoraStore& store, const QString& studentEmail);
// The resolved labels of the universities the student asked staff to proceed with, in
// request order.
QStringList applicationRequestLabels(const VelmoraStore& store, const QString& studentEmail);

} // namespace staff_reads

} // namespace velmora

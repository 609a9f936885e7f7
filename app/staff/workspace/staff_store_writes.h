/*
 * Declares five awaitable store writes for the staff workspace. Each takes the store by reference
 * and every other argument by value, so the values live in the coroutine frame across suspension.
 * VelmoraStore is only forward-declared because it is used only by reference here.
 */
#pragma once

#include "app/records/staff_task.h"
#include "app/records/testimonial_entry.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

class VelmoraStore;

// The store operations the staff workspace's screens write through.
namespace staff_writes {

QCoro::Task<> deleteStudentRecord(VelmoraStore& store, QString studentEmail);
QCoro::Task<> deleteApplicationCase(VelmoraStore& store, QString caseId, QString studentEmail);
QCoro::Task<> upsertStaffTask(VelmoraStore& store, StaffTaskEntry task);
QCoro::Task<> upsertTestimonial(VelmoraStore& store, TestimonialEntry story);
QCoro::Task<> upsertAdvisorAdmin(VelmoraStore& store, QString email, bool isAvailable, QString name,
    std::optional<QString> previousEmail, QString specialty);

} // namespace staff_writes

} // namespace velmora

#pragma once

#include "app/records/course_import.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace velmora {

// The course file imports of a university card, read in slices that hand the event loop
// back every few milliseconds, so a file of many thousand rows never freezes the window.
// They give what importCoursesFromCsv and importCoursesFromJson give for the same bytes
// and fail with the same CourseFileError.
QCoro::Task<CourseImport> readCourseCsvInSlices(QByteArray bytes);
QCoro::Task<CourseImport> readCourseJsonInSlices(QByteArray bytes);

// How long one slice may run before it hands the event loop back.
inline constexpr int kCourseReadSliceMillis = 6;

} // namespace velmora

// Feeds arbitrary bytes to both course file readers. A file that cannot be imported
// must end in CourseFileError; anything else escaping, or a crash, is a finding.
#include "app/records/course_import.h"

#include <cstddef>
#include <cstdint>

using velmora::CourseFileError;

namespace {

void checkImport(const velmora::CourseImport& import)
{
    for (const velmora::Course& course : import.courses) {
        // Every parsed course carries the five required values.
        if (course.name.isEmpty() || course.level.isEmpty() || course.duration.isEmpty() || course.fee.isEmpty()
            || course.summary.isEmpty())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        checkImport(velmora::importCoursesFromCsv(bytes));
    } catch (const CourseFileError&) {
    }
    try {
        checkImport(velmora::importCoursesFromJson(bytes));
    } catch (const CourseFileError&) {
    }
    return 0;
}

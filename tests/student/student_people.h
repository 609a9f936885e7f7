#pragma once

// The student the student screens' tests sign in as when the test needs no one in
// particular, beside the shared people.

#include <QString>

namespace velmora::test {

inline const QString kStudent = QStringLiteral("student@example.com");

} // namespace velmora::test

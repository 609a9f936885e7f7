#pragma once

// The people the tests sign in as and write about, each address written once, so that
// test files compiled together agree on them. Harnesses name them by the part they
// play (the staff member a harness signs in as) with references to these.

#include <QString>

namespace velmora::test {

// Students.
inline const QString kAna = QStringLiteral("ana@example.com");
inline const QString kAnaDoc = QStringLiteral("students/ana@example.com");
inline const QString kBen = QStringLiteral("ben@example.com");
inline const QString kAmara = QStringLiteral("amara@example.com");

// Staff.
inline const QString kAdmin = QStringLiteral("admin@velmora.test");
inline const QString kAmy = QStringLiteral("amy@velmora.test");
inline const QString kRowan = QStringLiteral("rowan@velmora.test");
inline const QString kTeam = QStringLiteral("team@velmora.test");

// The password the tests register accounts with.
inline const QString kPassword = QStringLiteral("correct horse 42");

} // namespace velmora::test

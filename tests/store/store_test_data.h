#pragma once

// People, document paths and records that several store tests arrange, beside the
// people every test program shares (tests/support/people.h).

#include "app/records/course.h"
#include "app/records/staff_advisor.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace velmora::test {

// A staff member the tests sign in as, or name as the author of staff work.
inline const QString kAdvisor = QStringLiteral("advisor@velmora.test");
inline const QString kRowanDoc = QStringLiteral("staff/rowan@velmora.test");
inline const QString kRuntimePath = QStringLiteral("publicConfig/runtimeServices");

// A catalogue course with only its name and the documents it requires.
inline Course course(const QString& name, QStringList documents = {})
{
    Course c;
    c.name = name;
    c.documentsRequired = std::move(documents);
    return c;
}

// A staff directory entry.
inline StaffAdvisor advisor(const QString& email, const QString& name)
{
    StaffAdvisor entry;
    entry.email = email;
    entry.name = name;
    return entry;
}

} // namespace velmora::test

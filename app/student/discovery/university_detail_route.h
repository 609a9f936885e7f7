#pragma once

#include "app/records/university.h"

#include <QString>

class QWidget;

namespace velmora {

// Opens the detail page of a university for the student, starting from a course query
// (empty for none). Every card and "View Details" of the discovery screens goes
// through here.
void openUniversityDetail(
    QWidget* from, const QString& email, const University& university, const QString& courseQuery);

} // namespace velmora

#pragma once

#include "app/records/university.h"
#include "app/shell/machinery/screen_page.h"

#include <QString>

namespace velmora {

// Opens the detail page of a university for the student, starting from a course query
// (empty for none). Every card and "View Details" of the discovery screens goes
// through here.
void openUniversityDetail(
    QWidget* from, const QString& email, const University& university, const QString& courseQuery);

// What the detail page shows until it is built: the university's name as title and a
// short line, holding what the page was opened with.
class UniversityDetailStandIn : public ScreenPage {
    Q_OBJECT

public:
    UniversityDetailStandIn(QString email, University university, QString courseQuery, QWidget* parent = nullptr);

    const QString& email() const { return email_; }
    const University& university() const { return university_; }
    const QString& initialCourseQuery() const { return courseQuery_; }

private:
    QString email_;
    University university_;
    QString courseQuery_;
};

} // namespace velmora

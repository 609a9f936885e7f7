#include "app/student/discovery/university_detail_route.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"
#include "app/student/discovery/catalogue_search.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

void openUniversityDetail(QWidget* from, const QString& email, const University& university, const QString& courseQuery)
{
    if (Navigator* navigator = Navigator::find(from))
        navigator->push(new UniversityDetailStandIn(email, university, courseQuery));
}

UniversityDetailStandIn::UniversityDetailStandIn(
    QString email, University university, QString courseQuery, QWidget* parent)
    : ScreenPage(university.name, parent)
    , email_(std::move(email))
    , university_(std::move(university))
    , courseQuery_(std::move(courseQuery))
{
    setObjectName(QStringLiteral("universityDetailPage"));
    QVBoxLayout* column = scrollColumn();
    column->addWidget(theme::label(buildStudentFacingUniversityNote(university_), theme::TextRole::BodyLarge));
    if (!courseQuery_.isEmpty()) {
        auto* query = theme::label(QStringLiteral("Course search: ") + courseQuery_, theme::TextRole::BodyMedium);
        query->setObjectName(QStringLiteral("detailCourseQuery"));
        column->addWidget(query);
    }
    column->addStretch(1);
}

} // namespace velmora

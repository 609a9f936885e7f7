#pragma once

#include "app/records/course.h"
#include "app/records/university.h"
#include "app/student/discovery/catalogue_search.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// What the explorer's filters and settled query are.
struct ExploreFilters {
    QString countryGroup = QStringLiteral("United Kingdom");
    QString destination = QStringLiteral("All");
    QString area = QStringLiteral("All"); // a row label, kept while its row is inactive
    QString level = QStringLiteral("All");
    QString query; // trimmed

    bool operator==(const ExploreFilters&) const = default;
};

// One listed university and the courses its card shows.
struct ExploreUniversityResult {
    bool isDirectCourseMatch = false;
    int matchedCourseCount = 0;
    bool showMatchedCourses = false;
    University university;
    QList<Course> visibleCourses;
};

struct ExploreResults {
    QList<UniversityAreaOption> activeAreas;
    QString effectiveArea = QStringLiteral("All"); // the chosen area while its row is active
    std::optional<UniversityAreaOption> areaOption;
    QList<ExploreUniversityResult> areaResults; // every result when there is no area row
    QList<ExploreUniversityResult> nearbyResults;
    int countryUniversityCount = 0; // universities of the chosen group, published or not
};

// The explorer's results over an indexed catalogue: published universities of the
// group and destination, narrowed by the area row, each with its direct or similar
// course matches or a hit on its own text, ranked direct, similar, text only, then by
// the number of matched courses, then by name.
ExploreResults resolveExploreResults(const CatalogueSearchIndex& index, const ExploreFilters& filters);

} // namespace velmora

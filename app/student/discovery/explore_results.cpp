/*
 * Turns a prepared catalogue index and the explorer's filters into two ranked university lists,
 * one inside the chosen area and one nearby. resolveExploreResults first finds the active area
 * row, then walks the published universities of the group and destination. It asks the index where
 * each one sits relative to the area and hands the rest to resultFor. resultFor filters courses by
 * level and then tries, in order, a direct match on every query word, a scored partial match, and
 * a match on the university's own text. rankResults orders each list by that kind, then by matched
 * count, then by name.
 */
#include "app/student/discovery/explore_results.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// Direct matches rank 2, similar-course matches 1, and text-only or no-query results 0.
int rank(const ExploreUniversityResult& result)
{
    if (result.isDirectCourseMatch)
        return 2;
    return result.showMatchedCourses ? 1 : 0;
}

// Copies up to count courses in the order of picked. A shorter picked list gives fewer courses.
QList<Course> firstCourses(const QList<Course>& courses, const std::vector<qsizetype>& picked, size_t count)
{
    QList<Course> out;
    for (size_t i = 0; i < picked.size() && i < count; ++i)
        out.append(courses[picked[i]]);
    return out;
}

std::optional<ExploreUniversityResult> resultFor(
    const CatalogueSearchIndex& index, qsizetype at, const ExploreFilters& filters, const PreparedSearchQuery& query)
{
    const University& university = index.universities()[at];
    const QList<Course>& courses = university.courses;

    std::vector<qsizetype> levelCourses;
    levelCourses.reserve(size_t(courses.size()));
    // The literal "All" keeps every course; any other value must equal the course's level exactly.
    const bool anyLevel = filters.level == QLatin1String("All");
    for (qsizetype i = 0; i < courses.size(); ++i)
        if (anyLevel || courses[i].level == filters.level)
            levelCourses.push_back(i);

    ExploreUniversityResult result;
    result.university = university;
    // With no query, the card shows the first three courses at the chosen level and no match flags
    // are set.
    if (query.isEmpty()) {
        result.visibleCourses = firstCourses(courses, levelCourses, 3);
        return result;
    }

    // The texts are read only for a query: an index still being built builds them here.
    const QStringList& haystacks = index.courseHaystacks(at);
    // Tokens missing from every course of the university are never looked for course
    // by course: a query none of whose tokens is there costs one look per token.
    const PreparedSearchQuery::WordSet possible = query.wordsIn(index.courseVocabulary(at));
    std::vector<qsizetype> direct;
    // When the prepared query is not empty but has no tokens, each course text is tested with
    // matches, restricted to the words found in the vocabulary.
    if (query.tokens().isEmpty()) {
        for (qsizetype i : levelCourses)
            if (query.matches(haystacks[i], possible))
                direct.push_back(i);
    } else if (possible == query.allWords()) {
        const std::vector<quint64> holding = query.coursesHoldingEveryToken(index, at);
        for (qsizetype i : levelCourses)
            if ((holding[size_t(i) / 64] >> (i % 64)) & 1)
                direct.push_back(i);
    }
    if (!direct.empty()) {
        result.isDirectCourseMatch = true;
        result.showMatchedCourses = true;
        // The count is every direct match, while the card shows at most four.
        result.matchedCourseCount = int(direct.size());
        result.visibleCourses = firstCourses(courses, direct, 4);
        return result;
    }

    // No course holds every word: the courses sharing some of them, best first.
    std::vector<std::pair<int, qsizetype>> scored;
    for (qsizetype i : levelCourses)
        if (const int score = query.score(haystacks[i], possible); score > 0)
            scored.emplace_back(score, i);
    if (!scored.empty()) {
        // Sorts by higher score first, and breaks ties by course name in ascending order.
        std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return courses[a.second].name < courses[b.second].name;
        });
        std::vector<qsizetype> similar;
        // At most four similar courses are kept, so matchedCourseCount never exceeds 4 here.
        for (size_t i = 0; i < scored.size() && i < 4; ++i)
            similar.push_back(scored[i].second);
        result.showMatchedCourses = true;
        result.matchedCourseCount = int(similar.size());
        result.visibleCourses = firstCourses(courses, similar, 4);
        return result;
    }

    // The last chance is the university's own text. A query with no tokens counts as a hit here.
    const bool textHit = query.tokens().isEmpty() || query.matches(index.universityHaystack(at));
    if (!textHit)
        return std::nullopt;
    // Even when the level filter leaves no courses, a text hit still lists the university, with an
    // empty course list.
    result.visibleCourses = firstCourses(courses, levelCourses, 3);
    return result;
}

void rankResults(QList<ExploreUniversityResult>& results)
{
    // The sort is stable and ends on the university name, so equal results keep a fixed order
    // between runs.
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        if (rank(a) != rank(b))
            return rank(a) > rank(b);
        if (a.matchedCourseCount != b.matchedCourseCount)
            return a.matchedCourseCount > b.matchedCourseCount;
        return a.university.name < b.university.name;
    });
}

} // namespace

ExploreResults resolveExploreResults(const CatalogueSearchIndex& index, const ExploreFilters& filters)
{
    ExploreResults out;
    // effectiveArea and areaOption are set only when the chosen area label is one of the active
    // rows. Otherwise they stay "All" and unset, and every result lands in areaResults.
    out.activeAreas = index.activeAreaOptions(filters.countryGroup, filters.destination);
    for (const UniversityAreaOption& row : out.activeAreas) {
        if (row.label == filters.area) {
            out.effectiveArea = row.label;
            out.areaOption = row;
            break;
        }
    }

    const PreparedSearchQuery query(filters.query);
    const bool anyDestination = filters.destination == QLatin1String("All");
    const QList<University>& universities = index.universities();
    for (qsizetype i = 0; i < universities.size(); ++i) {
        const University& university = universities[i];
        // Counted before the published, destination and area checks, so it includes universities
        // that are not listed.
        if (university.countryGroup == filters.countryGroup)
            ++out.countryUniversityCount;
        if (!university.isPublished || university.countryGroup != filters.countryGroup
            || (!anyDestination && university.destination != filters.destination))
            continue;
        // The place decides first: a university outside the area is never searched.
        const AreaPlacement placement = out.areaOption ? index.placement(i, *out.areaOption) : AreaPlacement::primary;
        if (placement == AreaPlacement::none)
            continue;
        std::optional<ExploreUniversityResult> result = resultFor(index, i, filters, query);
        if (!result)
            continue;
        (placement == AreaPlacement::primary ? out.areaResults : out.nearbyResults).append(std::move(*result));
    }
    rankResults(out.areaResults);
    rankResults(out.nearbyResults);
    return out;
}

} // namespace velmora

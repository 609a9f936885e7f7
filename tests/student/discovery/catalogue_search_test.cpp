/*
 * Checks the catalogue search functions by their expected outputs: splitting queries into tokens,
 * matching and scoring courses, picking similar courses, destination and area lists, search links
 * and course sources, the student note, and ranked explorer results from a CatalogueSearchIndex.
 * Most groups are table-driven. A row struct holds inputs and expected values, a TestWithParam
 * subclass runs one check per row, and INSTANTIATE_TEST_SUITE_P names each case after the row's
 * name field. Helpers at the top build courses and universities with defaults, so each row states
 * only what it varies. Tests of links and sources install searchSettings through
 * ScopedDeploymentSettings for the length of the test.
 */
#include "app/student/discovery/catalogue_search.h"
#include "app/student/discovery/explore_results.h"

#include "app/records/deployment_settings.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Builds a Course from the fields the searches read. The level defaults to Undergraduate, so rows
// that leave it out share one level when an anchor is compared.
Course course(const QString& name, const QString& level = QStringLiteral("Undergraduate"),
    const QString& campus = QString(), const QStringList& tags = {})
{
    Course c;
    c.name = name;
    c.level = level;
    c.campus = campus;
    c.tags = tags;
    return c;
}

// Builds a University in country UK with destination England unless given, and moves the courses
// in. Other fields keep the type's defaults, which rows rely on to be published and counted in the
// default group.
University university(const QString& id, const QString& name, const QString& city,
    const QString& destination = QStringLiteral("England"), QList<Course> courses = {})
{
    University u;
    u.id = id;
    u.name = name;
    u.city = city;
    u.country = QStringLiteral("UK");
    u.destination = destination;
    u.courses = std::move(courses);
    return u;
}

// These reducers turn result lists into their labels or names in order, so expectations compare
// plain string lists and catch any change in ranking.
QStringList labels(const QList<UniversityAreaOption>& rows)
{
    QStringList out;
    for (const UniversityAreaOption& row : rows)
        out << row.label;
    return out;
}

QStringList names(const QList<Course>& courses)
{
    QStringList out;
    for (const Course& c : courses)
        out << c.name;
    return out;
}

// Takes each explorer result's university name, keeping rank order.
QStringList names(const QList<ExploreUniversityResult>& results)
{
    QStringList out;
    for (const ExploreUniversityResult& r : results)
        out << r.university.name;
    return out;
}

Settings searchSettings()
{
    Settings s;
    s.webSearchUrl = QStringLiteral("https://search.example/?q=");
    s.courseGuideHosts = { QStringLiteral("guide.example"), QStringLiteral("www.guide.example"),
        QStringLiteral("study-uk.council.example") };
    return s;
}

// ---- Tokens ---------------------------------------------------------------------------

struct TokenRow {
    const char* name;
    QString query;
    QStringList tokens;
};

class SearchTokens : public testing::TestWithParam<TokenRow> { };

// Queries are lower-cased and split at any character outside a to z and 0 to 9. Repeats therefore
// survive in order, and an accented letter splits a word, so Montréal gives montr and al.
TEST_P(SearchTokens, SplitAtEverythingButLowerCaseLettersAndDigits)
{
    EXPECT_EQ(courseSearchTokens(GetParam().query), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchTokens,
    testing::Values(TokenRow { "Blank", QStringLiteral("   "), {} },
        TokenRow { "PunctuationOnly", QStringLiteral("  ++ -- !"), {} },
        TokenRow { "RepeatsStayInOrder", QStringLiteral("Data data SCIENCE"), { "data", "data", "science" } },
        TokenRow { "SymbolsSplit", QStringLiteral("C++/AI (MSc)"), { "c", "ai", "msc" } },
        TokenRow { "AccentedLettersSplit", QStringLiteral("Montréal 2025"), { "montr", "al", "2025" } }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Match and score ------------------------------------------------------------------

struct ScoreRow {
    const char* name;
    Course course;
    QString query;
    // Optional course to compare level, campus and tags with. It is empty when the row scores the
    // query alone.
    std::optional<Course> anchor;
    bool matches;
    int score;
};

class MatchAndScore : public testing::TestWithParam<ScoreRow> { };

// The expected scores fit 3 for each query token found in the course text, counting repeats, plus
// 12 when the whole lower-cased query appears in it. So computer science gives 3+3+12=18, science
// computer only 6, put inside computer gives 3+12=15, and ++ has no tokens yet earns 12 in C++
// Systems. A match needs every token, so computer history scores 3 but does not match.
TEST_P(MatchAndScore, FollowTheWholeQueryAndItsTokens)
{
    const ScoreRow& row = GetParam();
    EXPECT_EQ(courseMatchesSearch(row.course, row.query), row.matches);
    // The anchor is passed as a pointer into the row's optional, or null when the row has none.
    EXPECT_EQ(courseSimilarityScore(row.course, row.query, row.anchor ? &*row.anchor : nullptr), row.score);
}

// Shared course for most score rows. Its campus City and its tags AI and Data only count when a
// row gives an anchor.
const Course kScience = course(QStringLiteral("BSc Computer Science"), QStringLiteral("Undergraduate"),
    QStringLiteral("City"), { QStringLiteral("AI"), QStringLiteral("Data") });

// With an anchor, an equal level adds 3 even when both levels are empty, and an empty campus adds
// nothing. AnchoredLevelCampusTwoTags gets 3 from computer, 3 from Undergraduate, and 7 from
// campus City with the two shared tags in another order, for 13. Accented text is found only when
// the query has the same accent, since MONTRÉAL lower-cases to montréal but Montreal never reaches
// é.
INSTANTIATE_TEST_SUITE_P(Rows, MatchAndScore,
    testing::Values(ScoreRow { "AdjacentWords", kScience, QStringLiteral("computer science"), {}, true, 18 },
        ScoreRow { "ReversedWords", kScience, QStringLiteral("science computer"), {}, true, 6 },
        ScoreRow { "OneOfTwoWords", kScience, QStringLiteral("computer history"), {}, false, 3 },
        ScoreRow { "InsideLongerWord", kScience, QStringLiteral("put"), {}, true, 15 },
        ScoreRow { "RepeatedWordCountsTwice", kScience, QStringLiteral("science science"), {}, true, 6 },
        ScoreRow { "EmptyQuery", kScience, QStringLiteral("  "), {}, false, 0 },
        ScoreRow { "PunctuationNotInText", kScience, QStringLiteral("++"), {}, false, 0 },
        ScoreRow { "PunctuationInText", course(QStringLiteral("C++ Systems")), QStringLiteral("++"), {}, true, 12 },
        ScoreRow { "AnchoredLevelCampusTwoTags", kScience, QStringLiteral("computer history"),
            course(QStringLiteral("Other"), QStringLiteral("Undergraduate"), QStringLiteral("City"),
                { QStringLiteral("Data"), QStringLiteral("AI") }),
            false, 13 },
        ScoreRow { "EmptyCampusEarnsNothing", course(QStringLiteral("Law")), QStringLiteral(""),
            course(QStringLiteral("Other")), false, 3 },
        ScoreRow { "EmptyLevelsAreEqual", course(QStringLiteral("Law"), QString()), QStringLiteral(""),
            course(QStringLiteral("Other"), QString()), false, 3 },
        ScoreRow { "CapitalsMatch", kScience, QStringLiteral("COMPUTER SCIENCE"), {}, true, 18 },
        ScoreRow { "AccentedCapitalsMatch", course(QStringLiteral("Études in Montréal")), QStringLiteral("MONTRÉAL"),
            {}, true, 18 },
        ScoreRow { "UnaccentedDoesNotFindAccented", course(QStringLiteral("Études in Montréal")),
            QStringLiteral("Montreal"), {}, false, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// For data science, Data Science scores 18 and Data Analytics and Science 6. Data Law, Data
// Studies, Science Communication and data studies score 3 each. Ties go by code-point name order,
// so the four places keep Data Law and Data Studies. Law scores 0 and is never offered.
TEST(SimilarCourses, BestFirstThenByNameLeavingOutExcludedNamesAtMostFour)
{
    const QList<Course> courses { course(QStringLiteral("data studies")), course(QStringLiteral("Data Studies")),
        course(QStringLiteral("Data Analytics and Science")), course(QStringLiteral("Science Communication")),
        course(QStringLiteral("Law")), course(QStringLiteral("Data Law")), course(QStringLiteral("Data Science")) };

    // Upper case sorts before lower case among equal scores.
    EXPECT_EQ(names(similarCoursesForQuery(courses, QStringLiteral("data science"))),
        QStringList({ "Data Science", "Data Analytics and Science", "Data Law", "Data Studies" }));

    // A course sharing only its name with an excluded one is left out too; the first
    // excluded course anchors the score by level, campus and tags.
    Course anchor = course(QStringLiteral("Data Law"));
    // The helper leaves the anchor's campus and tags empty, so only its level can earn points.
    // Postgraduate lets the Law course, set to Postgraduate below, score 3 on level alone.
    anchor.level = QStringLiteral("Postgraduate");
    QList<Course> withPostgraduate = courses;
    withPostgraduate[4].level = QStringLiteral("Postgraduate");
    // With query data, every remaining data course scores 3+12=15 and Law 3, so Law falls past the
    // four. Data Law is dropped because its name equals an excluded name, though this copy is not
    // the anchor object itself.
    EXPECT_EQ(names(similarCoursesForQuery(withPostgraduate, QStringLiteral("data"), { anchor })),
        QStringList({ "Data Analytics and Science", "Data Science", "Data Studies", "data studies" }));
    // An empty query leaves only level points, so Law alone scores above zero.
    EXPECT_EQ(names(similarCoursesForQuery(withPostgraduate, QStringLiteral(""), { anchor })), QStringList({ "Law" }));
    // Without an anchor nothing scores, and courses scoring zero are left out.
    EXPECT_TRUE(similarCoursesForQuery(courses, QStringLiteral("")).isEmpty());
}

// ---- Destinations and areas -------------------------------------------------------------

TEST(Destinations, FourGroupsAndOnlyAllForAnyOther)
{
    // Only these two country names have sub-destinations. Any other country gets All alone, as
    // Germany shows.
    EXPECT_EQ(destinationsForCountry(QStringLiteral("United Kingdom")),
        QStringList({ "All", "England", "Scotland", "Wales", "Northern Ireland" }));
    EXPECT_EQ(destinationsForCountry(QStringLiteral("Ireland")), QStringList({ "All", "Dublin", "Cork", "Galway" }));
    EXPECT_EQ(destinationsForCountry(QStringLiteral("Germany")), QStringList({ "All" }));
    // The full area table has 28 rows, whether or not any is active.
    EXPECT_EQ(universityAreaOptions().size(), 28);
}

struct AreaRow {
    const char* name;
    QList<University> universities;
    QString destination;
    // Expected area labels in order, for the United Kingdom and the row's destination.
    QStringList active;
};

class ActiveAreas : public testing::TestWithParam<AreaRow> { };

// An area is active when a published university's city matches one of the area's places as whole
// words. One city can activate several areas: Manchester lights Manchester, Liverpool and
// Sheffield, while Chester stays out of Manchester because chester sits there only inside a word.
TEST_P(ActiveAreas, OfferOnlyAreasWithAPublishedUniversity)
{
    const AreaRow& row = GetParam();
    EXPECT_EQ(labels(activeUniversityAreaOptions(QStringLiteral("United Kingdom"), row.destination, row.universities)),
        row.active);
    // The index gives the same rows.
    EXPECT_EQ(labels(CatalogueSearchIndex(row.universities)
                         .activeAreaOptions(QStringLiteral("United Kingdom"), row.destination)),
        row.active);
}

// Copy marked unpublished, which activates no area and shows in no result.
University unpublished(University u)
{
    u.isPublished = false;
    return u;
}

// The rows show that a destination keeps only its own areas, that Newcastle upon Tyne activates
// Newcastle and Kingston activates Greater London, and that a city with no letters activates
// nothing.
INSTANTIATE_TEST_SUITE_P(Rows, ActiveAreas,
    testing::Values(
        AreaRow { "SalfordIsManchester", { university("s", "Salford U", "Salford") }, "All", { "Manchester" } },
        AreaRow { "BathIsNearBristol", { university("b", "Bath U", "Bath") }, "England", { "Bristol" } },
        AreaRow { "ScotlandHidesEnglandRows", { university("e", "Edinburgh U", "Edinburgh", "Scotland") }, "Scotland",
            { "Edinburgh", "Glasgow" } },
        AreaRow { "ScotlandWithAnEnglishCity", { university("x", "X", "Manchester", "Scotland") }, "Scotland", {} },
        AreaRow { "UnpublishedOffersNothing", { unpublished(university("s", "Salford U", "Salford")) }, "All", {} },
        AreaRow { "BlankCity", { university("p", "P", "  -- ") }, "All", {} },
        AreaRow { "WholeWordsOnlyManchester", { university("m", "M", "Manchester") }, "All",
            { "Manchester", "Liverpool", "Sheffield" } },
        AreaRow {
            "ChesterIsNotInsideManchester", { university("c", "C", "Chester") }, "All", { "Liverpool", "Bangor" } },
        AreaRow { "LongerCityHoldsThePlace", { university("n", "N", "Newcastle upon Tyne") }, "All", { "Newcastle" } },
        AreaRow { "ShorterCityStandsInThePlace", { university("k", "K", "Kingston") }, "All", { "Greater London" } },
        AreaRow {
            "AmpersandReadsAsAnd", { university("h", "H", "Perth & Kinross") }, "All", { "Highlands & Islands" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AreaResolution, OnlyActiveRowsResolve)
{
    const QList<University> list { university("s", "Salford U", "Salford") };
    const auto uk = QStringLiteral("United Kingdom");
    // Manchester resolves because Salford activates its row.
    ASSERT_TRUE(resolveUniversityAreaOption(uk, QStringLiteral("All"), QStringLiteral("Manchester"), list));
    EXPECT_EQ(resolveUniversityAreaOption(uk, QStringLiteral("All"), QStringLiteral("Manchester"), list)->label,
        QStringLiteral("Manchester"));
    // Leeds resolves to nothing because no university in the list activates it.
    EXPECT_FALSE(resolveUniversityAreaOption(uk, QStringLiteral("All"), QStringLiteral("Leeds"), list));
    // All resolves to no row.
    EXPECT_FALSE(resolveUniversityAreaOption(uk, QStringLiteral("All"), QStringLiteral("All"), list));
    // Under Scotland the Manchester row is not offered, so it does not resolve either.
    EXPECT_FALSE(resolveUniversityAreaOption(uk, QStringLiteral("Scotland"), QStringLiteral("Manchester"), list));
}

// ---- Links and sources --------------------------------------------------------------------

TEST(OfficialLinks, EncodeTheTextAsOneQueryComponent)
{
    // The settings stay installed until the test ends, since the builders read the search address
    // from them.
    const ScopedDeploymentSettings settings(searchSettings());
    University u = university("x", "Queen's \"Royal\" U", "Belfast");
    // The name is wrapped in quotes and the whole text is encoded as one query value: quotes
    // become %22, the apostrophe %27 and spaces +.
    EXPECT_EQ(buildOfficialUniversitySearchUrl(u),
        QStringLiteral(
            "https://search.example/?q=%22Queen%27s+%22Royal%22+U%22+Belfast+UK+official+university+website"));
    // A blank city and an empty country leave two + signs between the quoted name and the fixed
    // words.
    u.city = QStringLiteral("  ");
    u.country = QString();
    EXPECT_EQ(buildOfficialUniversitySearchUrl(u),
        QStringLiteral("https://search.example/?q=%22Queen%27s+%22Royal%22+U%22++official+university+website"));
    // For a course, the course name and the university name are each quoted, + becomes %2B, &
    // becomes %26, and the city is not used.
    EXPECT_EQ(buildOfficialCourseSearchUrl(university("t", "Tech U", "Leeds"), course(QStringLiteral("C++ & Rust"))),
        QStringLiteral("https://search.example/?q=%22C%2B%2B+%26+Rust%22+%22Tech+U%22+official+course"));
}

struct SourceRow {
    const char* name;
    QString link;
    QString domain;
    // Whether the host is exactly one of the listed guide hosts.
    bool guide;
    // Whether the course counts as officially sourced. That is any non-blank link that is not a
    // guide link, even one that does not parse or has no host.
    bool verified;
};

class CourseSources : public testing::TestWithParam<SourceRow> { };

// Links are trimmed and hosts lower-cased before comparing, and compared whole, so
// courses.guide.example is no guide host though guide.example is.
TEST_P(CourseSources, GuideHostsAreComparedExactly)
{
    const ScopedDeploymentSettings settings(searchSettings());
    const SourceRow& row = GetParam();
    EXPECT_EQ(sourceDomain(row.link), row.domain);
    EXPECT_EQ(isThirdPartyCourseSourceUrl(row.link), row.guide);
    // Only sourceUrl is set, so the verified flag depends on the link alone.
    Course c;
    c.sourceUrl = row.link;
    EXPECT_EQ(hasVerifiedOfficialCourseSource(c), row.verified);
}

INSTANTIATE_TEST_SUITE_P(Rows, CourseSources,
    testing::Values(SourceRow { "Empty", "", "", false, false }, SourceRow { "Blank", "   ", "", false, false },
        SourceRow { "BareGuideHost", "https://guide.example/course/1", "guide.example", true, false },
        SourceRow { "WwwGuideHost", " HTTPS://WWW.Guide.Example/x ", "www.guide.example", true, false },
        SourceRow { "ListedSubdomain", "https://study-uk.council.example/", "study-uk.council.example", true, false },
        SourceRow { "UnlistedSubdomain", "https://courses.guide.example/", "courses.guide.example", false, true },
        SourceRow { "Official", "https://www.uni.example/msc", "www.uni.example", false, true },
        SourceRow { "Unparsable", "http://[broken", "", false, true },
        SourceRow { "NoHost", "see the prospectus", "", false, true }),
    [](const auto& info) { return std::string(info.param.name); });

// Three courses give the count 3 in the first note. With a blank city, the place clause and the
// count sentence give way to the general sentence. The empty country appears in neither text.
TEST(StudentFacingNote, NamesThePlaceAndTheCourseCount)
{
    University leeds = university("l", "Leeds U", "Leeds", "England",
        { course(QStringLiteral("A")), course(QStringLiteral("B")), course(QStringLiteral("C")) });
    leeds.country = QString();
    const QString advice = QStringLiteral(" Use the official university website to confirm the latest entry "
                                          "requirements, tuition fees, deadlines, modules, and course availability "
                                          "before making decisions.");
    EXPECT_EQ(buildStudentFacingUniversityNote(leeds),
        QStringLiteral("Leeds U is listed in the Velmora university catalogue for Leeds. 3 course titles are "
                       "currently listed in the live catalogue for this university.")
            + advice);
    University nowhere = university("n", "Nowhere U", " ");
    nowhere.country = QString();
    EXPECT_EQ(buildStudentFacingUniversityNote(nowhere),
        QStringLiteral("Nowhere U is listed in the Velmora university catalogue. Course titles are added here as they "
                       "become available in the live catalogue.")
            + advice);
}

// ---- Explorer results ----------------------------------------------------------------------

ExploreFilters filtersFor(
    const QString& query, const QString& area = QStringLiteral("All"), const QString& level = QStringLiteral("All"))
{
    // Area and level default to All, the values that narrow nothing.
    ExploreFilters f;
    f.query = query;
    f.area = area;
    f.level = level;
    return f;
}

TEST(ExploreResults, RankDirectThenSimilarThenTextOnlyThenCountThenName)
{
    // Many Direct has two courses holding both words, so it leads. Alpha and Zeta tie on one and
    // go by name. Similar shares only data with Data History, and Text Only matches through its
    // city. No Hit shares nothing and is dropped.
    const QList<University> list {
        university("t", "Text Only", "Data Science Park", "England", { course(QStringLiteral("Law")) }),
        university("s", "Similar", "Leeds", "England", { course(QStringLiteral("Data History")) }),
        university("d1", "Zeta Direct", "Leeds", "England", { course(QStringLiteral("Data Science")) }),
        university("d2", "Alpha Direct", "Leeds", "England", { course(QStringLiteral("Data Science")) }),
        university("d3", "Many Direct", "Leeds", "England",
            { course(QStringLiteral("Data Science")), course(QStringLiteral("Applied Data Science")) }),
        university("n", "No Hit", "Leeds", "England", { course(QStringLiteral("Law")) }),
    };
    const ExploreResults results = resolveExploreResults(CatalogueSearchIndex(list), filtersFor("data science"));
    EXPECT_EQ(names(results.areaResults),
        QStringList({ "Many Direct", "Alpha Direct", "Zeta Direct", "Similar", "Text Only" }));
    // A similar-only result still shows its course box, counting the one course that holds a word.
    const ExploreUniversityResult& similar = results.areaResults[3];
    EXPECT_FALSE(similar.isDirectCourseMatch);
    EXPECT_TRUE(similar.showMatchedCourses);
    EXPECT_EQ(similar.matchedCourseCount, 1);
    // A university found only by its own text shows no box, and its visible courses are all of its
    // courses.
    const ExploreUniversityResult& textOnly = results.areaResults[4];
    EXPECT_FALSE(textOnly.showMatchedCourses);
    EXPECT_EQ(names(textOnly.visibleCourses), QStringList({ "Law" }));
    EXPECT_EQ(results.areaResults[0].matchedCourseCount, 2);
}

// The words of a query spread over several courses of one university, or standing
// inside longer words, or only in the university's own text.
TEST(ExploreResults, WordsSpreadOverCoursesFindSimilarCoursesOnly)
{
    University text = university("t", "Text Only", "Leeds", "England", { course(QStringLiteral("Law")) });
    text.description = QStringLiteral("Home of marine zoology research.");
    const QList<University> list {
        university("s", "Spread", "Leeds", "England",
            { course(QStringLiteral("Marine Biology")), course(QStringLiteral("Law")),
                course(QStringLiteral("Zoology Today")) }),
        university("p", "Prefix", "Leeds", "England", { course(QStringLiteral("Zookeeping")) }),
        text,
        university("n", "No Hit", "Leeds", "England", { course(QStringLiteral("Law")) }),
    };
    const CatalogueSearchIndex index(list);

    // No single course holds both marine and zoology, so Spread is similar, not direct, and shows
    // only the two courses that hold a word. Prefix holds neither word, and Text Only matches
    // through its description.
    const ExploreResults both = resolveExploreResults(index, filtersFor("marine zoology"));
    EXPECT_EQ(names(both.areaResults), QStringList({ "Spread", "Text Only" }));
    ASSERT_EQ(both.areaResults.size(), 2);
    EXPECT_FALSE(both.areaResults[0].isDirectCourseMatch);
    EXPECT_EQ(names(both.areaResults[0].visibleCourses), QStringList({ "Marine Biology", "Zoology Today" }));
    EXPECT_FALSE(both.areaResults[1].showMatchedCourses);

    // zoo sits inside Zookeeping, Zoology Today and the description's zoology, so all three
    // universities are found, with Prefix first as a direct match.
    const ExploreResults inside = resolveExploreResults(index, filtersFor("zoo"));
    EXPECT_EQ(names(inside.areaResults), QStringList({ "Prefix", "Spread", "Text Only" }));
    ASSERT_EQ(inside.areaResults.size(), 3);
    EXPECT_TRUE(inside.areaResults[0].isDirectCourseMatch);
    EXPECT_EQ(names(inside.areaResults[1].visibleCourses), QStringList({ "Zoology Today" }));

    // Spread holds each word in a different course and shows both, Law before Marine Biology
    // rather than in catalogue order.
    const ExploreResults partly = resolveExploreResults(index, filtersFor("marine law"));
    ASSERT_FALSE(partly.areaResults.isEmpty());
    EXPECT_EQ(partly.areaResults[0].university.name, u"Spread");
    EXPECT_EQ(names(partly.areaResults[0].visibleCourses), QStringList({ "Law", "Marine Biology" }));
}

// The courses holding every token, found from a university's words, are exactly the
// courses whose own texts match, past the 64th and 128th course too.
TEST(ExploreResults, CoursesHoldingEveryTokenAreThoseWhoseTextsMatch)
{
    // With 140 courses the bit sets span three 64-bit words, so bits past the 64th and 128th
    // course are checked too.
    const QStringList subjects { "Data Science", "Computer Science", "Law", "Marine Biology", "Zoology 2",
        "Database Design", "Science Communication" };
    QList<Course> courses;
    // Every third course, from index 0, is Postgraduate, and every fifth is tagged data-led, so
    // queries such as led and postgraduate computer can only be answered through levels and tags.
    for (int i = 0; i < 140; ++i)
        courses.append(course(subjects[i % subjects.size()] + QStringLiteral(" %1").arg(i),
            i % 3 ? QStringLiteral("Undergraduate") : QStringLiteral("Postgraduate"), QString(),
            { i % 5 ? QStringLiteral("career") : QStringLiteral("data-led") }));
    const CatalogueSearchIndex index({ university("u", "Wide", "Leeds", "England", courses) });
    for (const char* text : { "data science", "scien", "ta sc", "data data", "science data", "law 13", "2",
             "zoology data", "led", "postgraduate computer", "xylophone" }) {
        const PreparedSearchQuery query { QString::fromLatin1(text) };
        // Bit i%64 of word i/64 is set when course i of university 0 holds every token. The loop
        // checks each bit against matching that course's own text.
        const std::vector<quint64> holding = query.coursesHoldingEveryToken(index, 0);
        int found = 0;
        for (qsizetype i = 0; i < courses.size(); ++i) {
            const bool held = (holding[size_t(i) / 64] >> (i % 64)) & 1;
            EXPECT_EQ(held, query.matches(index.courseHaystacks(0)[i])) << text << " course " << i;
            found += held;
        }
        // Every query except xylophone must hit at least one course, so the check never passes on
        // all-false sets alone.
        if (QByteArray(text) != "xylophone") {
            EXPECT_GT(found, 0) << text;
        }
    }
}

// An index built over a changed catalogue from the previous one searches exactly like an
// index built afresh: every changed university is indexed again, whatever field changed.
TEST(ExploreResults, AnIndexBuiltFromThePreviousOneFindsEveryChange)
{
    const QList<University> before {
        university("a", "Alpha", "Leeds", "England", { course(QStringLiteral("Law")), course(QStringLiteral("History")) }),
        university("b", "Beta", "York", "England", { course(QStringLiteral("Chemistry")) }),
    };
    // Each row changes one part of a copy of the catalogue and names a query that only the changed
    // text can answer.
    struct Row {
        const char* name;
        void (*change)(QList<University>&);
        const char* query;
    };
    const Row rows[] = {
        { "CourseName", [](QList<University>& l) { l[0].courses[1].name = QStringLiteral("Marine Biology"); },
            "marine" },
        { "CourseTag", [](QList<University>& l) { l[1].courses[0].tags = { QStringLiteral("robotics") }; },
            "robotics" },
        { "CourseAdded", [](QList<University>& l) { l[1].courses.append(course(QStringLiteral("Nursing"))); },
            "nursing" },
        { "UniversityText", [](QList<University>& l) { l[1].description = QStringLiteral("Volcano studies."); },
            "volcano" },
        { "UniversityCity", [](QList<University>& l) { l[0].city = QStringLiteral("Manchester"); }, "manchester" },
        { "UniversityAdded", [](QList<University>& l) {
             l.append(university("c", "Gamma", "Bath", "England", { course(QStringLiteral("Geology")) }));
         }, "geology" },
        { "UniversitiesReordered", [](QList<University>& l) { std::swap(l[0], l[1]); }, "chemistry" },
    };
    // The previous index with all its texts built, with only its first, with none; and
    // one more revision between it and the changed catalogue, built not at all.
    for (const int builtSlices : { 2, 1, 0 }) {
        for (const bool between : { false, true }) {
            CatalogueSearchIndex previous(before);
            for (int slice = 0; slice < builtSlices; ++slice)
                previous.buildSome(0);
            // middle is made from previous over the same catalogue, and buildSome is never called
            // on it, so it stands as a revision with no texts of its own built.
            const CatalogueSearchIndex middle(before, previous);
            for (const Row& row : rows) {
                SCOPED_TRACE(testing::Message() << row.name << " after " << builtSlices << " slices"
                                                << (between ? ", one revision between" : ""));
                QList<University> after = before;
                row.change(after);
                // The reused index must equal an index built afresh, field by field and in
                // university order, which also catches the reordered row.
                const CatalogueSearchIndex reused(after, between ? middle : previous);
                const CatalogueSearchIndex fresh(after);
                ASSERT_EQ(reused.size(), fresh.size());
                for (qsizetype i = 0; i < fresh.size(); ++i) {
                    EXPECT_EQ(reused.universityHaystack(i), fresh.universityHaystack(i));
                    EXPECT_EQ(reused.courseHaystacks(i), fresh.courseHaystacks(i));
                    EXPECT_EQ(reused.courseVocabulary(i), fresh.courseVocabulary(i));
                }
                const ExploreFilters filters = filtersFor(QString::fromLatin1(row.query));
                // The fresh index must find something, so the comparison below is never between
                // two empty lists.
                EXPECT_FALSE(resolveExploreResults(fresh, filters).areaResults.isEmpty());
                EXPECT_EQ(names(resolveExploreResults(reused, filters).areaResults),
                    names(resolveExploreResults(fresh, filters).areaResults));
            }
        }
    }
}

// The texts are built a slice at a time; a search before the last slice reads the texts
// it needs and finds what a complete index finds.
TEST(ExploreResults, ASearchWhileTheIndexIsBuiltFindsWhatACompleteIndexFinds)
{
    const QStringList subjects { "Law", "Marine Biology", "Data Science", "History", "Zoology" };
    QList<University> list;
    // University u has u%3+1 courses, and only the eighth has a description, so the volcano query
    // can only be answered by the last university's text.
    for (int u = 0; u < 8; ++u) {
        QList<Course> courses;
        for (int c = 0; c <= u % 3; ++c)
            courses.append(course(subjects[(u + c) % subjects.size()] + QStringLiteral(" %1").arg(u)));
        University entry = university(QStringLiteral("u%1").arg(u), QStringLiteral("University %1").arg(u),
            QStringLiteral("Leeds"), QStringLiteral("England"), courses);
        if (u == 7)
            entry.description = QStringLiteral("Home of volcano research.");
        list.append(entry);
    }
    CatalogueSearchIndex complete(list);
    // buildSome returns true once the last slice is built, so this loop leaves the reference index
    // complete.
    while (!complete.buildSome(0)) { }

    // Each result is summarised as its name, its visible courses and a direct marker, so the
    // comparison covers order, courses and match kind.
    const auto summary = [](const ExploreResults& results) {
        QStringList out;
        for (const ExploreUniversityResult& r : results.areaResults)
            out << r.university.name + QStringLiteral(": ") + names(r.visibleCourses).join(QStringLiteral(", "))
                    + (r.isDirectCourseMatch ? QStringLiteral(" (direct)") : QString());
        return out;
    };
    struct Row {
        const char* name;
        const char* query;
        int slicesBefore; // each slice builds one university here
        int slicesAfter; // a search with words reads every university's texts; none without
    };
    const Row rows[] = {
        { "DirectMatchesNoneBuilt", "marine biology", 0, 0 },
        { "DirectMatchesOneBuilt", "history", 1, 0 },
        { "SimilarOnly", "marine law", 3, 0 },
        { "UniversityTextOfTheLast", "volcano", 7, 0 },
        { "EmptyQuery", "", 2, 6 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogueSearchIndex index(list);
        for (int slice = 0; slice < row.slicesBefore; ++slice)
            EXPECT_FALSE(index.buildSome(0));
        ASSERT_FALSE(index.isComplete());
        const ExploreFilters filters = filtersFor(QString::fromLatin1(row.query));
        const QStringList expected = summary(resolveExploreResults(complete, filters));
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(summary(resolveExploreResults(index, filters)), expected);
        // What the search built is not built again, and the slices still finish.
        int slices = 1;
        while (!index.buildSome(0))
            ++slices;
        EXPECT_EQ(slices, std::max(1, row.slicesAfter));
        EXPECT_EQ(summary(resolveExploreResults(index, filters)), expected);
    }
}

TEST(ExploreResults, LevelNarrowsTheCoursesOnly)
{
    const QList<University> list { university("u", "Only Undergraduate", "Leeds", "England",
        { course(QStringLiteral("Data Science")), course(QStringLiteral("History")) }) };
    const CatalogueSearchIndex index(list);
    // A Postgraduate filter with no query still lists the university, but with no visible course.
    const ExploreResults empty = resolveExploreResults(index, filtersFor("", "All", "Postgraduate"));
    ASSERT_EQ(empty.areaResults.size(), 1);
    EXPECT_TRUE(empty.areaResults[0].visibleCourses.isEmpty());
    // The university's own text still lists it, without a course box.
    const ExploreResults searched = resolveExploreResults(index, filtersFor("leeds", "All", "Postgraduate"));
    ASSERT_EQ(searched.areaResults.size(), 1);
    EXPECT_FALSE(searched.areaResults[0].showMatchedCourses);
    // A query that only courses could answer finds nothing once the level hides those courses.
    EXPECT_TRUE(resolveExploreResults(index, filtersFor("data science", "All", "Postgraduate")).areaResults.isEmpty());
}

TEST(ExploreResults, AreaSplitsPrimaryAndNearbyAndAnInactiveAreaShowsAll)
{
    QList<University> list { university("m", "Manchester U", "Manchester"), university("s", "Salford U", "Salford"),
        university("l", "Leeds U", "Leeds"), university("x", "Exeter U", "Exeter"),
        university("c", "Chichester U", "Chichester") };
    // The Manchester area holds Manchester U and Salford U, since Salford activates that row.
    // Leeds U is listed as nearby, while Exeter U and Chichester U appear in neither list.
    ExploreResults results = resolveExploreResults(CatalogueSearchIndex(list), filtersFor("", "Manchester"));
    ASSERT_TRUE(results.areaOption);
    EXPECT_EQ(results.effectiveArea, QStringLiteral("Manchester"));
    EXPECT_EQ(names(results.areaResults), QStringList({ "Manchester U", "Salford U" }));
    EXPECT_EQ(names(results.nearbyResults), QStringList({ "Leeds U" }));

    // Chester's row stays inactive: "Chichester" holds "chester" only inside a word.
    results = resolveExploreResults(CatalogueSearchIndex(list), filtersFor("", "Bangor"));
    // An inactive area gives no option and falls back to All, listing every university with none
    // nearby.
    EXPECT_FALSE(results.areaOption);
    EXPECT_EQ(results.effectiveArea, QStringLiteral("All"));
    EXPECT_EQ(results.areaResults.size(), 5);
    EXPECT_TRUE(results.nearbyResults.isEmpty());
}

TEST(ExploreResults, PunctuationQueryListsEveryUniversityWithoutCourseBoxes)
{
    const QList<University> list { university("a", "A", "Leeds", "England", { course(QStringLiteral("Law")) }),
        university("b", "B", "York", "England", { course(QStringLiteral("Art")) }) };
    // ?! yields no tokens, so it narrows nothing, yet no result shows a course box.
    const ExploreResults results = resolveExploreResults(CatalogueSearchIndex(list), filtersFor("?!"));
    EXPECT_EQ(names(results.areaResults), QStringList({ "A", "B" }));
    for (const ExploreUniversityResult& r : results.areaResults)
        EXPECT_FALSE(r.showMatchedCourses);
}

TEST(ExploreResults, CountsTheGroupAndKeepsToIt)
{
    // Toronto U belongs to group Canada, so it is neither counted nor listed in the default
    // search.
    University canadian = university("t", "Toronto U", "Toronto", "Ontario");
    canadian.countryGroup = QStringLiteral("Canada");
    const QList<University> list { university("a", "A", "Leeds"), unpublished(university("b", "B", "York")), canadian };
    const ExploreResults results = resolveExploreResults(CatalogueSearchIndex(list), filtersFor(""));
    // The count of 2 includes the unpublished York university as well as A, while the results list
    // only the published A.
    EXPECT_EQ(results.countryUniversityCount, 2);
    EXPECT_EQ(names(results.areaResults), QStringList({ "A" }));
}

} // namespace
} // namespace velmora

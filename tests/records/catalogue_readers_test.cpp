/*
 * Checks the catalogue record readers for universities, courses, accommodation and jobs against
 * one shared table of stored maps. For each reader, a row says whether the read succeeds and
 * writes a given value under the checked key, fails with RecordReadError, or does not apply. The
 * parameterised test runs every row through every reader, reads with fromMap and compares the
 * value that toMap writes back. The university reader turns numbers, flags, lists and maps into
 * text and accepts written forms of the published flag, while the course and listing readers
 * reject such values. Separate tests cover country normalisation, course slugs, key sets and round
 * trips.
 */
#include "app/records/accommodation_listing.h"
#include "app/records/job_listing.h"
#include "app/records/university.h"
#include "tests/records/record_test_support.h"

#include <optional>

namespace velmora {
namespace {

// What one reader makes of a stored map: the written value of the checked key, a
// failed read, or nothing when the record has no such key.
struct Outcome {
    // NotApplicable is the default, so a reader goes unchecked for a row unless the row names an
    // outcome for it.
    enum Kind { NotApplicable, Fails, Reads } kind = NotApplicable;
    Value value;
};
// reads(v) expects v under the key after the round trip, fails expects a throw, and na skips the
// reader; these keep each table row short.
Outcome reads(Value v) { return {Outcome::Reads, std::move(v)}; }
const Outcome fails{Outcome::Fails, {}};
const Outcome na{};

struct ReaderCase {
    const char* name;
    ValueMap stored;
    QString key;
    Outcome university;
    Outcome course;
    Outcome listing; // the job reader follows the same rules as the accommodation reader
};

// Builds a list value of texts, which gives the tag rows an expected list to compare with.
Value texts(std::initializer_list<const char*> items)
{
    ValueList out;
    for (const char* item : items)
        out.emplace_back(item);
    return Value(std::move(out));
}

// INSTANTIATE_TEST_SUITE_P below expands this table, and each row's name becomes its test name, so
// names must stay unique and use only letters, digits and underscores.
const ReaderCase kReaderCases[] = {
    // Numbers, flags and lists where text is expected.
    {"NameAsInteger", {{"name", 42}}, "name", reads("42"), fails, na},
    {"CityAsDouble", {{"city", 2.5}}, "city", reads("2.5"), na, fails},
    {"CityAsFlag", {{"city", true}}, "city", reads("true"), na, fails},
    {"CityAsList", {{"city", Value::list({"a", 1})}}, "city", reads("[a, 1]"), na, fails},
    {"CityAsMap", {{"city", Value::map({{"x", 1}})}}, "city", reads("{x: 1}"), na, fails},
    {"NameWithBlanks", {{"name", "  MSc Data Science "}}, "name", reads("MSc Data Science"),
     reads("  MSc Data Science "), na},
    {"CityNull", {{"city", nullptr}}, "city", reads(""), na, reads("")},
    {"ImageAsNumber", {{"imageUrl", 7}}, "imageUrl", reads("7"), na, fails},
    // The published flag's written forms: only the university reader accepts them.
    {"PublishedTextTrue", {{"isPublished", "true"}}, "isPublished", reads(true), na, fails},
    {"PublishedTextDraft", {{"isPublished", "Draft"}}, "isPublished", reads(false), na, fails},
    {"PublishedTextNo", {{"isPublished", " no "}}, "isPublished", reads(false), na, fails},
    {"PublishedTextZero", {{"isPublished", "0"}}, "isPublished", reads(false), na, fails},
    {"PublishedTextFalse", {{"isPublished", "FALSE"}}, "isPublished", reads(false), na, fails},
    {"PublishedTextPublished", {{"isPublished", "Published"}}, "isPublished", reads(true), na, fails},
    {"PublishedOtherText", {{"isPublished", "maybe"}}, "isPublished", reads(true), na, fails},
    {"PublishedNumberZero", {{"isPublished", 0}}, "isPublished", reads(false), na, fails},
    {"PublishedDoubleZero", {{"isPublished", 0.0}}, "isPublished", reads(false), na, fails},
    {"PublishedNumberTwo", {{"isPublished", 2}}, "isPublished", reads(true), na, fails},
    {"PublishedList", {{"isPublished", Value::list({})}}, "isPublished", reads(true), na, fails},
    {"PublishedFalse", {{"isPublished", false}}, "isPublished", reads(false), na, reads(false)},
    {"PublishedAbsent", {}, "isPublished", reads(true), na, reads(true)},
    {"PublishedNull", {{"isPublished", nullptr}}, "isPublished", reads(true), na, reads(true)},
    // Tag and feature lists check their elements when read.
    {"TagsAsText", {{"tags", "AI"}}, "tags", na, fails, na},
    {"TagsWithNumber", {{"tags", Value::list({"AI", 3})}}, "tags", na, fails, na},
    {"TagsKept", {{"tags", texts({"AI", "Data"})}}, "tags", na, reads(texts({"AI", "Data"})), na},
    {"FeaturesWithNull", {{"features", Value::list({"Gym", nullptr})}}, "features", na, na, fails},
    {"DocumentsAsMap", {{"documentsRequired", Value::map({})}}, "documentsRequired", na, fails, na},
    // The course link's alias chain: only absent or null keys are skipped.
    {"SourceUrlEmptyStopsChain", {{"sourceUrl", ""}, {"source_url", "https://a"}}, "sourceUrl", na, reads(""), na},
    {"SourceUrlNullSkipped", {{"sourceUrl", nullptr}, {"url", "https://u"}}, "sourceUrl", na, reads("https://u"), na},
    {"SourceUrlCourseUrlOnly", {{"course_url", "https://c"}}, "sourceUrl", na, reads("https://c"), na},
    {"SourceUrlChainOrderNotMapOrder", {{"url", "https://u"}, {"courseUrl", "https://cu"}}, "sourceUrl", na,
     reads("https://cu"), na},
    {"SourceUrlAliasMistyped", {{"source_url", 5}}, "sourceUrl", na, fails, na},
    {"SourceUrlNoneGiven", {}, "sourceUrl", na, reads(""), na},
};

// Runs one reader for one row: NotApplicable never calls read, Fails expects RecordReadError, and
// Reads compares the value written under key.
void check(const Outcome& expected, const std::function<ValueMap()>& read, const QString& key, const char* reader)
{
    // One row checks up to four readers, so the trace names the reader that failed.
    SCOPED_TRACE(reader);
    switch (expected.kind) {
    case Outcome::NotApplicable: return;
    case Outcome::Fails:
        EXPECT_THROW(read(), records::RecordReadError);
        return;
    case Outcome::Reads: {
        ValueMap written;
        // Assigning inside ASSERT_NO_THROW reports a throw as a failure. Because the assert ends
        // only this helper, the remaining readers of the row are still checked.
        ASSERT_NO_THROW(written = read());
        EXPECT_EQ(written.value(key), expected.value);
        return;
    }
    }
}

class CatalogueReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(CatalogueReaders, LenientUniversityStrictCourseAndListings)
{
    const ReaderCase& c = GetParam();
    // The university and listing readers take an id, while Course::fromMap reads from the map
    // alone.
    check(c.university, [&] { return University::fromMap("u1", c.stored).toMap(); }, c.key, "university");
    check(c.course, [&] { return Course::fromMap(c.stored).toMap(); }, c.key, "course");
    check(c.listing, [&] { return AccommodationListing::fromMap("acc1", c.stored).toMap(); }, c.key, "listing");
    // Job listings write highlights and have no features key, so only the features rows skip the
    // job reader; every other listing outcome applies to jobs too.
    if (c.key != u"features")
        check(c.listing, [&] { return JobListing::fromMap("job1", c.stored).toMap(); }, c.key, "job");
}

// Names each instantiated test after its row, for example
// Records/CatalogueReaders.NameAsInteger/NameAsInteger.
INSTANTIATE_TEST_SUITE_P(Records, CatalogueReaders, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(University, NormalisesCountryGroupAndDerivesDestination)
{
    struct Case {
        ValueMap stored;
        const char* group;
        const char* destination;
    };
    // The countryGroup is trimmed and matched without regard to case, aliases such as 'uK' map to
    // United Kingdom, and a blank or missing group defaults to it. Without a stored destination,
    // only the United Kingdom group derives one, from the country text, giving England when no
    // nation is named. A stored destination is trimmed and kept.
    const Case cases[] = {
        {{}, "United Kingdom", "England"},
        {{{"countryGroup", "   "}}, "United Kingdom", "England"},
        {{{"countryGroup", "uK"}}, "United Kingdom", "England"},
        {{{"countryGroup", " Great Britain "}}, "United Kingdom", "England"},
        {{{"countryGroup", "Republic of Ireland"}}, "Ireland", ""},
        {{{"countryGroup", "CANADA"}}, "Canada", ""},
        {{{"countryGroup", "australia"}}, "Australia", ""},
        {{{"countryGroup", " Scotland "}}, "Scotland", ""},
        {{{"country", "Edinburgh, SCOTLAND"}}, "United Kingdom", "Scotland"},
        {{{"country", "wales"}}, "United Kingdom", "Wales"},
        {{{"country", "Northern Ireland"}}, "United Kingdom", "Northern Ireland"},
        {{{"country", "UK"}}, "United Kingdom", "England"},
        {{{"country", "UK"}, {"destination", "  Wales "}}, "United Kingdom", "Wales"},
        {{{"countryGroup", "Canada"}, {"destination", "Ontario"}}, "Canada", "Ontario"},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the stored map itself is printed on failure.
        SCOPED_TRACE(Value(c.stored).debugString().toStdString());
        const University u = University::fromMap("x", c.stored);
        EXPECT_EQ(u.countryGroup, QString::fromUtf8(c.group));
        EXPECT_EQ(u.destination, QString::fromUtf8(c.destination));
    }
}

TEST(University, EmptyMapWritesDefaultsWithoutIdOrCourses)
{
    // The id comes from the argument and courses start empty; neither appears in the written map.
    const University u = University::fromMap("new-uni", {});
    EXPECT_EQ(u.id, QStringLiteral("new-uni"));
    EXPECT_TRUE(u.courses.isEmpty());
    // Eleven keys: empty texts, the United Kingdom group with England as destination, and
    // published by default.
    const ValueMap expected{
        {"countryGroup", "United Kingdom"}, {"name", ""}, {"city", ""}, {"country", ""}, {"destination", "England"},
        {"description", ""}, {"accommodation", ""}, {"jobs", ""}, {"visaSupport", ""}, {"imageUrl", ""},
        {"isPublished", true}};
    EXPECT_EQ(u.toMap(), expected);
}

TEST(University, WithCoursesKeepsEverythingElse)
{
    University u = University::fromMap("uom", {{"name", "University of Manchester"}, {"isPublished", false}});
    Course c;
    c.name = QStringLiteral("MSc Data Science");
    // withCourses returns a copy whose written map matches the original, which shows that courses
    // are not written, and leaves u's course list empty.
    const University changed = u.withCourses({c});
    EXPECT_EQ(changed.toMap(), u.toMap());
    EXPECT_EQ(changed.id, u.id);
    ASSERT_EQ(changed.courses.size(), 1);
    EXPECT_TRUE(u.courses.isEmpty());
}

TEST(Course, SlugKeepsEdgeSeparators)
{
    // Lowercase, and each run of characters other than ASCII letters and digits becomes one
    // hyphen, with edges kept. So ')' leaves a trailing hyphen, a leading space gives a leading
    // one, and 'é ' merges into one hyphen in 'caf-studies'.
    const std::pair<const char*, const char*> cases[] = {
        {"MSc Data Science", "msc-data-science"},
        {"International Foundation in Engineering", "international-foundation-in-engineering"},
        {"MSc Data Science (Part-time)", "msc-data-science-part-time-"},
        {" BA Education", "-ba-education"},
        {"LLM  International -- Law", "llm-international-law"},
        {"Café Studies 2", "caf-studies-2"},
        {"", ""},
    };
    for (const auto& [name, slug] : cases) {
        Course c;
        c.name = QString::fromUtf8(name);
        EXPECT_EQ(c.slug(), QString::fromUtf8(slug)) << name;
    }
}

TEST(Course, WritesTwelveKeysAndReadsThemBack)
{
    Course c;
    c.name = QStringLiteral("MSc FinTech");
    c.tags = {QStringLiteral("FinTech"), QStringLiteral("Finance")};
    c.sourceUrl = QStringLiteral("https://example.org/fintech");
    c.documentsRequired = {QStringLiteral("Passport")};
    const ValueMap written = c.toMap();
    // Twelve keys in write order; the round trip then checks that lists and the link survive a
    // read.
    EXPECT_EQ(written.keys(), QStringList({"name", "level", "duration", "fee", "summary", "tags", "sourceUrl", "intake",
                                           "campus", "academicRequirements", "englishRequirements",
                                           "documentsRequired"}));
    EXPECT_EQ(Course::fromMap(written).toMap(), written);
}

TEST(AccommodationListing, EmptyMapReadsAsBlankPublishedListing)
{
    const AccommodationListing l = AccommodationListing::fromMap("acc9", {});
    EXPECT_EQ(l.id, QStringLiteral("acc9"));
    const ValueMap written = l.toMap();
    ASSERT_EQ(written.size(), 24);
    // The written map has 24 keys; counting 16 texts and 7 lists leaves one key, the isPublished
    // flag checked below.
    int texts = 0, lists = 0;
    for (const auto& [key, value] : written) {
        if (value.isText()) {
            EXPECT_TRUE(value.toText().isEmpty()) << key.toStdString();
            ++texts;
        } else if (value.isList()) {
            EXPECT_TRUE(value.toList().empty()) << key.toStdString();
            ++lists;
        }
    }
    EXPECT_EQ(texts, 16); // the seventeenth text is the id, which is never written
    EXPECT_EQ(lists, 7);
    EXPECT_EQ(written.value("isPublished"), Value(true));
    EXPECT_EQ(written.keys().first(), QStringLiteral("universityId"));
    EXPECT_EQ(written.keys().last(), QStringLiteral("isPublished"));
}

TEST(AccommodationListing, PartnerCopyReadsLikeAnyOtherAndDropsProvider)
{
    // sourceProvider is accepted on read without error but is not kept in the written form.
    const ValueMap stored{{"title", "Amber House"}, {"sourceProvider", "amber"}, {"unitOptions", Value::list({"Studio"})}};
    const AccommodationListing l = AccommodationListing::fromMap("amber-17", stored);
    EXPECT_EQ(l.title, QStringLiteral("Amber House"));
    EXPECT_EQ(l.unitOptions, QStringList{QStringLiteral("Studio")});
    EXPECT_FALSE(l.toMap().contains("sourceProvider"));
}

TEST(JobListing, MissingHighlightsAndFlagReadAsEmptyAndPublished)
{
    const JobListing j = JobListing::fromMap("job9", {{"title", "Barista"}});
    EXPECT_TRUE(j.highlights.isEmpty());
    EXPECT_TRUE(j.isPublished);
    const ValueMap written = j.toMap();
    // Twelve keys, with highlights in the slot where accommodation has its feature list; the id is
    // not written.
    EXPECT_EQ(written.keys(), QStringList({"universityId", "title", "employer", "city", "pay", "summary", "category",
                                           "schedule", "distance", "highlights", "imageUrl", "isPublished"}));
    EXPECT_EQ(JobListing::fromMap("job9", written).toMap(), written);
}

} // namespace
} // namespace velmora

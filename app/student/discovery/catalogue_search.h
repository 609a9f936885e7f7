#pragma once

#include "app/records/course.h"
#include "app/records/university.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// Searching the catalogue: query tokens, the lower-case search texts of universities and
// courses, course matching and similarity, the destinations and the city/area table,
// and the links to official pages. Pure functions: none touches the store.

// The query trimmed and lower-cased, split at every run of characters other than a-z
// and 0-9; repeated words stay, in query order.
QStringList courseSearchTokens(const QString& query);

// The lower-case text a university is searched in: its own fields, not its courses.
QString universitySearchHaystack(const University& university);
// The lower-case text a course is searched in: its fields, tags and required documents.
QString courseSearchHaystack(const Course& course);

// A course matches when its text holds the whole query, or every token of it anywhere
// (also inside longer words). An empty query matches nothing.
bool courseMatchesSearch(const Course& course, const QString& query);
// 12 for the whole query, 3 per token found (repeats count again); against an anchor
// also 3 for the same level, 1 for the same non-empty campus and 3 per shared tag.
int courseSimilarityScore(const Course& course, const QString& query, const Course* anchor = nullptr);
// At most 4 courses scoring above 0, best first, equal scores by name. Courses named
// like one in `exclude` are left out; the first of `exclude` is the anchor.
QList<Course> similarCoursesForQuery(
    const QList<Course>& courses, const QString& query, const QList<Course>& exclude = {});

class CatalogueSearchIndex;

// A query prepared once for many texts: the same rules as the functions above, over
// search texts made by the two haystack functions.
class PreparedSearchQuery {
public:
    explicit PreparedSearchQuery(const QString& query);

    // Trimmed and lower-cased.
    const QString& text() const { return text_; }
    const QStringList& tokens() const { return tokens_; }
    bool isEmpty() const { return text_.isEmpty(); }

    bool matches(const QString& haystack) const;
    // The score without an anchor.
    int score(const QString& haystack) const;

    // Bit i stands for the i-th distinct token (bits past 63 are not tracked: those
    // tokens count as present everywhere).
    using WordSet = quint64;
    // The tokens that occur in `text`; with a course vocabulary (see
    // CatalogueSearchIndex), the only tokens any of those courses can hold.
    WordSet wordsIn(const QString& text) const;
    WordSet allWords() const { return all_; }
    // As above, for a haystack known to hold none of the tokens outside `possible`.
    bool matches(const QString& haystack, WordSet possible) const;
    int score(const QString& haystack, WordSet possible) const;
    // The courses of university `at` whose texts hold every token, a bit for each in
    // course order, found from the university's words alone without reading a course
    // text. Only for a query with tokens: otherwise the whole query decides.
    std::vector<quint64> coursesHoldingEveryToken(const CatalogueSearchIndex& index, qsizetype at) const;

private:
    struct Word {
        QStringMatcher matcher;
        int repeats;
    };
    QString text_;
    QStringList tokens_;
    QStringMatcher whole_;
    std::vector<Word> words_; // distinct tokens, longest first: the rarest fail soonest
    WordSet all_ = 0;
};

// ---- Destinations and areas ---------------------------------------------------------

inline const QStringList& countryGroups()
{
    static const QStringList groups { QStringLiteral("United Kingdom"), QStringLiteral("Canada"),
        QStringLiteral("Australia"), QStringLiteral("Ireland") };
    return groups;
}

// "All" followed by the destinations of the country group; only "All" for another value.
QStringList destinationsForCountry(const QString& countryGroup);

// One row of the built-in city/area table.
struct UniversityAreaOption {
    QString label;
    QString countryGroup;
    QString destination;
    QStringList primaryLocations;
    QStringList nearbyLocations;

    bool operator==(const UniversityAreaOption&) const = default;
};

// The 28 rows, in the order of the "City / area" menu.
const QList<UniversityAreaOption>& universityAreaOptions();

// The rows of the group (and destination, unless "All") where some published university
// of the list has its city among the row's primary or nearby places.
QList<UniversityAreaOption> activeUniversityAreaOptions(
    const QString& countryGroup, const QString& destination, const QList<University>& universities);
// The active row with that label; none for "All" or a row not active.
std::optional<UniversityAreaOption> resolveUniversityAreaOption(const QString& countryGroup, const QString& destination,
    const QString& area, const QList<University>& universities);

// Where a university stands against an area row: among its primary places, its nearby
// places (tried only when not primary), or neither. Places match by whole words after
// normalisation ("&" read as "and", other characters than a-z and 0-9 as blanks):
// equal, or one standing in the other ("Newcastle upon Tyne" and "Newcastle"), never
// inside a word ("Chester" is not in "Manchester"). A blank city is in no area.
enum class AreaPlacement { primary, nearby, none };
AreaPlacement areaPlacement(const QString& city, const UniversityAreaOption& row);

// ---- Course sources and official links ----------------------------------------------

// The lower-case host of a link; empty for an empty, unparsable or host-less link.
QString sourceDomain(const QString& link);
// The link points at one of the course-guide sites of the deployment settings (exact
// host names: another subdomain of the same site does not count).
bool isThirdPartyCourseSourceUrl(const QString& link);
// The course names a source link that is not a course guide's.
bool hasVerifiedOfficialCourseSource(const Course& course);

// Web-search links that lead to the official pages, on the search address of the
// deployment settings. The text is encoded as a query component: blanks as "+", and
// "+", quotation marks and other reserved characters percent-encoded.
QString buildOfficialUniversitySearchUrl(const University& university);
QString buildOfficialCourseSearchUrl(const University& university, const Course& course);
// `text` encoded as one query component the way both links encode it.
QByteArray encodeSearchQueryComponent(const QString& text);

// The short note a student reads about a university: where it is listed, how many
// course titles it has, and the advice to confirm details on the official site.
QString buildStudentFacingUniversityNote(const University& university);

// ---- Search index ---------------------------------------------------------------------

// The search texts of a whole catalogue and its normalised cities, for one catalogue
// revision, so that a search costs the comparisons only. It holds the list it was built
// from (shared, not copied). The cities are ready at once; the texts, the costly part,
// are built a slice at a time with buildSome(), and a text asked for before its slice has
// come is built there and then, so a search never reads a missing text.
class CatalogueSearchIndex {
public:
    CatalogueSearchIndex() = default;
    explicit CatalogueSearchIndex(const QList<University>& universities);
    // The same index, with the texts of every university whose searched fields did not
    // change since `previous` taken from it when they are built: a catalogue change costs
    // a comparison for each university that stayed the same (mostly of shared texts)
    // instead of building its texts again.
    CatalogueSearchIndex(const QList<University>& universities, const CatalogueSearchIndex& previous);

    const QList<University>& universities() const { return universities_; }
    qsizetype size() const { return universities_.size(); }
    const QString& universityHaystack(qsizetype index) const { return textsAt(index).haystack; }
    const QStringList& courseHaystacks(qsizetype index) const { return textsAt(index).courses; }
    // The distinct words (runs of a-z and 0-9) of all the university's course texts,
    // blank-separated. A query token stands in a course text exactly when it stands in
    // one of its words, so a token missing here is in none of the courses.
    const QString& courseVocabulary(qsizetype index) const { return textsAt(index).vocabulary.text; }
    // Where each word of the vocabulary starts in it, in order, and the courses that hold
    // it, a bit for each in course order.
    const std::vector<qsizetype>& vocabularyWordStarts(qsizetype index) const
    {
        return textsAt(index).vocabulary.starts;
    }
    const std::vector<std::vector<quint64>>& vocabularyWordCourses(qsizetype index) const
    {
        return textsAt(index).vocabulary.courses;
    }

    // Every university's texts are built.
    bool isComplete() const { return built_ >= universities_.size(); }
    // Builds the texts of further universities, in list order, until `budgetNs` has
    // passed (at least one); returns whether the index is complete.
    bool buildSome(qint64 budgetNs);

    AreaPlacement placement(qsizetype index, const UniversityAreaOption& row) const;
    // activeUniversityAreaOptions over the indexed list.
    QList<UniversityAreaOption> activeAreaOptions(const QString& countryGroup, const QString& destination) const;

    struct Vocabulary {
        QString text;
        std::vector<qsizetype> starts;
        std::vector<std::vector<quint64>> courses;
    };

private:
    struct Texts {
        QString haystack;
        QStringList courses; // search texts, in course order
        Vocabulary vocabulary;
    };
    struct Entry {
        QString city; // normalised
        // Shared with the indexes made from this one; empty until built.
        std::shared_ptr<const Texts> texts;
        // Until built: texts an earlier index built for this university, and the
        // university as they were built from; taken when the searched fields are the same.
        std::shared_ptr<const Texts> earlierTexts;
        std::optional<University> earlier;
    };

    const Texts& textsAt(qsizetype index) const;

    QList<University> universities_;
    // Built on demand by const readers too: the texts are a cache of the list.
    mutable std::vector<Entry> entries_;
    // Universities before this are built (others after it may be, on demand).
    mutable qsizetype built_ = 0;
};

} // namespace velmora

/*
 * Searches and groups the university and course catalogue and builds official-site search links.
 * Queries are lower-cased and split into runs of ASCII letters and digits; PreparedSearchQuery
 * matches a haystack when every distinct token occurs (or the whole query, when there are none)
 * and scores token hits plus a bonus for the whole query. The area table groups places per country
 * and destination, and a city's placement compares normalised names word by word with a row's
 * primary and then nearby places. CatalogueSearchIndex holds one entry per university with its
 * normalised city and builds the haystacks and a course vocabulary lazily, on first use through
 * textsAt or in timed slices through buildSome, reusing texts from a previous index whenever the
 * searchable fields are unchanged.
 */
#include "app/student/discovery/catalogue_search.h"

#include "app/records/deployment_settings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

// Only ASCII lower-case letters and digits count, so callers lower-case first; an accented letter
// stays a separator, so "café" yields the token "caf".
bool isSearchCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// Parts are joined with one blank each, empty ones included, and the whole is lower-cased once at
// the end; the length is summed up front so the single reserve covers every append.
QString joinedLower(std::initializer_list<const QString*> fields, const QStringList& tails = {})
{
    QString text;
    qsizetype length = 0;
    for (const QString* field : fields)
        length += field->size() + 1;
    for (const QString& tail : tails)
        length += tail.size() + 1;
    text.reserve(length);
    bool first = true;
    const auto add = [&](const QString& part) {
        if (!first)
            text.append(QLatin1Char(' '));
        first = false;
        text.append(part);
    };
    for (const QString* field : fields)
        add(*field);
    for (const QString& tail : tails)
        add(tail);
    return text.toLower();
}

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// ---- Places ---------------------------------------------------------------------------

QString normalizedLocation(const QString& place)
{
    // "&" becomes " and " and any run of other characters collapses to one blank, with none at
    // either end: "Newcastle-upon-Tyne" gives "newcastle upon tyne" and "Highlands & Islands"
    // gives "highlands and islands".
    const QString lowered = place.trimmed().toLower().replace(QLatin1Char('&'), QStringLiteral(" and "));
    QString out;
    out.reserve(lowered.size());
    bool pendingBlank = false;
    for (const QChar c : lowered) {
        if (isSearchCharacter(c)) {
            if (pendingBlank && !out.isEmpty())
                out.append(QLatin1Char(' '));
            pendingBlank = false;
            out.append(c);
        } else {
            pendingBlank = true;
        }
    }
    return out;
}

// Both sides normalised, so that a blank marks every word boundary.
bool standsAsWords(const QString& inner, const QString& outer)
{
    if (inner.size() > outer.size())
        return false;
    qsizetype from = 0;
    // Every occurrence is tried, one character further each time: "york" stands in "new york city"
    // but not in "yorkshire".
    while ((from = outer.indexOf(inner, from)) >= 0) {
        const qsizetype end = from + inner.size();
        const bool startsWord = from == 0 || outer.at(from - 1) == QLatin1Char(' ');
        const bool endsWord = end == outer.size() || outer.at(end) == QLatin1Char(' ');
        if (startsWord && endsWord)
            return true;
        ++from;
    }
    return false;
}

// Either side may be the longer name, so the city "newcastle upon tyne" matches the place
// "newcastle" and the reverse holds too; an empty city never matches, and empty places are
// skipped.
bool normalizedMatchesAny(const QString& city, const QStringList& places)
{
    if (city.isEmpty())
        return false;
    for (const QString& place : places) {
        if (place.isEmpty())
            continue;
        if (place == city || standsAsWords(place, city) || standsAsWords(city, place))
            return true;
    }
    return false;
}

struct NormalizedRow {
    QStringList primary;
    QStringList nearby;
};

NormalizedRow normalizeRow(const UniversityAreaOption& row)
{
    NormalizedRow out;
    for (const QString& place : row.primaryLocations)
        out.primary.append(normalizedLocation(place));
    for (const QString& place : row.nearbyLocations)
        out.nearby.append(normalizedLocation(place));
    return out;
}

// The table's rows are normalised once; a row from elsewhere (a test's) each time.
NormalizedRow normalizedRowFor(const UniversityAreaOption& row)
{
    // Built once on the first call; the table's order matches universityAreaOptions, so an index
    // into one names the same row in the other.
    static const std::vector<NormalizedRow> table = [] {
        std::vector<NormalizedRow> rows;
        for (const UniversityAreaOption& option : universityAreaOptions())
            rows.push_back(normalizeRow(option));
        return rows;
    }();
    const QList<UniversityAreaOption>& options = universityAreaOptions();
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].label == row.label && options[i] == row)
            return table[size_t(i)];
    return normalizeRow(row);
}

// Primary wins over nearby: "leeds" is primary for the Leeds row and only nearby for the
// Manchester row.
AreaPlacement placementOf(const QString& normalizedCity, const NormalizedRow& row)
{
    if (normalizedMatchesAny(normalizedCity, row.primary))
        return AreaPlacement::primary;
    if (normalizedMatchesAny(normalizedCity, row.nearby))
        return AreaPlacement::nearby;
    return AreaPlacement::none;
}

// The active rows over a list and its normalised cities.
QList<UniversityAreaOption> activeRows(const QString& countryGroup, const QString& destination,
    const QList<University>& universities, const QStringList& cities)
{
    const bool anyDestination = destination == QLatin1String("All");
    QList<UniversityAreaOption> out;
    for (const UniversityAreaOption& row : universityAreaOptions()) {
        if (row.countryGroup != countryGroup || (!anyDestination && row.destination != destination))
            continue;
        const NormalizedRow places = normalizedRowFor(row);
        for (qsizetype i = 0; i < universities.size(); ++i) {
            const University& university = universities[i];
            if (!university.isPublished || university.countryGroup != countryGroup
                || (!anyDestination && university.destination != destination))
                continue;
            if (placementOf(cities[i], places) != AreaPlacement::none) {
                out.append(row);
                break;
            }
        }
    }
    return out;
}

// Converts UTF-8 literals into one table row.
UniversityAreaOption areaRow(const char* label, const char* group, const char* destination,
    std::initializer_list<const char*> primary, std::initializer_list<const char*> nearby)
{
    UniversityAreaOption row;
    row.label = QString::fromUtf8(label);
    row.countryGroup = QString::fromUtf8(group);
    row.destination = QString::fromUtf8(destination);
    for (const char* place : primary)
        row.primaryLocations.append(QString::fromUtf8(place));
    for (const char* place : nearby)
        row.nearbyLocations.append(QString::fromUtf8(place));
    return row;
}

} // namespace

// ---- Tokens, texts, matching ------------------------------------------------------------

QStringList courseSearchTokens(const QString& query)
{
    const QString text = query.trimmed().toLower();
    QStringList tokens;
    qsizetype start = -1;
    // The loop runs one step past the end so that a token ending the text is closed: "C++ &
    // Data-Science 2" gives "c", "data", "science" and "2", with repeats kept.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool inside = i < text.size() && isSearchCharacter(text.at(i));
        if (inside && start < 0)
            start = i;
        else if (!inside && start >= 0) {
            tokens.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

// Every field joins with single blanks, so a query spanning two fields can still match the
// whole-query text.
QString universitySearchHaystack(const University& u)
{
    return joinedLower({ &u.name, &u.city, &u.country, &u.destination, &u.countryGroup, &u.description,
        &u.accommodation, &u.jobs, &u.visaSupport });
}

// Course tags and required documents are appended after the fixed fields.
QString courseSearchHaystack(const Course& c)
{
    return joinedLower({ &c.name, &c.summary, &c.level, &c.duration, &c.fee, &c.intake, &c.campus,
                           &c.academicRequirements, &c.englishRequirements },
        c.tags + c.documentsRequired);
}

PreparedSearchQuery::PreparedSearchQuery(const QString& query)
    : text_(query.trimmed().toLower())
    , tokens_(courseSearchTokens(query))
    , whole_(text_)
{
    // Distinct tokens sorted longest first, with equal lengths kept in query order by the stable
    // sort; repeats records how often each one occurred in the query.
    QStringList distinct;
    for (const QString& token : tokens_) {
        if (distinct.contains(token))
            continue;
        distinct.append(token);
    }
    std::stable_sort(
        distinct.begin(), distinct.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& token : distinct)
        words_.push_back(Word { QStringMatcher(token), int(tokens_.count(token)) });
    // One bit per distinct word: three words give 0b111, and 64 or more give every bit.
    all_ = words_.size() >= 64 ? ~WordSet(0) : (WordSet(1) << words_.size()) - 1;
}

namespace {

// Words past index 63 have no bit, so they are always treated as possibly present.
bool tracked(size_t word, PreparedSearchQuery::WordSet set)
{
    return word >= 64 || (set >> word) & 1;
}

} // namespace

// Bit i is set when word i occurs in the text; words beyond the 64th never set a bit.
PreparedSearchQuery::WordSet PreparedSearchQuery::wordsIn(const QString& text) const
{
    WordSet found = 0;
    for (size_t i = 0; i < words_.size() && i < 64; ++i)
        if (words_[i].matcher.indexIn(text) >= 0)
            found |= WordSet(1) << i;
    return found;
}

bool PreparedSearchQuery::matches(const QString& haystack, WordSet possible) const
{
    // A word whose bit is clear cannot occur, so the haystack is rejected without searching it;
    // otherwise the full check decides.
    if (!words_.empty() && (possible & all_) != all_)
        return false;
    return matches(haystack);
}

// Words whose bit is clear count as absent without a search, so this equals the plain score only
// when possible covers every word the haystack holds.
int PreparedSearchQuery::score(const QString& haystack, WordSet possible) const
{
    if (text_.isEmpty())
        return 0;
    int score = 0;
    bool everyWord = true;
    for (size_t i = 0; i < words_.size(); ++i) {
        if (tracked(i, possible) && words_[i].matcher.indexIn(haystack) >= 0)
            score += 3 * words_[i].repeats;
        else
            everyWord = false;
    }
    if (everyWord && whole_.indexIn(haystack) >= 0)
        score += 12;
    return score;
}

bool PreparedSearchQuery::matches(const QString& haystack) const
{
    // An empty query matches nothing rather than everything.
    if (text_.isEmpty())
        return false;
    // Every token is a piece of the whole query, so holding the whole query means
    // holding every token: the tokens alone decide unless there are none.
    if (words_.empty())
        return whole_.indexIn(haystack) >= 0;
    for (const Word& word : words_)
        if (word.matcher.indexIn(haystack) < 0)
            return false;
    return true;
}

// Each distinct token found adds 3 per occurrence in the query, and the whole query adds 12 more
// when every token is found: "data science" against a text holding it gives 3 + 3 + 12 = 18.
int PreparedSearchQuery::score(const QString& haystack) const
{
    if (text_.isEmpty())
        return 0;
    int score = 0;
    bool everyWord = true;
    for (const Word& word : words_) {
        if (word.matcher.indexIn(haystack) >= 0)
            score += 3 * word.repeats;
        else
            everyWord = false;
    }
    if (everyWord && whole_.indexIn(haystack) >= 0)
        score += 12;
    return score;
}

// Builds a fresh prepared query on each call; loops should prepare once instead, as
// similarCoursesForQuery does.
bool courseMatchesSearch(const Course& course, const QString& query)
{
    return PreparedSearchQuery(query).matches(courseSearchHaystack(course));
}

namespace {

// Same level adds 3, the same non-empty campus adds 1, and each distinct tag shared with the
// anchor adds 3: same level with two shared tags gives 9.
int anchorScore(const Course& course, const Course& anchor)
{
    int score = 0;
    if (course.level == anchor.level)
        score += 3;
    if (!course.campus.isEmpty() && course.campus == anchor.campus)
        score += 1;
    QSet<QString> anchorTags(anchor.tags.cbegin(), anchor.tags.cend());
    QSet<QString> seen;
    for (const QString& tag : course.tags) {
        if (seen.contains(tag))
            continue;
        seen.insert(tag);
        if (anchorTags.contains(tag))
            score += 3;
    }
    return score;
}

} // namespace

// Without an anchor this is just the query score.
int courseSimilarityScore(const Course& course, const QString& query, const Course* anchor)
{
    int score = PreparedSearchQuery(query).score(courseSearchHaystack(course));
    if (anchor)
        score += anchorScore(course, *anchor);
    return score;
}

// Courses named in exclude are skipped, and the first excluded course serves as the anchor. With
// an empty query and nothing excluded every score is 0, so the list comes back empty.
QList<Course> similarCoursesForQuery(const QList<Course>& courses, const QString& query, const QList<Course>& exclude)
{
    QSet<QString> excludedNames;
    for (const Course& course : exclude)
        excludedNames.insert(course.name);
    const Course* anchor = exclude.isEmpty() ? nullptr : &exclude.first();
    const PreparedSearchQuery prepared(query);

    std::vector<std::pair<int, const Course*>> kept;
    for (const Course& course : courses) {
        if (excludedNames.contains(course.name))
            continue;
        int score = prepared.score(courseSearchHaystack(course));
        if (anchor)
            score += anchorScore(course, *anchor);
        if (score > 0)
            kept.emplace_back(score, &course);
    }
    // Higher score first, then name ascending, so equal scores come out in a stable alphabetical
    // order; at most four are returned.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->name < b.second->name;
    });
    QList<Course> out;
    for (size_t i = 0; i < kept.size() && i < 4; ++i)
        out.append(*kept[i].second);
    return out;
}

// ---- Destinations and areas -------------------------------------------------------------

QStringList destinationsForCountry(const QString& countryGroup)
{
    QStringList out { QStringLiteral("All") };
    if (countryGroup == QLatin1String("United Kingdom"))
        out << QStringLiteral("England") << QStringLiteral("Scotland") << QStringLiteral("Wales")
            << QStringLiteral("Northern Ireland");
    else if (countryGroup == QLatin1String("Canada"))
        out << QStringLiteral("Ontario") << QStringLiteral("British Columbia") << QStringLiteral("Alberta");
    else if (countryGroup == QLatin1String("Australia"))
        out << QStringLiteral("New South Wales") << QStringLiteral("Victoria") << QStringLiteral("Queensland");
    else if (countryGroup == QLatin1String("Ireland"))
        out << QStringLiteral("Dublin") << QStringLiteral("Cork") << QStringLiteral("Galway");
    return out;
}

const QList<UniversityAreaOption>& universityAreaOptions()
{
    // Built once on first use. A place may sit in several rows, such as Leeds as primary for Leeds
    // and nearby for Manchester and Sheffield, so one city can activate more than one row.
    static const QList<UniversityAreaOption> rows {
        areaRow("Greater London", "United Kingdom", "England", { "London" },
            { "Egham", "Uxbridge", "Roehampton", "Kingston upon Thames", "Twickenham", "Guildford", "Hatfield",
                "Chelmsford", "Canterbury", "Reading", "Luton" }),
        areaRow("Manchester", "United Kingdom", "England", { "Manchester", "Salford" },
            { "Bolton", "Preston", "Lancaster", "Liverpool", "Leeds", "Sheffield", "Huddersfield" }),
        areaRow("Birmingham", "United Kingdom", "England", { "Birmingham", "Coventry" },
            { "Wolverhampton", "Warwick", "Leicester", "Nottingham" }),
        areaRow("Leeds", "United Kingdom", "England", { "Leeds" }, { "York", "Bradford", "Huddersfield", "Sheffield" }),
        areaRow("Liverpool", "United Kingdom", "England", { "Liverpool" }, { "Manchester", "Lancaster", "Chester" }),
        areaRow("Sheffield", "United Kingdom", "England", { "Sheffield" },
            { "Leeds", "Nottingham", "Manchester", "Derby" }),
        areaRow("Bristol", "United Kingdom", "England", { "Bristol" }, { "Bath", "Exeter", "Southampton" }),
        areaRow("Oxford", "United Kingdom", "England", { "Oxford" },
            { "Reading", "Egham", "Warwick", "Coventry", "London" }),
        areaRow("Cambridge", "United Kingdom", "England", { "Cambridge" },
            { "Chelmsford", "Hatfield", "London", "Norwich" }),
        areaRow("Newcastle", "United Kingdom", "England", { "Newcastle", "Newcastle upon Tyne" },
            { "Durham", "Sunderland", "Middlesbrough", "York" }),
        areaRow("Southampton", "United Kingdom", "England", { "Southampton", "Portsmouth" },
            { "Bournemouth", "Reading", "Exeter", "Winchester" }),
        areaRow("Edinburgh", "United Kingdom", "Scotland", { "Edinburgh" },
            { "St Andrews", "Stirling", "Dundee", "Glasgow" }),
        areaRow("Glasgow", "United Kingdom", "Scotland", { "Glasgow" }, { "Paisley", "Stirling", "Edinburgh" }),
        areaRow("Aberdeen", "United Kingdom", "Scotland", { "Aberdeen" }, { "Dundee", "Inverness" }),
        areaRow("Highlands & Islands", "United Kingdom", "Scotland",
            { "Inverness", "Perth", "Fort William", "Stornoway" }, { "Aberdeen", "Dundee" }),
        areaRow("Cardiff", "United Kingdom", "Wales", { "Cardiff", "Newport" }, { "Swansea", "Bristol" }),
        areaRow("Swansea", "United Kingdom", "Wales", { "Swansea" }, { "Cardiff", "Carmarthen" }),
        areaRow("Bangor", "United Kingdom", "Wales", { "Bangor" }, { "Wrexham", "Chester" }),
        areaRow("Belfast", "United Kingdom", "Northern Ireland", { "Belfast" }, { "Coleraine", "Derry", "Newry" }),
        areaRow("Greater Toronto", "Canada", "Ontario", { "Toronto", "Mississauga", "Hamilton", "Scarborough" },
            { "Waterloo", "Kingston", "London" }),
        areaRow(
            "Vancouver", "Canada", "British Columbia", { "Vancouver", "Burnaby", "Surrey", "Victoria" }, { "Kelowna" }),
        areaRow("Calgary", "Canada", "Alberta", { "Calgary" }, { "Edmonton" }),
        areaRow("Greater Sydney", "Australia", "New South Wales", { "Sydney", "Parramatta" },
            { "Newcastle", "Wollongong", "Canberra" }),
        areaRow("Melbourne", "Australia", "Victoria", { "Melbourne", "Geelong" }, { "Ballarat", "Bendigo" }),
        areaRow("Brisbane", "Australia", "Queensland", { "Brisbane", "Gold Coast" }, { "Sunshine Coast" }),
        areaRow("Dublin", "Ireland", "Dublin", { "Dublin", "Maynooth" }, { "Athlone", "Dundalk" }),
        areaRow("Cork", "Ireland", "Cork", { "Cork" }, { "Limerick" }),
        areaRow("Galway", "Ireland", "Galway", { "Galway" }, { "Limerick", "Sligo" }),
    };
    return rows;
}

// Normalises every city on each call; CatalogueSearchIndex::activeAreaOptions reuses its cached
// cities instead.
QList<UniversityAreaOption> activeUniversityAreaOptions(
    const QString& countryGroup, const QString& destination, const QList<University>& universities)
{
    QStringList cities;
    cities.reserve(universities.size());
    for (const University& university : universities)
        cities.append(normalizedLocation(university.city));
    return activeRows(countryGroup, destination, universities, cities);
}

std::optional<UniversityAreaOption> resolveUniversityAreaOption(
    const QString& countryGroup, const QString& destination, const QString& area, const QList<University>& universities)
{
    // "All" means no area filter, and a label that is not among the active rows also gives no row.
    if (area == QLatin1String("All"))
        return std::nullopt;
    for (const UniversityAreaOption& row : activeUniversityAreaOptions(countryGroup, destination, universities))
        if (row.label == area)
            return row;
    return std::nullopt;
}

// Normalises the city on every call, while CatalogueSearchIndex::placement reads its cached one.
AreaPlacement areaPlacement(const QString& city, const UniversityAreaOption& row)
{
    return placementOf(normalizedLocation(city), normalizedRowFor(row));
}

// ---- Course sources and official links -----------------------------------------------------

QString sourceDomain(const QString& link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Text without a scheme parses as a path, so its host, and the result, is empty.
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    return url.host().toLower();
}

bool isThirdPartyCourseSourceUrl(const QString& link)
{
    const QString host = sourceDomain(link);
    if (host.isEmpty())
        return false;
    // Only an exact host match counts; a subdomain of a guide host is not matched.
    for (const QString& guide : DeploymentSettings::current().courseGuideHosts)
        if (guide.trimmed().toLower() == host)
            return true;
    return false;
}

bool hasVerifiedOfficialCourseSource(const Course& course)
{
    // The link is trimmed before both the emptiness test and the host lookup.
    const QString link = course.sourceUrl.trimmed();
    return !link.isEmpty() && !isThirdPartyCourseSourceUrl(link);
}

// "C++ course" gives "C%2B%2B+course".
QByteArray encodeSearchQueryComponent(const QString& text)
{
    // Percent-encoding everything but the unreserved characters leaves "+" encoded, so
    // a literal plus ("C++") survives; only then do blanks become "+".
    return QUrl::toPercentEncoding(text).replace("%20", "+");
}

namespace {

QString searchLink(const QString& text)
{
    // The encoded text is appended directly, so the configured address must end ready to take the
    // query value.
    return DeploymentSettings::current().webSearchUrl.trimmed() + QString::fromLatin1(encodeSearchQueryComponent(text));
}

} // namespace

QString buildOfficialUniversitySearchUrl(const University& university)
{
    QStringList place;
    if (!blank(university.city))
        place.append(university.city);
    if (!blank(university.country))
        place.append(university.country);
    // Gives the quoted name, then the city and country that are not blank, then the fixed words.
    return searchLink(QStringLiteral("\"") + university.name + QStringLiteral("\" ") + place.join(QLatin1Char(' '))
        + QStringLiteral(" official university website"));
}

QString buildOfficialCourseSearchUrl(const University& university, const Course& course)
{
    // Both names are quoted so the search engine keeps each as a phrase.
    return searchLink(QStringLiteral("\"") + course.name + QStringLiteral("\" \"") + university.name
        + QStringLiteral("\" official course"));
}

QString buildStudentFacingUniversityNote(const University& university)
{
    QStringList place;
    if (!blank(university.city))
        place.append(university.city);
    if (!blank(university.country))
        place.append(university.country);
    // The place clause is left out entirely when both city and country are blank.
    const QString first = place.isEmpty()
        ? university.name + QStringLiteral(" is listed in the Velmora university catalogue.")
        : university.name + QStringLiteral(" is listed in the Velmora university catalogue for ")
            + place.join(QStringLiteral(", ")) + QStringLiteral(".");
    const QString courses = university.courses.isEmpty()
        ? QStringLiteral("Course titles are added here as they become available in the live catalogue.")
        : QString::number(university.courses.size())
            + QStringLiteral(" course titles are currently listed in the live catalogue for this university.");
    return first + QLatin1Char(' ') + courses
        + QStringLiteral(" Use the official university website to confirm the latest entry requirements, tuition "
                         "fees, deadlines, modules, and course availability before making decisions.");
}

// ---- Search index -------------------------------------------------------------------------

namespace {

// Gathers the distinct words of all course texts into one blank-joined text, with starts holding
// each word's offset and courses[w] a bitset whose bit c is set when course c holds word w.
// Courses fill blocks of 64: 70 courses need 2 blocks, and course 65 sets bit 1 of block 1.
CatalogueSearchIndex::Vocabulary vocabularyOf(const QStringList& texts)
{
    const size_t blocks = (size_t(texts.size()) + 63) / 64;
    QHash<QStringView, size_t> seen;
    CatalogueSearchIndex::Vocabulary out;
    for (qsizetype course = 0; course < texts.size(); ++course) {
        const QString& text = texts[course];
        qsizetype start = -1;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool inside = i < text.size() && isSearchCharacter(text.at(i));
            if (inside && start < 0) {
                start = i;
            } else if (!inside && start >= 0) {
                // The view points into texts, which outlives seen because both live only for this
                // call.
                const QStringView word = QStringView(text).mid(start, i - start);
                auto found = seen.constFind(word);
                if (found == seen.cend()) {
                    if (!out.text.isEmpty())
                        out.text += QLatin1Char(' ');
                    out.starts.push_back(out.text.size());
                    out.text += word;
                    out.courses.emplace_back(blocks, 0);
                    found = seen.insert(word, out.courses.size() - 1);
                }
                out.courses[*found][size_t(course) / 64] |= quint64(1) << (course % 64);
                start = -1;
            }
        }
    }
    return out;
}

} // namespace

namespace {

// Compares exactly the fields that courseSearchHaystack reads.
bool sameCourseTexts(const Course& a, const Course& b)
{
    return a.name == b.name && a.summary == b.summary && a.level == b.level && a.duration == b.duration
        && a.fee == b.fee && a.intake == b.intake && a.campus == b.campus
        && a.academicRequirements == b.academicRequirements && a.englishRequirements == b.englishRequirements
        && a.tags == b.tags && a.documentsRequired == b.documentsRequired;
}

// Whether every field the index reads is the same in both.
bool sameSearchTexts(const University& a, const University& b)
{
    // A change in the course count, or in any field of any course, forces the texts to be rebuilt.
    if (!(a.name == b.name && a.city == b.city && a.country == b.country && a.destination == b.destination
            && a.countryGroup == b.countryGroup && a.description == b.description
            && a.accommodation == b.accommodation && a.jobs == b.jobs && a.visaSupport == b.visaSupport
            && a.courses.size() == b.courses.size()))
        return false;
    for (qsizetype i = 0; i < a.courses.size(); ++i)
        if (!sameCourseTexts(a.courses[i], b.courses[i]))
            return false;
    return true;
}

} // namespace

// An empty previous index means nothing can be reused.
CatalogueSearchIndex::CatalogueSearchIndex(const QList<University>& universities)
    : CatalogueSearchIndex(universities, CatalogueSearchIndex())
{
}

CatalogueSearchIndex::CatalogueSearchIndex(const QList<University>& universities, const CatalogueSearchIndex& previous)
    : universities_(universities)
{
    // If ids repeat in the previous index, the last position is the one kept.
    QHash<QString, qsizetype> previousAt;
    previousAt.reserve(previous.size());
    for (qsizetype i = 0; i < previous.size(); ++i)
        previousAt.insert(previous.universities_[i].id, i);
    entries_.reserve(size_t(universities.size()));
    for (const University& university : universities) {
        Entry entry;
        // The normalised city is computed now for every entry, so placement and area lookups never
        // wait on text building.
        entry.city = normalizedLocation(university.city);
        const auto found = previousAt.constFind(university.id);
        if (found != previousAt.cend()) {
            // Texts the previous index had not built yet may still come from the one before.
            const Entry& before = previous.entries_[size_t(*found)];
            // Texts are shared pointers, so the new index can take them while the previous one
            // keeps using its own.
            if (before.texts) {
                entry.earlierTexts = before.texts;
                entry.earlier = previous.universities_[*found];
            } else {
                entry.earlierTexts = before.earlierTexts;
                entry.earlier = before.earlier;
            }
        }
        entries_.push_back(std::move(entry));
    }
}

// Returns built texts at once. Otherwise it reuses the inherited texts when the earlier
// university's searchable fields equal the current ones, or builds new ones, and then drops the
// inherited pointer and university copy either way.
const CatalogueSearchIndex::Texts& CatalogueSearchIndex::textsAt(qsizetype index) const
{
    Entry& entry = entries_[size_t(index)];
    if (entry.texts)
        return *entry.texts;
    const University& university = universities_[index];
    if (entry.earlierTexts && sameSearchTexts(*entry.earlier, university)) {
        entry.texts = std::move(entry.earlierTexts);
    } else {
        auto texts = std::make_shared<Texts>();
        texts->haystack = universitySearchHaystack(university);
        texts->courses.reserve(university.courses.size());
        for (const Course& course : university.courses)
            texts->courses.append(courseSearchHaystack(course));
        texts->vocabulary = vocabularyOf(texts->courses);
        entry.texts = std::move(texts);
    }
    entry.earlierTexts.reset();
    entry.earlier.reset();
    return *entry.texts;
}

// Resumes at built_ and builds at least one entry per call even with a zero budget, so repeated
// calls always progress; returns true once every entry has texts.
bool CatalogueSearchIndex::buildSome(qint64 budgetNs)
{
    QElapsedTimer slice;
    slice.start();
    bool first = true;
    for (; built_ < universities_.size(); ++built_) {
        // Texts a search built meanwhile cost nothing here.
        if (entries_[size_t(built_)].texts)
            continue;
        if (!first && slice.nsecsElapsed() >= budgetNs)
            return false;
        first = false;
        textsAt(built_);
    }
    return true;
}

// Uses the city cached by the constructor.
AreaPlacement CatalogueSearchIndex::placement(qsizetype index, const UniversityAreaOption& row) const
{
    return placementOf(entries_[size_t(index)].city, normalizedRowFor(row));
}

QList<UniversityAreaOption> CatalogueSearchIndex::activeAreaOptions(
    const QString& countryGroup, const QString& destination) const
{
    QStringList cities;
    cities.reserve(qsizetype(entries_.size()));
    // The cached cities line up with universities_, as activeRows requires.
    for (const Entry& entry : entries_)
        cities.append(entry.city);
    return activeRows(countryGroup, destination, universities_, cities);
}

std::vector<quint64> PreparedSearchQuery::coursesHoldingEveryToken(
    const CatalogueSearchIndex& index, qsizetype at) const
{
    // A token stands in a course text exactly when it stands in one of the course's
    // words: the words holding it name the courses holding it.
    const QString& vocabulary = index.courseVocabulary(at);
    const std::vector<qsizetype>& starts = index.vocabularyWordStarts(at);
    const std::vector<std::vector<quint64>>& courses = index.vocabularyWordCourses(at);
    const size_t blocks = (size_t(index.courseHaystacks(at).size()) + 63) / 64;
    // With no words every bit stays set, including bits past the last course in the final block.
    std::vector<quint64> every(blocks, ~quint64(0));
    for (const Word& word : words_) {
        std::vector<quint64> holding(blocks, 0);
        qsizetype from = 0;
        qsizetype hit;
        while ((hit = word.matcher.indexIn(vocabulary, from)) >= 0) {
            // Finds the word holding the hit: with starts {0, 5, 11}, a hit at 7 gives upper_bound
            // at 11, index 2, minus one, word 1. Tokens hold no blanks, so a hit never spans two
            // words.
            const size_t w = size_t(std::upper_bound(starts.begin(), starts.end(), hit) - starts.begin()) - 1;
            for (size_t b = 0; b < blocks; ++b)
                holding[b] |= courses[w][b];
            // On to the next word: one hit in a word is enough.
            if (w + 1 >= starts.size())
                break;
            from = starts[w + 1];
        }
        // Intersects so that only courses holding every token remain set.
        for (size_t b = 0; b < blocks; ++b)
            every[b] &= holding[b];
    }
    return every;
}

} // namespace velmora

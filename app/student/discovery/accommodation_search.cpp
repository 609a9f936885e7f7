/*
 * Prepares loaded listings for filtering on the client and builds the filter menus from them. The
 * free functions derive each listing's search text, room-type tokens, availability label and price
 * numbers. The index constructor sorts the listings once and caches those values in a parallel
 * vector, so `matching` and the option builders only read cached values. Seed listings come from
 * the catalogue, or from the built-in repository when no catalogue listing is visible.
 */
#include "app/student/discovery/accommodation_search.h"

#include "app/records/seed_catalogue.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace velmora {
namespace {

const QRegularExpression& priceNumber()
{
    // Digits, optional exact three-digit comma groups, optional decimals: in "£1,250.50 pw" the
    // match is "1,250.50", which gives 1250.5; "1,25" gives two numbers, 1 and 25.
    static const QRegularExpression pattern(QStringLiteral("[0-9]+(?:,[0-9]{3})*(?:\\.[0-9]+)?"));
    return pattern;
}

double priceValue(const QRegularExpressionMatch& match)
{
    QString digits = match.captured(0);
    digits.remove(u',');
    return digits.toDouble();
}

// `values` is taken by copy so the chosen option can be added; the set drops duplicates, and `all`
// is put first rather than sorted in with the rest.
QStringList optionList(const QString& all, QSet<QString> values, const QString& chosen)
{
    // An empty choice or the "all" option itself is never added as a menu entry.
    if (chosen != all && !chosen.isEmpty())
        values.insert(chosen);
    QStringList sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.prepend(all);
    return sorted;
}

} // namespace

bool AccommodationFilters::anySet() const
{
    // Compares each field with its default in AccommodationFilters, so a fresh set of filters
    // reports false.
    return !location.isEmpty() || !minPrice.isEmpty() || !maxPrice.isEmpty() || roomType != kAllRoomTypes
        || availability != kAllAvailability;
}

QString accommodationSearchText(const AccommodationListing& listing)
{
    QStringList parts { listing.title, listing.city, listing.country, listing.address, listing.type, listing.summary,
        listing.walkingDistance, listing.roomType, listing.bookingSupport };
    for (const QStringList* list : { &listing.features, &listing.facts, &listing.distances, &listing.unitOptions,
             &listing.commonAmenities, &listing.roomAmenities, &listing.billsIncluded })
        parts.append(*list);
    // Lower-cased here and in `matching`, so a location search ignores case.
    return parts.join(u' ').toLower();
}

QStringList accommodationRoomTypeTokens(const AccommodationListing& listing)
{
    static const QRegularExpression separators(QStringLiteral("[·,/]"));
    // A room type of only spaces counts as blank; "Studio · En-suite/Studio" gives ["Studio",
    // "En-suite"].
    const QString source = listing.roomType.trimmed().isEmpty() ? listing.type : listing.roomType;
    QStringList tokens;
    for (const QString& piece : source.split(separators)) {
        const QString token = piece.trimmed();
        if (!token.isEmpty() && !tokens.contains(token))
            tokens.append(token);
    }
    return tokens;
}

QString accommodationAvailabilityLabel(const AccommodationListing& listing)
{
    const QString trimmed = listing.availability.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Availability not specified");
    const QString lower = trimmed.toLower();
    // Checked before "available now", so "Available now to June" becomes "Scheduled availability".
    if (lower.startsWith(QStringLiteral("from ")) || lower.contains(QStringLiteral(" to ")))
        return QStringLiteral("Scheduled availability");
    if (lower.contains(QStringLiteral("available now")) || lower.contains(QStringLiteral("immediate")))
        return QStringLiteral("Available now");
    return trimmed;
}

QList<double> accommodationPriceNumbers(const QString& price)
{
    QList<double> numbers;
    QRegularExpressionMatchIterator it = priceNumber().globalMatch(price);
    while (it.hasNext())
        numbers.append(priceValue(it.next()));
    return numbers;
}

std::optional<double> accommodationPriceBound(const QString& field)
{
    // Only the first number counts: "100-200" gives a bound of 100; a field with no digits sets no
    // bound.
    const QRegularExpressionMatch match = priceNumber().match(field);
    if (!match.hasMatch())
        return std::nullopt;
    return priceValue(match);
}

void sortAccommodationListings(QList<AccommodationListing>& listings)
{
    // Stable, so listings with the same city and title keep the order they arrived in.
    std::stable_sort(
        listings.begin(), listings.end(), [](const AccommodationListing& a, const AccommodationListing& b) {
            const int city = QString::compare(a.city, b.city, Qt::CaseSensitive);
            if (city != 0)
                return city < 0;
            return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
        });
}

QList<AccommodationListing> accommodationSeedListings(
    const QList<AccommodationListing>& catalogue, bool staffView, int limit)
{
    QList<AccommodationListing> seeds;
    for (const AccommodationListing& listing : catalogue)
        if (staffView || listing.isPublished)
            seeds.append(listing);
    // Only catalogue listings are re-sorted; the built-in fallback is used only when no catalogue
    // listing passes the published rule, and it keeps its own order.
    if (!seeds.isEmpty()) {
        sortAccommodationListings(seeds);
    } else {
        for (const AccommodationListing& listing : accommodationRepository())
            if (staffView || listing.isPublished)
                seeds.append(listing);
    }
    // The limit applies after sorting, so it keeps the first `limit` listings by city and title.
    if (seeds.size() > limit)
        seeds.resize(limit);
    return seeds;
}

AccommodationSearchIndex::AccommodationSearchIndex(QList<AccommodationListing> listings)
    : listings_(std::move(listings))
{
    sortAccommodationListings(listings_);
    // prepared_[i] always describes listings_[i] of the sorted list; `matching` returns positions
    // that rely on this.
    prepared_.reserve(size_t(listings_.size()));
    for (const AccommodationListing& listing : listings_) {
        Prepared entry;
        entry.searchText = accommodationSearchText(listing);
        entry.roomTypes = accommodationRoomTypeTokens(listing);
        entry.availability = accommodationAvailabilityLabel(listing);
        const QList<double> numbers = accommodationPriceNumbers(listing.price);
        // A listing whose price has no number gets no range and fails whenever any price bound is
        // set.
        if (!numbers.isEmpty())
            entry.priceRange = std::pair(
                *std::min_element(numbers.begin(), numbers.end()), *std::max_element(numbers.begin(), numbers.end()));
        prepared_.push_back(std::move(entry));
    }
}

std::vector<int> AccommodationSearchIndex::matching(const AccommodationFilters& filters) const
{
    // Every word must appear somewhere in the search text; an empty location yields no words, so
    // all_of passes every listing.
    const QStringList words
        = filters.location.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const std::optional<double> min = accommodationPriceBound(filters.minPrice);
    const std::optional<double> max = accommodationPriceBound(filters.maxPrice);
    const bool anyRoomType = filters.roomType == kAllRoomTypes;
    const bool anyAvailability = filters.availability == kAllAvailability;

    std::vector<int> shown;
    shown.reserve(prepared_.size());
    for (size_t i = 0; i < prepared_.size(); ++i) {
        const Prepared& entry = prepared_[i];
        if (!std::all_of(
                words.begin(), words.end(), [&](const QString& word) { return entry.searchText.contains(word); }))
            continue;
        if (!anyRoomType && !entry.roomTypes.contains(filters.roomType))
            continue;
        if (!anyAvailability && entry.availability != filters.availability)
            continue;
        // An overlap test: a range of 150–300 passes min 200 and max 250, but fails min 350
        // because its top, 300, is below it.
        if (min || max) {
            if (!entry.priceRange)
                continue;
            if (min && entry.priceRange->second < *min)
                continue;
            if (max && entry.priceRange->first > *max)
                continue;
        }
        shown.push_back(int(i));
    }
    return shown;
}

// Tokens from every listing, deduplicated by the set and then sorted by optionList.
QStringList AccommodationSearchIndex::roomTypeOptions(const QString& chosen) const
{
    QSet<QString> tokens;
    for (const Prepared& entry : prepared_)
        for (const QString& token : entry.roomTypes)
            tokens.insert(token);
    return optionList(kAllRoomTypes, std::move(tokens), chosen);
}

// The menu holds the derived labels, so it stays as short as the number of distinct labels.
QStringList AccommodationSearchIndex::availabilityOptions(const QString& chosen) const
{
    QSet<QString> labels;
    for (const Prepared& entry : prepared_)
        labels.insert(entry.availability);
    return optionList(kAllAvailability, std::move(labels), chosen);
}

// Parallel to listings(), since prepared_ is built in the same order.
QStringList AccommodationSearchIndex::searchTexts() const
{
    QStringList texts;
    texts.reserve(qsizetype(prepared_.size()));
    for (const Prepared& entry : prepared_)
        texts.append(entry.searchText);
    return texts;
}

} // namespace velmora

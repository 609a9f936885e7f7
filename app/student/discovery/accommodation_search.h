#pragma once

#include "app/records/accommodation_listing.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

inline const QString kAllRoomTypes = QStringLiteral("All room types");
inline const QString kAllAvailability = QStringLiteral("All availability");

// What the student searched for last and the two chosen options; the search page
// filters its loaded listings with these on every redraw.
struct AccommodationFilters {
    QString location; // trimmed
    QString minPrice; // trimmed
    QString maxPrice; // trimmed
    QString roomType = kAllRoomTypes;
    QString availability = kAllAvailability;

    // Whether anything differs from a fresh page, so that "Clear filters" has work to do.
    bool anySet() const;
};

// The listing's words a location search looks in, lower-cased and joined by spaces.
QString accommodationSearchText(const AccommodationListing& listing);
// The room type (the type when blank) cut at "·", "," and "/", trimmed, each once.
QStringList accommodationRoomTypeTokens(const AccommodationListing& listing);
// The availability in one of a few shared labels, so that the menu stays short.
QString accommodationAvailabilityLabel(const AccommodationListing& listing);
// Every number in a price text, thousands commas removed, in the order written.
QList<double> accommodationPriceNumbers(const QString& price);
// A typed price bound: the first number in the field, none for a blank field.
std::optional<double> accommodationPriceBound(const QString& field);

// The listings in page order: by city, then by title (plain, case-sensitive order).
void sortAccommodationListings(QList<AccommodationListing>& listings);

// The listings a visit starts from before any feed answers: the catalogue's listings
// (published ones unless staff look) by city and title, else the built-in ones with
// the same rule in their built-in order; at most `limit`.
QList<AccommodationListing> accommodationSeedListings(
    const QList<AccommodationListing>& catalogue, bool staffView, int limit = 24);

// The loaded listings, sorted and prepared once per load, so that a change of filter
// only runs the cheap comparisons.
class AccommodationSearchIndex {
public:
    AccommodationSearchIndex() = default;
    explicit AccommodationSearchIndex(QList<AccommodationListing> listings);

    const QList<AccommodationListing>& listings() const { return listings_; }
    // The positions (in listings()) of those passing every filter, in order.
    std::vector<int> matching(const AccommodationFilters& filters) const;
    // "All room types" then every room-type token of every listing, sorted; the chosen
    // option is kept in the list even when no listing offers it any more.
    QStringList roomTypeOptions(const QString& chosen) const;
    QStringList availabilityOptions(const QString& chosen) const;

    // The prepared search texts, in listing order.
    QStringList searchTexts() const;

private:
    struct Prepared {
        QString searchText;
        QStringList roomTypes;
        QString availability;
        std::optional<std::pair<double, double>> priceRange;
    };

    QList<AccommodationListing> listings_;
    std::vector<Prepared> prepared_;
};

} // namespace velmora

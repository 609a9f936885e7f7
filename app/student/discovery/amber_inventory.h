#pragma once

#include "app/records/accommodation_listing.h"
#include "platform/core/value.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <vector>

namespace velmora {

class HttpClient;

// One page of the accommodation partner's live inventory, converted.
struct AmberInventoriesPage {
    std::vector<AccommodationListing> listings; // in the order of the answer
    bool hasMore = false;
};

// The partner feed answered with something other than a usable page: a status other
// than 200, a body that is not JSON, or an inventory object holding a text, list,
// object or flag of the wrong kind. The message is the one the search page may show.
class AmberFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects the partner is asked for per page.
inline constexpr int kAmberPageSize = 24;

// Asks the partner for one page (counted from 1) of inventory near the place name,
// through the given HTTP client (its time limit and size cap apply). The partner's
// addresses come from the deployment settings. Throws AmberFeedError, or the HTTP
// client's ServiceError when the transfer itself fails.
QCoro::Task<AmberInventoriesPage> fetchAmberInventoriesPage(HttpClient& http, QString locationQuery, int page);

// The partner's answer body as a page. Objects without a usable id are skipped and a
// repeated id keeps its first object, so that every listing id names one listing.
AmberInventoriesPage readAmberInventoriesPage(const QByteArray& body);

// The address of one page request.
QUrl amberInventoriesUrl(const QString& locationQuery, int page);

// One inventory object as a listing. Throws AmberFeedError for a key of the wrong kind.
AccommodationListing amberInventoryToAccommodationListing(const ValueMap& item);

// Completes a partner image address against the partner's image host; used for the
// image of every listing, whatever its source.
QString normalizeAmberAssetUrl(const QString& text);

} // namespace velmora

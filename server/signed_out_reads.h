#pragma once

#include "platform/core/service_error.h"
#include "platform/database/query_rules.h"

#include <QStringList>

#include <span>
#include <string_view>

namespace velmora::server {

using documents::QueryParts;

// What a caller without a session may ask: the reads the store's loaders make without
// one, each in the shape they send it. The desktop's start reads the public settings,
// the testimonials and the events before anyone signs in; the published catalogue and
// the community board are read as any session without the staff view reads them. The
// access rules say which documents anyone may read; this says which reads anyone may
// make, so that a visitor's call costs what a visitor's screen costs.
struct SignedOutQuery {
    // A collection path; "*" stands for any one id.
    std::string_view collection;
    // The one equality filter on a true or false the loader sends, if any.
    std::string_view filterField = {};
    bool filterValue = false;
    // The one order the loader sends, if any: newest first.
    std::string_view newestFirstBy = {};
    // The loader's limit, which a query must send, or fewer (0: it sends none).
    qint64 mostDocuments = 0;
};

// The queries above: the read path serves each from an index made at the server's
// start (tests hold it to that).
std::span<const SignedOutQuery> signedOutQueries();

// Each throws ServiceError with a sentence when a caller without a session may not
// make the read: a call of more reads than `mostReads`, a get of anything but a
// public setting, a query of another collection (checked before its values are
// decoded), or one in another shape.
void checkSignedOutReadCount(qint64 reads, qint64 mostReads);
void checkSignedOutGet(const QStringList& path);
void checkSignedOutCollection(const QStringList& collection);
void checkSignedOutQuery(const QueryParts& query);

// The refusal of a signed-out query in an order no index made at the start gives.
ServiceError signedOutOrderRefused();

} // namespace velmora::server

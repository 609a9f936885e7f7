/*
 * Decides what a caller without a session may read, against two fixed lists: the query shapes in
 * kQueries and the setting documents in kGets. Each check throws a ServiceError with a sentence
 * for the user. checkSignedOutCollection accepts any listed collection before the query's values
 * are decoded. checkSignedOutQuery then demands the listed shape in full: no startAfter cursor,
 * the exact filter, a limit within the listed one, and the listed order.
 */
#include "server/signed_out_reads.h"

#include "server/access_rules.h"

#include <algorithm>

namespace velmora::server {

namespace {

// clang-format off
const SignedOutQuery kQueries[] = {
    // The start, before anyone signs in.
    { "testimonials",           {}, false, "createdAt" },
    { "events" },
    // The catalogue and the board as a session without the staff view reads them.
    { "universities",           "isPublished", true },
    { "universities/*/courses" },
    { "accommodations",         "isPublished", true },
    { "jobs",                   "isPublished", true },
    { "communityPosts",         "isHidden", false, "createdAt", 400 },
};

// The settings the start reads: one document each.
const std::string_view kGets[] = {
    "publicConfig/runtimeServices",
    "settings/supportRouting",
};
// clang-format on

bool sameText(const QString& text, std::string_view expected)
{
    return text == QLatin1StringView(expected.data(), qsizetype(expected.size()));
}

ServiceError notWithoutSigningIn()
{
    return ServiceError(QStringLiteral("permission-denied"),
        QStringLiteral("Without signing in, only what the app shows before sign-in can be read. Sign in to see more."));
}

// Without a listed filter, the query must send none. Otherwise it must send exactly one filter, on
// that field, whose value is a boolean equal to the listed one; a text "true" fails.
bool filteredAsListed(const SignedOutQuery& allowed, const QueryParts& query)
{
    if (allowed.filterField.empty())
        return query.filters.empty();
    if (query.filters.size() != 1)
        return false;
    const QueryFilter& filter = query.filters.front();
    return sameText(filter.field, allowed.filterField) && filter.value.isBool()
        && filter.value.toBool() == allowed.filterValue;
}

// A listed order means exactly one descending order on that field.
bool orderedAsListed(const SignedOutQuery& allowed, const QueryParts& query)
{
    if (allowed.newestFirstBy.empty())
        return query.orders.empty();
    return query.orders.size() == 1 && sameText(query.orders.front().field, allowed.newestFirstBy)
        && query.orders.front().descending;
}

bool limitedAsListed(const SignedOutQuery& allowed, const QueryParts& query)
{
    // A listed limit of 0 accepts any limit or none. Otherwise a limit must be sent: for
    // communityPosts, 50 passes, while 500 or none fails.
    return allowed.mostDocuments == 0 || (query.limit && *query.limit <= allowed.mostDocuments);
}

} // namespace

std::span<const SignedOutQuery> signedOutQueries()
{
    return kQueries;
}

void checkSignedOutReadCount(qint64 reads, qint64 mostReads)
{
    if (reads <= mostReads)
        return;
    // With mostReads 1, the singular sentence is used.
    throw ServiceError(QStringLiteral("invalid-argument"),
        mostReads == 1 ? QStringLiteral("Without signing in, the app reads one list or document at a time.")
                       : QStringLiteral("Without signing in, the app reads at most %1 lists or documents at a time.")
                             .arg(mostReads));
}

void checkSignedOutGet(const QStringList& path)
{
    // Only the listed setting documents may be fetched one by one.
    if (std::none_of(std::begin(kGets), std::end(kGets),
            [&](std::string_view allowed) { return pathMatchesPattern(allowed, path); }))
        throw notWithoutSigningIn();
}

void checkSignedOutCollection(const QStringList& collection)
{
    if (std::none_of(std::begin(kQueries), std::end(kQueries),
            [&](const SignedOutQuery& allowed) { return pathMatchesPattern(allowed.collection, collection); }))
        throw notWithoutSigningIn();
}

void checkSignedOutQuery(const QueryParts& query)
{
    // Set when an entry matches in everything but the order, so the refusal names the order rather
    // than the whole read.
    bool listedButOrder = false;
    for (const SignedOutQuery& allowed : kQueries) {
        // A startAfter cursor rules out every entry, so signed-out reads never page.
        if (!pathMatchesPattern(allowed.collection, query.collection) || query.startAfter
            || !filteredAsListed(allowed, query) || !limitedAsListed(allowed, query))
            continue;
        if (orderedAsListed(allowed, query))
            return;
        listedButOrder = true;
    }
    // Said as the read path says it of an order no index gives, which a listed order
    // always has.
    throw listedButOrder ? signedOutOrderRefused() : notWithoutSigningIn();
}

ServiceError signedOutOrderRefused()
{
    return ServiceError(
        QStringLiteral("invalid-argument"), QStringLiteral("This list cannot be sorted that way without signing in."));
}

} // namespace velmora::server

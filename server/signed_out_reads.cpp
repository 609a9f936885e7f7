#include "server/signed_out_reads.h"

#include "server/access_rules.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace velmora::server {

namespace {

struct EqualsTrueOrFalse {
    std::string_view field;
    bool value = false;
};

struct SignedOutQuery {
    std::string_view collection;
    // The one filter the screen sends, if any.
    std::optional<EqualsTrueOrFalse> filter;
    // The one order the screen sends, if any (descending).
    std::string_view newestFirstBy = {};
    // The largest limit the screen sends (0: it sends none).
    qint64 mostDocuments = 0;
};

// clang-format off
const SignedOutQuery kQueries[] = {
    { "universities",              EqualsTrueOrFalse { "isPublished", true } },
    { "universities/*/courses",    std::nullopt },
    { "accommodations",            EqualsTrueOrFalse { "isPublished", true } },
    { "jobs",                      EqualsTrueOrFalse { "isPublished", true } },
    { "testimonials",              std::nullopt, "createdAt" },
    { "events",                    std::nullopt },
    { "communityPosts",            EqualsTrueOrFalse { "isHidden", false }, "createdAt", 400 },
};

// Besides a document of a collection above, which costs one row.
const std::string_view kGets[] = {
    "publicConfig/runtimeServices",
    "publicConfig/consultationAvailability",
    "settings/supportRouting",
};
// clang-format on

bool sameText(const QString& text, std::string_view expected)
{
    return text == QLatin1StringView(expected.data(), qsizetype(expected.size()));
}

bool matches(const SignedOutQuery& allowed, const QueryParts& query)
{
    if (!pathMatchesPattern(allowed.collection, query.collection) || query.startAfter)
        return false;
    // Fewer filters than the screen sends read no more than its collection in id order.
    if (query.filters.size() > (allowed.filter ? 1u : 0u))
        return false;
    if (!query.filters.empty()) {
        const QueryFilter& filter = query.filters.front();
        if (!sameText(filter.field, allowed.filter->field) || !filter.value.isBool()
            || filter.value.toBool() != allowed.filter->value)
            return false;
    }
    if (query.orders.size() > (allowed.newestFirstBy.empty() ? 0u : 1u))
        return false;
    if (!query.orders.empty()
        && (!sameText(query.orders.front().field, allowed.newestFirstBy) || !query.orders.front().descending))
        return false;
    if (allowed.mostDocuments > 0 && query.limit && *query.limit > allowed.mostDocuments)
        return false;
    return true;
}

} // namespace

bool signedOutMayGet(const QStringList& path)
{
    const QStringList collection = path.mid(0, path.size() - 1);
    return std::any_of(std::begin(kGets), std::end(kGets),
               [&](std::string_view allowed) { return pathMatchesPattern(allowed, path); })
        || std::any_of(std::begin(kQueries), std::end(kQueries),
            [&](const SignedOutQuery& allowed) { return pathMatchesPattern(allowed.collection, collection); });
}

bool signedOutMayQuery(const QueryParts& query)
{
    return std::any_of(std::begin(kQueries), std::end(kQueries),
        [&](const SignedOutQuery& allowed) { return matches(allowed, query); });
}

} // namespace velmora::server

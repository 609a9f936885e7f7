/*
 * Converts a community post and its moderation fields between its stored map and CommunityPost,
 * with the id supplied by the caller. The flags, the report count and the author label fall back
 * to the struct's defaults when read.
 */
#include "app/records/community_post.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

CommunityPost CommunityPost::fromMap(const QString& id, const ValueMap& map)
{
    CommunityPost p;
    p.id = id;
    p.groupId = readText(map, QStringLiteral("groupId"));
    p.groupLabel = readText(map, QStringLiteral("groupLabel"));
    p.authorEmail = readText(map, QStringLiteral("authorEmail"));
    p.authorLabel = readText(map, QStringLiteral("authorLabel"), p.authorLabel);
    p.text = readText(map, QStringLiteral("text"));
    p.createdAt = readDate(map, QStringLiteral("createdAt"));
    p.isHidden = readBool(map, QStringLiteral("isHidden"), p.isHidden);
    p.isPinned = readBool(map, QStringLiteral("isPinned"), p.isPinned);
    // The member default 0 is the fallback, so a post never reported reads with reportCount 0.
    p.reportCount = readInt(map, QStringLiteral("reportCount"), p.reportCount);
    // hiddenBy has no fallback; a post that was unhidden stores it as empty text, and that reads
    // back as empty.
    p.hiddenBy = readText(map, QStringLiteral("hiddenBy"));
    return p;
}

// Always writes hiddenBy and both flags, so clearing a moderation state is stored as false or
// empty rather than by removing the key.
ValueMap CommunityPost::toMap() const
{
    return {
        {QStringLiteral("groupId"), groupId},
        {QStringLiteral("groupLabel"), groupLabel},
        {QStringLiteral("authorEmail"), authorEmail},
        {QStringLiteral("authorLabel"), authorLabel},
        {QStringLiteral("text"), text},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("isHidden"), isHidden},
        {QStringLiteral("isPinned"), isPinned},
        {QStringLiteral("reportCount"), reportCount},
        {QStringLiteral("hiddenBy"), hiddenBy},
    };
}

} // namespace velmora

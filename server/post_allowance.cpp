/*
 * Enforces a rolling 24-hour cap on each author's community posts, inside the transaction that
 * stores the post, using a table with one timestamp row per counted post.
 */
#include "server/post_allowance.h"

#include "platform/core/service_error.h"

namespace velmora::server::post_allowance {

namespace {

// 86,400,000 ms.
constexpr qint64 kDayMillis = 24LL * 60 * 60 * 1000;

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

} // namespace

void countNewPost(SqlConnection& sql, const QString& author, qint64 perDay, qint64 nowMillis)
{
    // Two posts of one student committed together on two servers count one after the
    // other: the lock lasts until the transaction ends.
    sql.run("SELECT pg_advisory_xact_lock(hashtextextended('community-posts/' || $1, 0))",
        { SqlParam::text(author) });
    // For example, a nowMillis of 90,000,000 gives a since of 3,600,000.
    const qint64 since = nowMillis - kDayMillis;
    // Pruning rows older than the window keeps the table to each author's last day.
    sql.run("DELETE FROM community_posts_made WHERE author = $1 AND at_millis < $2",
        { SqlParam::text(author), number(since) });
    const SqlRows made = sql.run("SELECT count(*)::text FROM community_posts_made WHERE author = $1 AND at_millis >= $2",
        { SqlParam::text(author), number(since) });
    // Checked before this post's row is inserted: with a perDay of 5 and 5 rows, the sixth post is
    // refused, and a perDay of 0 refuses every post.
    if (made.bytes(0, 0).toLongLong() >= perDay)
        throw ServiceError(QStringLiteral("resource-exhausted"),
            QStringLiteral("You have shared %1 posts today, the most for one day. Try again tomorrow.").arg(perDay));
    sql.run("INSERT INTO community_posts_made (author, at_millis) VALUES ($1, $2)",
        { SqlParam::text(author), number(nowMillis) });
}

} // namespace velmora::server::post_allowance

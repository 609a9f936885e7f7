#include "app/records/record_ids.h"

#include "platform/core/clock.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace velmora::records {

qint64 uniqueTimeMillis()
{
    static qint64 last = std::numeric_limits<qint64>::min();
    last = std::max(Clock::current().nowMillis(), last + 1);
    return last;
}

qint64 uniqueTimeMicros()
{
    static qint64 last = std::numeric_limits<qint64>::min();
    last = std::max(Clock::current().nowMillis() * 1000, last + 1);
    return last;
}

QString addressKey(const QString& email)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
}

quint32 stableTextHash(const QString& text)
{
    // FNV-1a over the UTF-16 code units.
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return hash;
}

QString liveUpdateId(const QDateTime& timestamp, const QString& title)
{
    return QStringLiteral("live-update-%1-%2").arg(timestamp.toMSecsSinceEpoch() * 1000).arg(stableTextHash(title));
}

QString uniqueReadId(const QString& candidate)
{
    // Only ids made for entries stored without one are kept here, so the set stays
    // as small as the number of such legacy entries.
    static QSet<QString> issued;
    QString id = candidate;
    for (int n = 2; issued.contains(id); ++n)
        id = candidate + u'-' + QString::number(n);
    issued.insert(id);
    return id;
}

} // namespace velmora::records

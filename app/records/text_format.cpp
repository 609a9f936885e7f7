#include "app/records/text_format.h"

#include <QRegularExpression>

namespace velmora {

namespace records {
namespace {
bool isTrimmed(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}
} // namespace

QString trimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}
} // namespace records

QString truncateText(const QString& text, qsizetype limit)
{
    const QString trimmed = records::trimText(text);
    limit = std::max<qsizetype>(limit, 0);
    if (trimmed.size() <= limit)
        return trimmed;
    // Never between the two halves of a surrogate pair: half a letter is no text,
    // and the database refuses it.
    if (limit > 0 && trimmed[limit - 1].isHighSurrogate() && trimmed[limit].isLowSurrogate())
        --limit;
    return trimmed.left(limit) + QStringLiteral("...");
}

QString slugify(const QString& text)
{
    const QString lower = records::trimText(text).toLower();
    QString slug;
    slug.reserve(lower.size());
    bool inSeparator = false;
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            slug.append(c);
            inSeparator = false;
        } else if (!inSeparator) {
            slug.append(u'-');
            inSeparator = true;
        }
    }
    return slug;
}

QString countText(qsizetype count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

bool containsBlockedContactInfo(const QString& text)
{
    const QString normalized = records::trimText(text).toLower();
    if (normalized.isEmpty())
        return false;
    // Character classes are ASCII on purpose: the digits and word boundaries are those
    // of Latin-script contact details.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}")),
        QRegularExpression(QStringLiteral("https?://")),
        QRegularExpression(QStringLiteral("www\\.")),
        // Unicode white space, so a number written with non-breaking spaces still counts.
        QRegularExpression(
            QStringLiteral("\\+?[0-9][0-9\\s()-]{7,}[0-9]"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(
            QStringLiteral("\\b(whatsapp|telegram|snapchat|instagram|insta|facebook|wechat|signal|discord)\\b")),
    };
    for (const QRegularExpression& pattern : patterns)
        if (pattern.match(normalized).hasMatch())
            return true;
    return false;
}

} // namespace velmora

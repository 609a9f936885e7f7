#include "app/records/import_rows.h"

#include "app/records/json_writer.h"
#include "app/records/number_text.h"
#include "app/records/text_format.h"

#include <deque>
#include <vector>

namespace velmora {

using records::trimText;

QList<QStringList> parseCsvRows(const QString& text)
{
    QList<QStringList> rows;
    qsizetype lineStart = 0;
    const qsizetype size = text.size();
    while (lineStart <= size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && text[lineEnd] != u'\n' && text[lineEnd] != u'\r')
            ++lineEnd;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (lineEnd < size && text[lineEnd] == u'\r' && lineEnd + 1 < size && text[lineEnd + 1] == u'\n')
            ++lineEnd;
        lineStart = lineEnd + 1;

        if (trimText(line.toString()).isEmpty())
            continue;
        QStringList fields;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (c == u',' && !quoted) {
                fields.append(trimText(field));
                field.clear();
            } else {
                // The plain characters up to the next quote or separator go in at once.
                qsizetype end = i + 1;
                while (end < line.size() && line[end] != u'"' && (quoted || line[end] != u','))
                    ++end;
                field.append(line.mid(i, end - i));
                i = end - 1;
            }
        }
        fields.append(trimText(field));
        rows.append(fields);
    }
    return rows;
}

QString importKeyName(const QString& key)
{
    const QString lower = trimText(key).toLower();
    QString name;
    name.reserve(lower.size());
    bool inSeparator = false;
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            name.append(c);
            inSeparator = false;
        } else if (!inSeparator) {
            name.append(u'_');
            inSeparator = true;
        }
    }
    return name;
}

QString importText(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return {};
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Int:
    case Value::Type::Double:
        return records::numberText(value);
    case Value::Type::Text:
        return value.toText();
    case Value::Type::List:
    case Value::Type::Map:
    case Value::Type::Timestamp:
        return QString::fromUtf8(records::writeCompactJson(value));
    case Value::Type::ServerTimestamp:
    case Value::Type::DeleteField:
    case Value::Type::Increment:
        break;
    }
    return {};
}

namespace {

QStringList listElements(const ValueList& list)
{
    QStringList out;
    for (const Value& item : list) {
        QString text = trimText(importText(item));
        if (!text.isEmpty())
            out.append(std::move(text));
    }
    return out;
}

// Where the accepted keys of a field sit in a row: the places of the matching entries,
// keys in order of preference and entries in file order. The rows of one file share
// their keys and every field of every row asks again, so the places are worked out once
// per accepted-key list while the row keys stay the same. A list is known by its shared
// data, which the copy held here keeps alive, so no other list can come to share it.
class MatchPlaces {
public:
    const std::vector<qsizetype>& of(const ImportRow& row, const QStringList& keys)
    {
        if (!sameKeys(row)) {
            rowKeys_.clear();
            rowNames_.clear();
            lists_.clear();
            for (const auto& entry : row) {
                rowKeys_.push_back(entry.first);
                rowNames_.push_back(importKeyName(entry.first));
            }
        }
        for (const Places& known : lists_)
            if (known.keys.constData() == keys.constData() && known.keys.size() == keys.size())
                return known.places;
        // Callers pass a few fixed lists; one making a new list for every row starts over
        // now and then rather than holding them all.
        if (lists_.size() >= kKnownLists)
            lists_.clear();
        Places places { keys, {} };
        for (const QString& key : keys) {
            const QString wanted = importKeyName(key);
            for (std::size_t index = 0; index < rowNames_.size(); ++index)
                if (rowNames_[index] == wanted)
                    places.places.push_back(qsizetype(index));
        }
        lists_.push_back(std::move(places));
        return lists_.back().places;
    }

private:
    static constexpr std::size_t kKnownLists = 64;

    struct Places {
        QStringList keys;
        std::vector<qsizetype> places;
    };

    bool sameKeys(const ImportRow& row) const
    {
        if (rowKeys_.size() != std::size_t(row.size()))
            return false;
        std::size_t i = 0;
        for (const auto& entry : row)
            if (rowKeys_[i++] != entry.first)
                return false;
        return true;
    }

    std::vector<QString> rowKeys_;
    std::vector<QString> rowNames_;
    std::deque<Places> lists_;
};

// Calls visit(value) for every entry matching an accepted key, keys in order of
// preference and entries in file order, until visit returns true.
template <typename Visit> void forEachMatch(const ImportRow& row, const QStringList& keys, Visit visit)
{
    thread_local MatchPlaces matches;
    for (const qsizetype place : matches.of(row, keys))
        if (visit((row.begin() + place)->second))
            return;
}

} // namespace

QString importValue(const ImportRow& row, const QStringList& keys)
{
    QString result;
    forEachMatch(row, keys, [&](const Value& value) {
        if (value.isNull())
            return false;
        result
            = value.isList() ? listElements(value.toList()).join(QStringLiteral(" | ")) : trimText(importText(value));
        return !result.isEmpty();
    });
    return result;
}

bool holdsAcceptedKey(const ImportRow& row, const QStringList& keys)
{
    bool held = false;
    forEachMatch(row, keys, [&](const Value& value) {
        held = !value.isNull();
        return held;
    });
    return held;
}

QStringList importListValue(const ImportRow& row, const QStringList& keys)
{
    QStringList result;
    forEachMatch(row, keys, [&](const Value& value) {
        if (value.isNull())
            return false;
        if (value.isList()) {
            result = listElements(value.toList());
            return true;
        }
        const QString text = trimText(importText(value));
        if (text.isEmpty())
            return false;
        result = splitDelimitedValues(text);
        return true;
    });
    return result;
}

QStringList splitDelimitedValues(const QString& text)
{
    QStringList parts;
    QString part;
    auto finish = [&] {
        QString trimmed = trimText(part);
        if (!trimmed.isEmpty())
            parts.append(std::move(trimmed));
        part.clear();
    };
    for (QChar c : text) {
        if (c == u'|' || c == u',' || c == u';')
            finish();
        else
            part.append(c);
    }
    finish();
    return parts;
}

} // namespace velmora

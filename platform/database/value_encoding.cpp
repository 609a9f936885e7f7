#include "platform/database/value_encoding.h"

#include "platform/core/service_error.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::documents {

namespace {

// Bumped when the encoding changes; a reader refuses versions it does not know.
constexpr char kFormatVersion = 1;

enum Tag : unsigned char {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagText = 5,
    TagTimestamp = 6,
    TagList = 7,
    TagMap = 8,
};

quint64 zigzag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}

class Writer {
public:
    QByteArray out;

    void byte(unsigned char b) { out.append(char(b)); }
    void varint(quint64 v)
    {
        char buffer[10];
        int n = 0;
        while (v >= 0x80) {
            buffer[n++] = char((v & 0x7f) | 0x80);
            v >>= 7;
        }
        buffer[n++] = char(v);
        out.append(buffer, n);
    }
    // Keys and most texts are ASCII: their bytes go straight into the output, where
    // a conversion would allocate a buffer per string of every document written.
    void text(const QString& s)
    {
        const qsizetype n = s.size();
        const QChar* units = s.constData();
        qsizetype ascii = 0;
        while (ascii < n && units[ascii].unicode() < 0x80)
            ++ascii;
        if (ascii < n) {
            const QByteArray utf8 = s.toUtf8();
            varint(quint64(utf8.size()));
            out.append(utf8);
            return;
        }
        varint(quint64(n));
        const qsizetype at = out.size();
        out.resize(at + n);
        char* bytes = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            bytes[i] = char(units[i].unicode());
    }
    void value(const Value& v)
    {
        switch (v.type()) {
        case Value::Type::Null:
            byte(TagNull);
            return;
        case Value::Type::Bool:
            byte(v.toBool() ? TagTrue : TagFalse);
            return;
        case Value::Type::Int:
            byte(TagInt);
            varint(zigzag(v.toInt()));
            return;
        case Value::Type::Double: {
            byte(TagDouble);
            const double d = v.toDouble();
            char raw[8];
            std::memcpy(raw, &d, 8);
            out.append(raw, 8);
            return;
        }
        case Value::Type::Text:
            byte(TagText);
            text(v.toText());
            return;
        case Value::Type::Timestamp:
            byte(TagTimestamp);
            varint(zigzag(v.toTimestamp().micros));
            return;
        case Value::Type::List:
            byte(TagList);
            varint(v.toList().size());
            for (const Value& item : v.toList())
                value(item);
            return;
        case Value::Type::Map:
            map(v.toMap());
            return;
        case Value::Type::ServerTimestamp:
        case Value::Type::DeleteField:
        case Value::Type::Increment:
            throw ServiceError(QStringLiteral("internal"), QStringLiteral("A write sentinel reached the stored form."));
        }
    }
    void map(const ValueMap& m)
    {
        byte(TagMap);
        varint(quint64(m.size()));
        for (const auto& [key, item] : m) {
            text(key);
            value(item);
        }
    }
};

[[noreturn]] void damaged()
{
    throw ServiceError(QStringLiteral("data-loss"), QStringLiteral("A stored document is damaged."));
}

class Reader {
public:
    // Keys at most this long, at most this many positions of a map, share what was read
    // there last; so what a thread keeps of them stays small whatever it reads.
    static constexpr qsizetype kSharedKeyBytes = 64;
    static constexpr size_t kRecentKeys = 256;
    // Texts at most this long, and at most this many positions of a map or list, share
    // what was read there last: common values (a status, a title repeated in every
    // entry of a log) rather than the long ones that differ.
    static constexpr qsizetype kSharedTextBytes = 48;
    static constexpr size_t kRecentTexts = 64;
    // Maps and lists nested this deep or deeper do not share their keys or texts.
    static constexpr int kRecentDepths = 6;
    static constexpr quint64 kSearchedKeys = 16;
    // A place whose texts differed this many times running holds texts of their own
    // (ids, names): it is compared again only once in so many reads there.
    static constexpr unsigned char kMissesToPause = 2;
    static constexpr unsigned char kPausedReads = 32;
    // The text last read at one place, and how it has been going there.
    struct RecentText {
        QString text;
        unsigned char misses = 0;
        unsigned char paused = 0;
    };
    // What was last read at one position of the maps or lists at one depth.
    struct Recent {
        QString key;
        RecentText mapText;
        RecentText listText;
    };
    // What a reader keeps from one document to the next on its thread: the keys and
    // texts last seen, and room for the key bytes of the maps being read. Bounded: a few
    // hundred short strings, each shared with the documents that hold it.
    struct Scratch {
        std::array<std::vector<Recent>, kRecentDepths> recent;
        std::vector<std::string_view> keys;
    };

    Reader(const char* data, qsizetype size, Scratch& scratch)
        : p_(data)
        , end_(data + size)
        , recent_(scratch.recent)
        , keys_(scratch.keys)
    {
        keys_.clear();
    }

    bool atEnd() const { return p_ == end_; }
    unsigned char byte()
    {
        if (p_ == end_)
            damaged();
        return static_cast<unsigned char>(*p_++);
    }
    quint64 varint()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            // The tenth byte holds the 64th bit only; anything more is not a 64-bit value.
            if (shift == 63 && b > 1)
                damaged();
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        damaged();
    }
    qsizetype length()
    {
        const quint64 n = varint();
        if (n > quint64(end_ - p_))
            damaged();
        return qsizetype(n);
    }
    // Stored text was encoded from valid UTF-16, so bytes that are not UTF-8 are damage;
    // decoding them would silently read a different value.
    static QString decodeUtf8(const char* bytes, qsizetype n)
    {
        if (!QByteArrayView(bytes, n).isValidUtf8())
            damaged();
        return QString::fromUtf8(bytes, n);
    }
    // Whether the bytes are the ASCII text `text` holds. Only ASCII matches, so bytes a
    // match spares from decoding are valid UTF-8.
    static bool isAsciiOf(const QString& text, const char* bytes, qsizetype n)
    {
        if (text.size() != n)
            return false;
        const QChar* units = text.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte >= 0x80 || units[i].unicode() != byte)
                return false;
        }
        return true;
    }
    // The text of n bytes at `bytes`, shared with `last` when it is the same text, and
    // kept there otherwise for the next document. A shared text costs a reference
    // count where its own would cost an allocation, and one freed later.
    static QString sharedText(QString& last, const char* bytes, qsizetype n)
    {
        if (!isAsciiOf(last, bytes, n))
            last = decodeUtf8(bytes, n);
        return last;
    }
    // The entry of the recent strings at a position of a map or list at some depth, or
    // null past the bounds.
    Recent* recent(int depth, size_t position, size_t bound)
    {
        if (depth >= kRecentDepths || position >= bound)
            return nullptr;
        std::vector<Recent>& atDepth = recent_[size_t(depth)];
        if (position >= atDepth.size())
            atDepth.resize(position + 1);
        return &atDepth[position];
    }
    // A text value: at a given position of a map (or of a list) at one depth, documents
    // of one collection often repeat the same short text.
    QString text(int depth, size_t position, bool inMap)
    {
        const qsizetype n = length();
        const char* bytes = p_;
        p_ += n;
        Recent* last = n <= kSharedTextBytes && n > 0 ? recent(depth, position, kRecentTexts) : nullptr;
        if (!last)
            return decodeUtf8(bytes, n);
        RecentText& place = inMap ? last->mapText : last->listText;
        if (place.misses >= kMissesToPause && ++place.paused < kPausedReads)
            return decodeUtf8(bytes, n);
        place.paused = 0;
        if (isAsciiOf(place.text, bytes, n)) {
            place.misses = 0;
            return place.text;
        }
        place.misses = std::min<unsigned char>(place.misses + 1, kMissesToPause);
        place.text = decodeUtf8(bytes, n);
        return place.text;
    }
    // Documents of one collection repeat the same keys in the same order, and so do
    // the maps of one list (the entries of a log, say): the key last seen at a
    // position of a map at the same depth is usually the one there again.
    QString key(int depth, size_t position, std::string_view& raw)
    {
        const qsizetype n = length();
        const char* bytes = p_;
        p_ += n;
        raw = std::string_view(bytes, size_t(n));
        Recent* last = n <= kSharedKeyBytes ? recent(depth, position, kRecentKeys) : nullptr;
        if (!last)
            return decodeUtf8(bytes, n);
        return sharedText(last->key, bytes, n);
    }
    // The value at `position` of a map (or of a list) at `depth`.
    Value value(int depth, size_t position, bool inMap)
    {
        if (depth > kMaxValueDepth)
            damaged();
        switch (byte()) {
        case TagNull:
            return Value();
        case TagFalse:
            return Value(false);
        case TagTrue:
            return Value(true);
        case TagInt:
            return Value(unzigzag(varint()));
        case TagDouble: {
            if (end_ - p_ < 8)
                damaged();
            double d;
            std::memcpy(&d, p_, 8);
            p_ += 8;
            return Value(d);
        }
        case TagText:
            return Value(text(depth, position, inMap));
        case TagTimestamp:
            return Value(Timestamp { unzigzag(varint()) });
        case TagList: {
            const quint64 n = varint();
            if (n > quint64(end_ - p_))
                damaged();
            ValueList list;
            list.reserve(n);
            for (quint64 i = 0; i < n; ++i)
                list.push_back(value(depth + 1, size_t(i), false));
            return Value(std::move(list));
        }
        case TagMap:
            return Value(mapBody(depth));
        default:
            damaged();
        }
    }
    // Steps over the value at the reader's place, checking only that its lengths and
    // nesting stay within the document.
    void skip(int depth)
    {
        if (depth > kMaxValueDepth)
            damaged();
        switch (byte()) {
        case TagNull:
        case TagFalse:
        case TagTrue:
            return;
        case TagInt:
        case TagTimestamp:
            varint();
            return;
        case TagDouble:
            if (end_ - p_ < 8)
                damaged();
            p_ += 8;
            return;
        case TagText:
            p_ += length();
            return;
        case TagList: {
            const quint64 n = count();
            for (quint64 i = 0; i < n; ++i)
                skip(depth + 1);
            return;
        }
        case TagMap: {
            const quint64 n = count();
            for (quint64 i = 0; i < n; ++i) {
                p_ += length();
                skip(depth + 1);
            }
            return;
        }
        default:
            damaged();
        }
    }
    // How many items a list or map holds: each takes at least a byte.
    quint64 count()
    {
        const quint64 n = varint();
        if (n > quint64(end_ - p_))
            damaged();
        return n;
    }
    // The raw bytes of a key, unchecked: a key compared with a known name needs no text.
    std::string_view rawKey()
    {
        const qsizetype n = length();
        const char* bytes = p_;
        p_ += n;
        return { bytes, size_t(n) };
    }
    const char* place() const { return p_; }
    // Reads the version and the top-level map's tag.
    void header()
    {
        if (byte() != kFormatVersion || byte() != TagMap)
            damaged();
    }

    ValueMap mapBody(int depth)
    {
        const quint64 n = varint();
        if (n > quint64(end_ - p_))
            damaged();
        ValueMap map;
        map.reserve(qsizetype(n));
        // The encoder wrote the keys of one map, so a repeated key is damage. Small maps
        // are searched; the key bytes of larger ones are sorted once they are read. The
        // maps inside a value are read whole before the next key, so the keys of each
        // map being read lie at the end of one shared list.
        const size_t firstKey = keys_.size();
        std::string_view raw;
        for (quint64 i = 0; i < n; ++i) {
            QString k = key(depth, size_t(i), raw);
            if (n > kSearchedKeys)
                keys_.push_back(raw);
            else if (map.contains(k))
                damaged();
            map.appendDistinct(std::move(k), value(depth + 1, size_t(i), true));
        }
        if (n > kSearchedKeys) {
            const auto first = keys_.begin() + std::ptrdiff_t(firstKey);
            std::sort(first, keys_.end());
            if (std::adjacent_find(first, keys_.end()) != keys_.end())
                damaged();
            keys_.resize(firstKey);
        }
        return map;
    }

private:
    const char* p_;
    const char* end_;
    decltype(Scratch::recent)& recent_;
    std::vector<std::string_view>& keys_;
};

void appendBigEndian(QByteArray& out, quint64 v)
{
    char raw[8];
    for (int i = 7; i >= 0; --i) {
        raw[i] = char(v & 0xff);
        v >>= 8;
    }
    out.append(raw, 8);
}

quint64 orderedInt(qint64 v)
{
    return quint64(v) ^ (quint64(1) << 63);
}

// The integer a double holds exactly, so that an integer and a double that round to
// the same double (past 2^53) still order by their exact values. 2^63 is clamped: no
// integer reaches it, and the type byte then puts every integer first.
qint64 exactInteger(double d)
{
    if (!std::isfinite(d) || std::trunc(d) != d)
        return 0;
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

quint64 orderedDouble(double d)
{
    if (d == 0)
        d = 0; // -0.0 and 0.0 are equal values
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

// One per thread: the worker decodes, and tests decode on their own thread.
Reader::Scratch& readerScratch()
{
    thread_local Reader::Scratch scratch;
    return scratch;
}

} // namespace

QByteArray encodeDocument(const ValueMap& data)
{
    // Documents written together are usually of one kind and size: starting at the
    // size of the last one (up to a bound) spares the output its growing steps.
    thread_local qsizetype lastSize = 256;
    Writer writer;
    writer.out.reserve(std::clamp<qsizetype>(lastSize, 256, 16 * 1024));
    writer.out.append(kFormatVersion);
    writer.map(data);
    lastSize = writer.out.size();
    return writer.out;
}

ValueMap decodeDocument(const char* bytes, qsizetype size)
{
    Reader reader(bytes, size, readerScratch());
    if (reader.byte() != kFormatVersion || reader.byte() != TagMap)
        damaged();
    ValueMap map = reader.mapBody(0);
    if (!reader.atEnd())
        damaged();
    return map;
}

ValueMap decodeFields(const char* bytes, qsizetype size, const QStringList& names)
{
    std::vector<QByteArray> wanted;
    wanted.reserve(size_t(names.size()));
    for (const QString& name : names)
        wanted.push_back(name.toUtf8());
    Reader reader(bytes, size, readerScratch());
    reader.header();
    const quint64 n = reader.count();
    ValueMap map;
    for (quint64 i = 0; i < n; ++i) {
        const std::string_view key = reader.rawKey();
        const bool named = std::any_of(wanted.begin(), wanted.end(),
            [key](const QByteArray& name) { return std::string_view(name.constData(), size_t(name.size())) == key; });
        if (!named) {
            reader.skip(1);
            continue;
        }
        QString name = Reader::decodeUtf8(key.data(), qsizetype(key.size()));
        if (map.contains(name))
            damaged();
        map.appendDistinct(std::move(name), reader.value(1, size_t(i), true));
    }
    if (!reader.atEnd())
        damaged();
    return map;
}

std::vector<QByteArrayView> fieldValues(const char* bytes, qsizetype size, const QStringList& names)
{
    std::vector<QByteArray> wanted;
    wanted.reserve(size_t(names.size()));
    for (const QString& name : names)
        wanted.push_back(name.toUtf8());
    std::vector<QByteArrayView> values(wanted.size());
    Reader reader(bytes, size, readerScratch());
    reader.header();
    const quint64 n = reader.count();
    for (quint64 i = 0; i < n; ++i) {
        const std::string_view key = reader.rawKey();
        const char* value = reader.place();
        reader.skip(1);
        for (size_t w = 0; w < wanted.size(); ++w) {
            if (std::string_view(wanted[w].constData(), size_t(wanted[w].size())) != key)
                continue;
            if (!values[w].isNull())
                damaged();
            values[w] = QByteArrayView(value, reader.place() - value);
        }
    }
    if (!reader.atEnd())
        damaged();
    return values;
}

Value decodeValue(QByteArrayView stored)
{
    Reader reader(stored.data(), stored.size(), readerScratch());
    // Read as a top-level value at a place past those whose texts are shared.
    Value value = reader.value(1, std::numeric_limits<size_t>::max(), true);
    if (!reader.atEnd())
        damaged();
    return value;
}

QByteArray encodeValue(const Value& value)
{
    Writer writer;
    writer.value(value);
    return writer.out;
}

QByteArray withoutField(const QByteArray& document, const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    const std::string_view key(wanted.constData(), size_t(wanted.size()));
    Reader reader(document.constData(), document.size(), readerScratch());
    reader.header();
    const quint64 n = reader.count();
    const char* const start = document.constData();
    const char* const entries = reader.place();
    const char* from = nullptr;
    const char* to = nullptr;
    for (quint64 i = 0; i < n; ++i) {
        const char* entry = reader.place();
        const bool found = reader.rawKey() == key;
        reader.skip(1);
        if (found) {
            if (from)
                damaged();
            from = entry;
            to = reader.place();
        }
    }
    if (!reader.atEnd())
        damaged();
    if (!from)
        return document;
    Writer writer;
    writer.out.reserve(document.size());
    writer.out.append(kFormatVersion);
    writer.byte(TagMap);
    writer.varint(n - 1);
    writer.out.append(entries, from - entries);
    writer.out.append(to, start + document.size() - to);
    return writer.out;
}

QByteArray orderKey(const Value& value)
{
    QByteArray key;
    switch (value.type()) {
    case Value::Type::Null:
        key.append('\x10');
        break;
    case Value::Type::Bool:
        key.append('\x20');
        key.append(value.toBool() ? '\x01' : '\x00');
        break;
    case Value::Type::Int:
        // Numbers order by their value whatever their type: first as a double, then by
        // the exact integer, which tells apart values that round to the same double.
        // 3 and 3.0 share a key, so that their order is decided by document id.
        key.append('\x30');
        appendBigEndian(key, orderedDouble(double(value.toInt())));
        appendBigEndian(key, orderedInt(value.toInt()));
        break;
    case Value::Type::Double:
        key.append('\x30');
        appendBigEndian(key, orderedDouble(value.toDouble()));
        appendBigEndian(key, orderedInt(exactInteger(value.toDouble())));
        // 2^63 and above round, as a double, to where the largest integer does:
        // one more byte ranks them after it.
        if (value.toDouble() >= 9223372036854775808.0)
            key.append('\x01');
        break;
    case Value::Type::Timestamp:
        key.append('\x40');
        appendBigEndian(key, orderedInt(value.toTimestamp().micros));
        break;
    case Value::Type::Text:
        // UTF-8 byte order is code point order.
        key.append('\x50');
        key.append(value.toText().toUtf8());
        break;
    case Value::Type::List:
        key.append('\x60');
        break;
    case Value::Type::Map:
        key.append('\x70');
        break;
    case Value::Type::ServerTimestamp:
    case Value::Type::DeleteField:
    case Value::Type::Increment:
        key.append('\x7f');
        break;
    }
    return key;
}

int compareInOrder(const Value& a, const Value& b)
{
    const auto threeWay = [](qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
    // Two integers' keys order them by value: as doubles first, which never puts a
    // larger one first, then exactly.
    if (a.type() == Value::Type::Int && b.type() == Value::Type::Int)
        return threeWay(a.toInt(), b.toInt());
    if (a.type() == Value::Type::Timestamp && b.type() == Value::Type::Timestamp)
        return threeWay(a.toTimestamp().micros, b.toTimestamp().micros);
    return compareKeys(orderKey(a), orderKey(b));
}

int compareKeys(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    if (const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace velmora::documents

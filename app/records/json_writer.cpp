/*
 * Turns a stored Value tree into JSON bytes by walking it recursively with one JsonWriter that
 * appends to a single buffer. write dispatches on the value's type, and lists and maps recurse
 * with depth plus one. newline uses that depth for indentation, but only when the writer was built
 * indented. Each public function builds a fresh writer, writes once from depth 0 and takes the
 * buffer; the nlohmann overload first converts to a Value and then follows the same path. A write
 * sentinel anywhere in the tree throws, so no partial text is returned.
 */
#include "app/records/json_writer.h"

#include "app/records/date_format.h"
#include "app/records/json_reader.h"
#include "app/records/number_text.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velmora::records {

namespace {

class JsonWriter {
public:
    explicit JsonWriter(bool indented)
        : indented_(indented)
    {
    }

    void write(const Value& value, int depth)
    {
        switch (value.type()) {
        case Value::Type::Null:
            out_ += "null";
            break;
        case Value::Type::Bool:
            out_ += value.toBool() ? "true" : "false";
            break;
        case Value::Type::Int:
            out_ += QByteArray::number(value.toInt());
            break;
        case Value::Type::Double:
            // numberText would give "NaN" or "Infinity", which JSON cannot hold, so non-finite
            // doubles become null. Finite ones keep numberText's form, so 1500.0 is written as
            // 1500.0.
            if (std::isfinite(value.toDouble()))
                out_ += numberText(value.toDouble()).toUtf8();
            else
                out_ += "null";
            break;
        case Value::Type::Text:
            writeString(value.toText());
            break;
        case Value::Type::Timestamp:
            writeString(isoText(value.toTimestamp()));
            break;
        case Value::Type::List:
            writeList(value.toList(), depth);
            break;
        case Value::Type::Map:
            writeMap(value.toMap(), depth);
            break;
        case Value::Type::ServerTimestamp:
        case Value::Type::DeleteField:
        case Value::Type::Increment:
            // Thrown from any depth, this abandons the partly filled buffer along with the writer.
            throw std::invalid_argument(std::string("a ") + value.typeName() + " value has no JSON form");
        }
    }

    // Moves the buffer out and leaves it empty; each public function calls this once, after its
    // single write.
    QByteArray take() { return std::move(out_); }

private:
    // Compact output gets neither line breaks nor spaces. Indented output uses two spaces per
    // level, so an element at depth 2 starts four spaces in.
    void newline(int depth)
    {
        if (!indented_)
            return;
        out_ += '\n';
        out_ += QByteArray(depth * 2, ' ');
    }

    void writeList(const ValueList& list, int depth)
    {
        // Empty containers stay on one line; the loop below would otherwise split the bracket pair
        // with a newline.
        if (list.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                out_ += ',';
            // Each element starts on its own line one level in, and the closing bracket returns to
            // the parent's depth: [1,2] at depth 0 becomes "[", "  1,", "  2", "]".
            newline(depth + 1);
            write(list[i], depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void writeMap(const ValueMap& map, int depth)
    {
        if (map.isEmpty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, item] : map) {
            // std::exchange returns the old flag and clears it, so the comma is skipped only
            // before the first member.
            if (!std::exchange(first, false))
                out_ += ',';
            newline(depth + 1);
            writeString(key);
            out_ += indented_ ? ": " : ":";
            write(item, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    void writeEscape(char16_t unit)
    {
        static const char hex[] = "0123456789abcdef";
        out_ += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out_ += hex[(unit >> shift) & 0xF];
    }

    void writeString(const QString& text)
    {
        out_ += '"';
        // Characters that need no escape are gathered into a run starting at runStart. The run is
        // converted to UTF-8 in one piece when an escape or the end of the text interrupts it.
        qsizetype runStart = 0;
        auto flush = [&](qsizetype end) {
            if (end > runStart)
                out_ += QStringView(text).mid(runStart, end - runStart).toUtf8();
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            // A high surrogate followed by a low one is skipped as a pair, leaving both units
            // inside the current run so toUtf8 receives the whole character. A surrogate not in
            // such a pair is escaped instead.
            const bool pairedHigh = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pairedHigh) {
                ++i;
                continue;
            }
            const char* shortForm = nullptr;
            switch (u) {
            case u'"':
                shortForm = "\\\"";
                break;
            case u'\\':
                shortForm = "\\\\";
                break;
            case u'\b':
                shortForm = "\\b";
                break;
            case u'\f':
                shortForm = "\\f";
                break;
            case u'\n':
                shortForm = "\\n";
                break;
            case u'\r':
                shortForm = "\\r";
                break;
            case u'\t':
                shortForm = "\\t";
                break;
            default:
                break;
            }
            const bool needsEscape = shortForm || u < 0x20 || QChar::isSurrogate(u);
            if (!needsEscape)
                continue;
            flush(i);
            if (shortForm)
                out_ += shortForm;
            else
                writeEscape(u);
            // The escaped unit is excluded from the next run.
            runStart = i + 1;
        }
        flush(text.size());
        out_ += '"';
    }

    static QString isoText(Timestamp time)
    {
        const QDateTime local = shownTime(time.toDateTime());
        QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The sub-millisecond part is forced to be non-negative: micros of -1 give ((-1 % 1000) +
        // 1000) % 1000 = 999. When it is non-zero it is appended as three more digits, so micros
        // ending in 456 turn ".123" into ".123456".
        const qint64 micros = ((time.micros % 1000) + 1000) % 1000;
        if (micros != 0)
            text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
        return text;
    }

    bool indented_;
    QByteArray out_;
};

} // namespace

QByteArray writeJson(const Value& value)
{
    JsonWriter writer(true);
    writer.write(value, 0);
    return writer.take();
}

QByteArray writeJson(const nlohmann::ordered_json& value)
{
    return writeJson(valueFromJson(value));
}

QByteArray writeCompactJson(const Value& value)
{
    JsonWriter writer(false);
    writer.write(value, 0);
    return writer.take();
}

} // namespace velmora::records

#include "app/staff/operations/course_file_reader.h"

#include "app/records/import_rows.h"
#include "app/records/json_reader.h"

#include <QElapsedTimer>
#include <QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

namespace {

// Lines handed to the CSV splitter at once; fields never span lines, so any cut at a
// line end splits alike.
constexpr qsizetype kLinesPerBatch = 64;

class SliceClock {
public:
    SliceClock() { timer_.start(); }
    bool spent() const { return timer_.elapsed() >= kCourseReadSliceMillis; }
    QCoro::Task<> yield()
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        timer_.restart();
    }

private:
    QElapsedTimer timer_;
};

} // namespace

QCoro::Task<CourseImport> readCourseCsvInSlices(QByteArray bytes)
{
    SliceClock clock;
    CourseImport result;
    QStringList header;
    bool haveHeader = false;
    qsizetype rowNumber = 0;
    for (qsizetype first = 0; first < bytes.size();) {
        if (clock.spent())
            co_await clock.yield();
        // A batch ends at a newline byte, which UTF-8 never uses inside a longer sequence, so
        // each batch decodes on its own as the whole file would.
        qsizetype end = first;
        for (qsizetype lines = 0; lines < kLinesPerBatch && end < bytes.size(); ++lines) {
            const qsizetype newline = bytes.indexOf('\n', end);
            end = newline < 0 ? bytes.size() : newline + 1;
        }
        // Only the file's very first bytes may be a byte order mark to drop; one at a later
        // line is text, as it is when the file is decoded in one piece.
        const QStringDecoder::Flags flags = first == 0
            ? QStringDecoder::Flags(QStringDecoder::Flag::Stateless)
            : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
        QStringDecoder decoder(QStringDecoder::Utf8, flags);
        const QString batch = decoder.decode(QByteArrayView(bytes).sliced(first, end - first));
        if (decoder.hasError())
            throw CourseFileError(
                CourseFileError::Kind::Unreadable, QStringLiteral("The file is not valid UTF-8 text."));
        first = end;
        const QList<QStringList> rows = parseCsvRows(batch);
        for (const QStringList& values : rows) {
            if (clock.spent())
                co_await clock.yield();
            ++rowNumber;
            if (!haveHeader) {
                header = values;
                haveHeader = true;
                continue;
            }
            ImportRow row;
            for (qsizetype column = 0; column < header.size(); ++column)
                row.insert(header[column], column < values.size() ? values[column] : QString());
            result.addRow(row, rowNumber);
        }
    }
    if (rowNumber < 2)
        throw CourseFileError(
            CourseFileError::Kind::Layout, QStringLiteral("The CSV needs a header row and at least one course row."));
    co_return result;
}

QCoro::Task<CourseImport> readCourseJsonInSlices(QByteArray bytes)
{
    SliceClock clock;
    Value document;
    try {
        document = records::readJson(bytes);
    } catch (const records::JsonReadError& error) {
        throw CourseFileError(CourseFileError::Kind::Unreadable, QString::fromUtf8(error.what()));
    }
    bytes.clear();
    const Value list = document.isMap() ? document.toMap().value(QStringLiteral("courses")) : document;
    if (!list.isList())
        throw CourseFileError(CourseFileError::Kind::Layout,
            QStringLiteral("JSON must be a course array or an object with a courses array."));
    document = Value();

    CourseImport result;
    qint64 number = 0;
    for (const Value& element : list.toList()) {
        if (clock.spent())
            co_await clock.yield();
        ++number;
        if (!element.isMap()) {
            result.messages.append(QStringLiteral("Row %1 is not a valid object.").arg(number));
            continue;
        }
        result.addRow(element.toMap(), number);
    }
    co_return result;
}

} // namespace velmora

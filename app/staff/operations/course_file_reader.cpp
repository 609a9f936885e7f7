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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CourseFileError(CourseFileError::Kind::Unreadable, QStringLiteral("The file is not valid UTF-8 text."));
    bytes.clear();
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));

    CourseImport result;
    QStringList header;
    bool haveHeader = false;
    qsizetype rowNumber = 0;
    for (qsizetype first = 0; first < lines.size(); first += kLinesPerBatch) {
        if (clock.spent())
            co_await clock.yield();
        QString batch;
        const qsizetype end = std::min(lines.size(), first + kLinesPerBatch);
        for (qsizetype i = first; i < end; ++i) {
            batch += lines[i];
            batch += QLatin1Char('\n');
        }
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

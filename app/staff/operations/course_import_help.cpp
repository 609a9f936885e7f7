/*
 * Shows a help card for each of three course import formats: CSV, JSON for one university, and a
 * multi-university course pack. Each format's help is a fixed list of lines. The dialog splits
 * that list at its "Example:" line: the lines up to and including it become a wrapped, selectable
 * label, and the rest become a selectable example block with a hanging indent. It also keeps the
 * whole text joined for text(). showCourseImportHelp sizes the card against the window that holds
 * the caller and waits until the card closes.
 */
#include "app/staff/operations/course_import_help.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/dialog_sizing.h"

#include "app/shell/kit/selectable_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// How much further in a wrapped line of an example continues.
constexpr int kWrappedLineIndent = 24;
// Between "Example:" and the example it introduces.
constexpr int kExampleGap = 4;

// The example holds a header line and one row. Quoted fields may contain commas, and
// documents_required separates its entries with a pipe inside one field.
const QStringList& csvLines()
{
    static const QStringList lines = {
        QStringLiteral("Use one row per course."),
        QString(),
        QStringLiteral("Required columns:"),
        QStringLiteral("course_name, level, duration, fee, summary"),
        QString(),
        QStringLiteral("Optional columns:"),
        QStringLiteral("intake, campus, academic_requirements, english_requirements, documents_required, tags"),
        QString(),
        QStringLiteral("Example:"),
        QStringLiteral("course_name,level,duration,fee,summary,intake,campus,academic_requirements,english_"
                       "requirements,documents_required,tags"),
        QStringLiteral("\"MSc Data Science\",Postgraduate,\"1 year\",\"GBP 24,000\",\"Advanced analytics and machine "
                       "learning.\",\"September\",\"Main Campus\",\"2:1 degree in computing, maths, or related "
                       "subject\",\"IELTS 6.5 overall with no band below 6.0\",\"Passport|Transcripts|Personal "
                       "Statement\",\"Data, AI, Analytics\""),
    };
    return lines;
}

// The same columns as the CSV help, but documents_required and tags are arrays here rather than
// delimited text.
const QStringList& jsonLines()
{
    static const QStringList lines = {
        QStringLiteral("Use a JSON array of course objects, or an object with a courses array."),
        QString(),
        QStringLiteral("Required fields:"),
        QStringLiteral("course_name, level, duration, fee, summary"),
        QString(),
        QStringLiteral("Optional fields:"),
        QStringLiteral("intake, campus, academic_requirements, english_requirements, documents_required, tags"),
        QString(),
        QStringLiteral("Example:"),
        QStringLiteral("["),
        QStringLiteral("  {"),
        QStringLiteral("    \"course_name\": \"MSc Data Science\","),
        QStringLiteral("    \"level\": \"Postgraduate\","),
        QStringLiteral("    \"duration\": \"1 year\","),
        QStringLiteral("    \"fee\": \"GBP 24,000\","),
        QStringLiteral("    \"summary\": \"Advanced analytics and machine learning.\","),
        QStringLiteral("    \"intake\": \"September\","),
        QStringLiteral("    \"campus\": \"Main Campus\","),
        QStringLiteral("    \"academic_requirements\": \"2:1 degree in computing, maths, or related subject\","),
        QStringLiteral("    \"english_requirements\": \"IELTS 6.5 overall with no band below 6.0\","),
        QStringLiteral("    \"documents_required\": [\"Passport\", \"Transcripts\", \"Personal Statement\"],"),
        QStringLiteral("    \"tags\": [\"Data\", \"AI\", \"Analytics\"]"),
        QStringLiteral("  }"),
        QStringLiteral("]"),
    };
    return lines;
}

// The example shows one university given by both id and name and one given by name alone. The
// second university's course carries only the required fields.
const QStringList& coursePackLines()
{
    static const QStringList lines = {
        QStringLiteral("Use one JSON file with a universities array. Each university entry should include either "
                       "university_id or university_name, plus a courses array."),
        QString(),
        QStringLiteral("This importer only updates universities that already exist in your catalogue. It does not "
                       "create new university records, so it will not duplicate the university list."),
        QString(),
        QStringLiteral("Best practice:"),
        QStringLiteral("- use university_id whenever possible"),
        QStringLiteral("- if you include both university_id and university_name, they must match the same existing "
                       "university"),
        QString(),
        QStringLiteral("Example:"),
        QStringLiteral("{"),
        QStringLiteral("  \"universities\": ["),
        QStringLiteral("    {"),
        QStringLiteral("      \"university_id\": \"university-of-oxford\","),
        QStringLiteral("      \"university_name\": \"University of Oxford\","),
        QStringLiteral("      \"courses\": ["),
        QStringLiteral("        {"),
        QStringLiteral("          \"course_name\": \"MSc Statistical Science\","),
        QStringLiteral("          \"level\": \"Postgraduate\","),
        QStringLiteral("          \"duration\": \"10 months\","),
        QStringLiteral("          \"fee\": \"GBP 34500\","),
        QStringLiteral("          \"summary\": \"Advanced statistical modelling and applied analysis.\","),
        QStringLiteral("          \"intake\": \"September\","),
        QStringLiteral("          \"campus\": \"Oxford\","),
        QStringLiteral("          \"academic_requirements\": \"Strong quantitative degree with excellent grades.\","),
        QStringLiteral("          \"english_requirements\": \"IELTS 7.5 overall with 7.0 in each component.\","),
        QStringLiteral("          \"documents_required\": [\"Passport\", \"Transcripts\", \"CV\"],"),
        QStringLiteral("          \"tags\": [\"Statistics\", \"Data\"]"),
        QStringLiteral("        }"),
        QStringLiteral("      ]"),
        QStringLiteral("    },"),
        QStringLiteral("    {"),
        QStringLiteral("      \"university_name\": \"University of Manchester\","),
        QStringLiteral("      \"courses\": ["),
        QStringLiteral("        {"),
        QStringLiteral("          \"course_name\": \"BSc Computer Science\","),
        QStringLiteral("          \"level\": \"Undergraduate\","),
        QStringLiteral("          \"duration\": \"3 years\","),
        QStringLiteral("          \"fee\": \"GBP 32000\","),
        QStringLiteral("          \"summary\": \"Core software, systems, AI, and project work.\""),
        QStringLiteral("        }"),
        QStringLiteral("      ]"),
        QStringLiteral("    }"),
        QStringLiteral("  ]"),
        QStringLiteral("}"),
    };
    return lines;
}

} // namespace

// The return after the switch is reached only for a value outside the three enumerators; it gives
// an empty title.
QString CourseImportHelpDialog::titleFor(Kind kind)
{
    switch (kind) {
    case Kind::Csv:
        return QStringLiteral("Course CSV format");
    case Kind::Json:
        return QStringLiteral("Course JSON format");
    case Kind::CoursePack:
        return QStringLiteral("Multi-university course pack");
    }
    return {};
}

// Returns a copy of the static list; an unknown kind gives an empty list.
QStringList CourseImportHelpDialog::linesFor(Kind kind)
{
    switch (kind) {
    case Kind::Csv:
        return csvLines();
    case Kind::Json:
        return jsonLines();
    case Kind::CoursePack:
        return coursePackLines();
    }
    return {};
}

// The course pack is allowed a wider maximum, 680 against 640, because its example nests one level
// deeper.
int CourseImportHelpDialog::maxWidthFor(Kind kind)
{
    return kind == Kind::CoursePack ? 680 : 640;
}

// text_ joins every line with newlines, so text() returns the sentences and the example as one
// piece.
CourseImportHelpDialog::CourseImportHelpDialog(Kind kind, int contentWidth)
    : DialogCard(titleFor(kind))
    , text_(linesFor(kind).join(QLatin1Char('\n')))
{
    setObjectName(QStringLiteral("courseImportHelp"));
    setContentWidth(contentWidth);
    const QStringList lines = linesFor(kind);
    // indexOf gives -1 when no line is "Example:", which makes the split 0: the sentences label is
    // empty and every line goes to the sample. For the CSV list, "Example:" sits at index 8, so
    // the split is 9 and "Example:" stays with the sentences.
    const qsizetype example = lines.indexOf(QStringLiteral("Example:")) + 1;
    auto* sentences = theme::label(lines.mid(0, example).join(QLatin1Char('\n')), theme::TextRole::BodyMedium);
    sentences->setObjectName(QStringLiteral("helpSentences"));
    // Selectable, so staff can copy the column names straight from the card.
    sentences->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The example wraps within the card like the sentences, so every line of it reads
    // without a sideways scroll; a wrapped line continues further in, and a copy of it
    // is the file as written.
    auto* sample = new SelectableText(lines.mid(example).join(QLatin1Char('\n')),
        theme::font(theme::TextRole::BodyMedium), theme::ink(theme::TextRole::BodyMedium));
    sample->setObjectName(QStringLiteral("helpExample"));
    sample->setAccessibleName(QStringLiteral("Example file"));
    // Continuation lines of a wrapped example line start kWrappedLineIndent further in than the
    // first line.
    sample->setHangingIndent(kWrappedLineIndent);
    // A header of names has no spaces: it wraps between its names, never inside one.
    sample->allowBreakAfter(QLatin1Char(','));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpText"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // kExampleGap is the only space between the sentences and the example, because the margins are
    // zero.
    column->setSpacing(kExampleGap);
    column->addWidget(sentences);
    column->addWidget(sample);
    body()->addWidget(content);
    // The card's only button; it closes the card with the answer 0.
    addAction(QStringLiteral("Close"), 0)->setObjectName(QStringLiteral("closeButton"));
}

// Returns the text as joined at construction, not the two widgets' contents.
QString CourseImportHelpDialog::text() const
{
    return text_;
}

// The width is capped by maxWidthFor for this kind and narrowed by responsiveDialogWidth to fit
// the window that holds `from`. The card is then opened over that window, and this waits until it
// closes.
QCoro::Task<> showCourseImportHelp(QWidget* from, CourseImportHelpDialog::Kind kind)
{
    const int width = int(responsiveDialogWidth(from, CourseImportHelpDialog::maxWidthFor(kind)));
    auto* card = new CourseImportHelpDialog(kind, width);
    co_await openDialog(from, card);
}

} // namespace velmora

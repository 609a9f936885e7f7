// Controls with long texts in a narrow column: they give way instead of widening the
// column (and the page, and the window) past what it was given.

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/elided_button.h"
#include "app/shell/kit/selectable_text.h"
#include "app/shell/kit/wrapping_check_box.h"
#include "tests/support/await.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHBoxLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(WrappingCheckBox, ANarrowColumnWrapsItsTextAndAClickOnTheTextToggles)
{
    const QString sentence = QStringLiteral("I understand this is optional, staff-moderated, and does not allow "
                                            "personal contact sharing or private student-to-student messaging.");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* box = new WrappingCheckBox(sentence);
    layout->addWidget(box);
    layout->addStretch(1);
    column.resize(240, 400);
    column.show();
    settle();

    EXPECT_EQ(column.width(), 240) << "the sentence does not hold the column wider";
    EXPECT_LE(box->geometry().right(), column.rect().right());
    const int oneLine = box->fontMetrics().height();
    EXPECT_GE(box->height(), 3 * oneLine) << "the sentence wraps onto the lines it needs";
    EXPECT_EQ(box->height(), box->heightForWidth(box->width()));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 10, box->height() - 4));
    EXPECT_TRUE(box->isChecked()) << "the last line of the text is part of the box";
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
}

// A file's header line has no spaces: narrow, it wraps between the names (after a
// comma) and never inside one, and a copy is still the line as written.
TEST(SelectableText, AHeaderOfNamesWrapsAfterItsCommasAndCopiesAsWritten)
{
    const QString header = QStringLiteral("course_name,level,duration,fee,summary,intake,campus,academic_"
                                          "requirements,english_requirements,documents_required,tags");
    const QString row = QStringLiteral("\"MSc Data Science\",Postgraduate,\"1 year\",\"GBP 24,000\"");
    const QString written = header + QLatin1Char('\n') + row;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* text = new SelectableText(written, QFont(), Qt::black);
    text->setHangingIndent(24);
    text->allowBreakAfter(QLatin1Char(','));
    layout->addWidget(text);
    column.resize(260, 400);
    column.show();
    settle();

    const QTextBlock first = text->document()->firstBlock();
    QTextLayout* lines = first.layout();
    ASSERT_GE(lines->lineCount(), 3) << "the header wraps in a narrow column";
    for (int i = 0; i + 1 < lines->lineCount(); ++i) {
        const QTextLine line = lines->lineAt(i);
        const QString shown = QString(first.text().mid(line.textStart(), line.textLength())).remove(QChar(0x200B));
        EXPECT_TRUE(shown.endsWith(QLatin1Char(','))) << "line " << i << " ends inside a name: " << shown.toStdString();
    }

    EXPECT_EQ(text->text(), written);
    text->selectAll();
    text->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), written) << "a copy holds no break marks";
}

// A screen reader reads the text as written, never the breaks shown to wrap it, under
// the name its screen gives it; offsets, the caret and a selection are those of the
// text as written.
TEST(SelectableText, AScreenReaderGetsTheTextAsWrittenAndAName)
{
    installAccessibility();
    const QString written = QStringLiteral("course_name,level,duration,fee,summary,intake,campus,academic_"
                                           "requirements\n\"MSc Data Science\",Postgraduate,\"1 year\"");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* text = new SelectableText(written, QFont(), Qt::black);
    text->allowBreakAfter(QLatin1Char(','));
    layout->addWidget(text);
    column.resize(220, 400);
    column.show();
    settle();
    ASSERT_NE(text->toPlainText(), written) << "the fixture shows breaks";

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), written) << "unnamed, it is read by its text";
    text->setAccessibleName(QStringLiteral("Example file"));
    EXPECT_EQ(reader->text(QAccessible::Name), "Example file");
    EXPECT_EQ(reader->text(QAccessible::Value), written);
    EXPECT_TRUE(reader->state().readOnly);

    QAccessibleTextInterface* words = reader->textInterface();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->characterCount(), written.size());
    EXPECT_EQ(words->text(0, words->characterCount()), written);
    int start = 0;
    int end = 0;
    const QString line = words->textAtOffset(int(written.indexOf(u'\n')) + 2, QAccessible::LineBoundary, &start, &end);
    EXPECT_FALSE(line.contains(QChar(0x200B)));

    // From "fee" to the end of "intake": across two breaks.
    const int from = int(written.indexOf(QStringLiteral("fee")));
    const int to = int(written.indexOf(QStringLiteral("intake"))) + 6;
    words->setSelection(0, from, to);
    EXPECT_EQ(text->textCursor().selectedText().remove(QChar(0x200B)), written.mid(from, to - from));
    words->selection(0, &start, &end);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, to);
    words->setCursorPosition(to);
    EXPECT_EQ(words->cursorPosition(), to);
}

// Seen in a card of a phone-sized window: the label is cut, the button keeps its whole
// text for screen readers, and with room again the label shows whole.
TEST(ElidedButton, ANarrowRowCutsItsLabelAndAWideOneShowsItWhole)
{
    const QString label = QStringLiteral("18+ Student Oyster photocard and every other travel pass");
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* button = new ElidedButton(label);
    layout->addWidget(button);
    layout->addStretch(1);
    row.resize(200, 80);
    row.show();
    settle();
    EXPECT_EQ(row.width(), 200) << "the label does not hold the row wider";
    EXPECT_LE(button->geometry().right(), row.rect().right());
    EXPECT_TRUE(button->isElided());
    EXPECT_EQ(button->text(), label);

    row.resize(button->sizeHint().width() + 40, 80);
    settle();
    EXPECT_FALSE(button->isElided());
}

} // namespace
} // namespace velmora::test

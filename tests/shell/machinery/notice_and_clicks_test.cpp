// A click while the window's notice shows: the control pressed stays under the pointer
// until the release, on a page or in a dialog, and an open dialog stands clear of the
// notice.

#include "tests/shell/shell_harness.h"

#include "app/shell/machinery/overlay_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

QRect rectIn(const QWidget* window, const QWidget* w)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Where a person presses `control`: a check box on its box, anything else in its middle.
QPoint pressPoint(const QWidget* control)
{
    if (auto* box = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    return control->rect().center();
}

// Presses `control` where a person does, holds the button as a person does (the window keeps
// running meanwhile), and releases at the same place of the window. The release goes
// to the pressed control, as the pointer's grab sends it, at wherever that place now is
// on the control: a control that moved meanwhile is released beside.
void holdAndRelease(const QWidget* window, QWidget* control)
{
    const QPoint pressed = control->mapTo(window, pressPoint(control));
    QTest::mousePress(control, Qt::LeftButton, {}, control->mapFrom(window, pressed));
    processEventsFor(120);
    QTest::mouseRelease(control, Qt::LeftButton, {}, control->mapFrom(window, pressed));
    settle();
}

const QString kOneLine = QStringLiteral("Imported 195 courses and skipped 3 rows.");
const QString kLong = QStringLiteral(
    "The file was saved as /home/ana/.local/share/Velmora/downloads/students/ana@example.com/passport-scan.pdf, "
    "but no program on this computer could open it.");

struct ClickCase {
    const char* name;
    QSize window;
    const QString* notice;
};

const ClickCase kClickCases[] = {
    { "Narrow", QSize(600, 500), &kOneLine },
    { "NarrowLongNotice", QSize(600, 500), &kLong },
    { "Wide", QSize(1280, 800), &kOneLine },
    { "WideLongNotice", QSize(1280, 800), &kLong },
};

class ClickUnderNotice : public ::testing::TestWithParam<ClickCase> { };

QCoro::Task<> openCard(QWidget* from, DialogCard* card)
{
    co_await openDialog(from, card);
}

// A dialog of many fields, with a check box and a button among the last of its body.
TEST_P(ClickUnderNotice, InADialogEveryClickLandsAndTheNoticeCoversNothingOfIt)
{
    const ClickCase& c = GetParam();
    ShellHarness shell(nullptr, c.window);
    auto* card = new DialogCard(QStringLiteral("Edit University"));
    card->setContentWidth(420);
    for (int i = 0; i < 12; ++i)
        card->body()->addWidget(new QLineEdit);
    auto* published = new QCheckBox(QStringLiteral("Published"));
    auto* upload = new QPushButton(QStringLiteral("Upload Image"));
    card->body()->addWidget(published);
    card->body()->addWidget(upload);
    card->addAction(QStringLiteral("Cancel"), 0);
    QPushButton* save = card->addAction(QStringLiteral("Save"), 1, true);
    int uploads = 0;
    QObject::connect(upload, &QPushButton::clicked, [&] { ++uploads; });
    auto opened = openCard(shell.navigator().top(), card);
    settle();

    showNotice(shell.navigator().top(), *c.notice);
    processEventsFor(300);
    const QRect notice = shell.app->notices().geometry();
    ASSERT_EQ(shell.notice(), *c.notice);
    EXPECT_FALSE(rectIn(shell.app, card).intersects(notice)) << "the notice covers the dialog";
    if (const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shell.scope->grab().save(QStringLiteral("%1/dialog-with-notice-%2.png").arg(dir, c.name)));
    }

    for (QWidget* control : { static_cast<QWidget*>(published), static_cast<QWidget*>(upload) }) {
        // The lowest the body shows it: nearest the notice.
        card->bodyScroll()->verticalScrollBar()->setValue(0);
        card->bodyScroll()->ensureWidgetVisible(control, 0, 0);
        settle();
        ASSERT_EQ(shell.app->childAt(control->mapTo(shell.app, pressPoint(control))), control);
        holdAndRelease(shell.app, control);
    }
    EXPECT_TRUE(published->isChecked()) << "the click on the check box was lost";
    EXPECT_EQ(uploads, 1) << "the click on the button was lost";
    holdAndRelease(shell.app, save);
    EXPECT_TRUE(card->isFinished());
    EXPECT_EQ(card->answer(), 1);
}

// A page's control that stands under the notice is pressed where it is; the keys still
// scroll it clear.
TEST_P(ClickUnderNotice, OnAPageAPressedControlStaysUnderThePointer)
{
    const ClickCase& c = GetParam();
    ShellHarness shell(nullptr, c.window);
    auto* page = new ScreenPage(QStringLiteral("Profile"));
    auto* gap = new QWidget;
    auto* agree = new QCheckBox(QStringLiteral("Keep me informed"));
    auto* after = new QLineEdit;
    page->scrollColumn()->addWidget(gap);
    // Under the middle of the notice, however wide the window.
    page->scrollColumn()->addWidget(agree, 0, Qt::AlignHCenter);
    page->scrollColumn()->addWidget(after);
    shell.navigator().push(page);
    settle();
    showNotice(page, *c.notice);
    processEventsFor(300);
    const QRect notice = shell.app->notices().geometry();
    gap->setFixedHeight(notice.center().y() - agree->mapTo(shell.app, pressPoint(agree)).y());
    processEventsFor(300);
    ASSERT_TRUE(notice.contains(agree->mapTo(shell.app, pressPoint(agree))))
        << "the fixture puts the check box under the notice";

    holdAndRelease(shell.app, agree);
    EXPECT_TRUE(agree->isChecked()) << "the click on the check box was lost";
    EXPECT_EQ(shell.app->window()->focusWidget(), agree);

    after->setFocus();
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(shell.app->window()->focusWidget(), agree);
    settle();
    EXPECT_LT(rectIn(shell.app, agree).bottom(), notice.top()) << "the keys reached the check box under the notice";
}

// An import's notice comes after its file dialog has closed, and the window may not be
// active again by then (or the person has gone to another program meanwhile): the
// control that started it, still the window's focus, is scrolled clear all the same.
TEST(WindowNotice, TheControlThatRaisedItIsKeptClearWhileAnotherWindowIsActive)
{
    for (const QSize window : { QSize(600, 500), QSize(1280, 560) }) {
        SCOPED_TRACE(window.width());
        ShellHarness shell(nullptr, window);
        auto* page = new ScreenPage(QStringLiteral("Catalogue"));
        auto* gap = new QWidget;
        auto* import = new QPushButton(QStringLiteral("Import CSV"));
        auto* below = new QWidget;
        below->setFixedHeight(window.height());
        page->scrollColumn()->addWidget(gap);
        page->scrollColumn()->addWidget(import, 0, Qt::AlignHCenter);
        page->scrollColumn()->addWidget(below);
        shell.navigator().push(page);
        settle();
        showNotice(page, kOneLine);
        processEventsFor(300);
        const QRect notice = shell.app->notices().geometry();
        shell.app->notices().dismiss();
        gap->setFixedHeight(notice.center().y() - import->mapTo(shell.app, import->rect().center()).y());
        processEventsFor(300);
        ASSERT_TRUE(notice.contains(import->mapTo(shell.app, import->rect().center())))
            << "the fixture puts the button under the notice";

        import->setFocus(Qt::MouseFocusReason);
        QWidget elsewhere;
        elsewhere.resize(300, 200);
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        ASSERT_EQ(shell.scope->focusWidget(), import);
        ASSERT_NE(QApplication::focusWidget(), import);

        showNotice(page, kOneLine);
        processEventsFor(300);
        ASSERT_EQ(shell.notice(), kOneLine);
        EXPECT_LT(rectIn(shell.app, import).bottom(), shell.app->notices().geometry().top())
            << "the notice covers the button that raised it";
    }
}

// Download's sentence names where the file was saved: a path with a folder named by a
// 64-letter hash, wider than the notice. Every line of it stays inside the notice, and
// the screen reader and the callers get the sentence as written.
TEST(WindowNotice, ALongPathWrapsInsideTheNoticeAndIsReadAsWritten)
{
    const QString sentence
        = QStringLiteral("The file was saved as /tmp/velmora/storage/1f/"
                         "1f95dee934ac1f39987548cd288ef83270ab7d90e7ad383a8e80bb61c2d4e5f6a7b8/passport-scan.pdf, "
                         "but no program on this computer could open it.");
    for (const QSize window : { QSize(1280, 860), QSize(600, 500), QSize(360, 640) }) {
        SCOPED_TRACE(window.width());
        ShellHarness shell(nullptr, window);
        showNotice(shell.navigator().top(), sentence);
        settle();
        EXPECT_EQ(shell.notice(), sentence);
        auto* label = shell.app->notices().findChild<QLabel*>(QStringLiteral("notice"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->accessibleName(), sentence);
        EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), sentence);

        // Laid out as the label lays out its words.
        const int width = label->contentsRect().width();
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
            EXPECT_LE(line.naturalTextWidth(), width + 0.5)
                << "runs off the notice: " << layout.text().mid(line.textStart(), line.textLength()).toStdString();
        }
        layout.endLayout();
        EXPECT_LE(lines * label->fontMetrics().lineSpacing(), label->height()) << "lines cut at the bottom";
        EXPECT_TRUE(QRect(QPoint(0, 0), shell.app->size()).contains(shell.app->notices().geometry()));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowNotice, ClickUnderNotice, ::testing::ValuesIn(kClickCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test

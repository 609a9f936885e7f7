// The budget planner dialog with a save that holds or fails, and the display cards of
// the student workspace.

#include "tests/student/workspace/workspace_harness.h"

#include "app/shell/kit/detail_bullet.h"
#include "app/student/workspace/budget_planner_dialog.h"
#include "app/student/workspace/workspace_cards.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <deque>
#include <limits>

namespace velmora::test {
namespace {

// A planner save the test completes by hand: it holds while `hold` is set and fails
// while `fail` is.
struct SaveDouble {
    // One recorded save: the planner it was given, whether the test has let it finish, whether it
    // should throw, and whether run has ended.
    struct Call {
        BudgetPlannerProfile planner;
        bool released = false;
        bool fail = false;
        bool finished = false;
    };
    // Calls are shared pointers, so a test can release or inspect a call while the running task
    // also holds it.
    std::deque<std::shared_ptr<Call>> calls;
    bool hold = false;
    bool fail = false;

    // Polls every 5 ms until the test sets `released`, then marks the call finished and throws if
    // `fail` was set. The failure test expects the notice without the leading "Exception: ".
    static QCoro::Task<> run(std::shared_ptr<Call> call)
    {
        while (!call->released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        call->finished = true;
        if (call->fail)
            throw std::runtime_error("Exception: The planner could not be saved right now.");
    }

    // `hold` and `fail` are copied when a save starts, so changing them later only affects later
    // saves.
    BudgetPlannerSave function()
    {
        return [this](BudgetPlannerProfile planner) {
            auto call = std::make_shared<Call>();
            call->planner = std::move(planner);
            call->released = !hold;
            call->fail = fail;
            calls.push_back(call);
            return run(call);
        };
    }
};

// The answer is written through a shared pointer, so the test can read it after this task ends. It
// stays empty until the dialog returns.
QCoro::Task<> openPlannerKeepingAnswer(
    QWidget* from, BudgetPlannerProfile planner, BudgetPlannerSave save, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await showBudgetPlannerDialog(from, std::move(planner), std::move(save));
}

struct PlannerWindow {
    explicit PlannerWindow(BudgetPlannerProfile planner = {}, QSize size = QSize(1280, 860))
        : harness(nullptr, size)
    {
        // The opener is detached rather than awaited, so the constructor returns while the dialog
        // is still open and can be driven.
        harness.store.detach(
            openPlannerKeepingAnswer(harness.navigator().top(), std::move(planner), save.function(), result),
            QStringLiteral("planner test"));
        settle();
        // qobject_cast gives null if the top dialog is not a planner, which each test asserts
        // before using it.
        dialog = qobject_cast<BudgetPlannerDialog*>(harness.app->topDialog());
    }
    // A dialog still open is dismissed, so the awaiting opener finishes before the window goes.
    ~PlannerWindow()
    {
        // Escape is sent to the dialog's parent widget, the same way the dismiss test closes the
        // dialog.
        if (QWidget* open = harness.app->topDialog()) {
            QTest::keyClick(open->parentWidget(), Qt::Key_Escape);
            settle();
        }
    }
    // Field order, as the tests bear out: tuition, living cost, deposit, visa, scholarship,
    // monthly budget, accommodation.
    QLineEdit* field(int i) const { return dialog->amountFields()[i]; }
    void type(int i, const QString& text)
    {
        // Clearing first makes the typed text replace the field's content instead of appending to
        // it.
        field(i)->clear();
        QTest::keyClicks(field(i), text);
    }
    ShellHarness harness;
    SaveDouble save;
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    // A QPointer goes null if the dialog is deleted, which the failure test checks to confirm the
    // dialog stayed.
    QPointer<BudgetPlannerDialog> dialog;
};

TEST(BudgetPlannerDialog, FieldsStartFromThePlannerInFixedNotation)
{
    BudgetPlannerProfile planner;
    // Zero shows as an empty field. Other amounts round to whole numbers: 1250.5 gives 1251,
    // 2500.4 gives 2500 and 1250.499 gives 1250. Large values are written out in full, never with
    // an exponent.
    planner.tuitionFee = 0;
    planner.livingCost = 9000;
    planner.depositAmount = 1250.5;
    planner.visaCost = 1e6;
    planner.scholarshipTarget = 2500.4;
    planner.monthlyBudget = 1250.499;
    planner.accommodationBudget = 1e21;
    planner.notes = "Sponsor: my uncle";
    PlannerWindow window(planner);
    ASSERT_NE(window.dialog, nullptr);
    QStringList texts;
    for (QLineEdit* field : window.dialog->amountFields())
        texts << field->text();
    EXPECT_EQ(texts, QStringList({ "", "9000", "1251", "1000000", "2500", "1250", "1000000000000000000000" }));
    EXPECT_EQ(window.dialog->notesField()->toPlainText(), "Sponsor: my uncle");

    // A store change while it is open refills nothing.
    window.type(1, "9500");
    // A typed value survives a store change, so the fields are filled only when the dialog opens.
    window.harness.store.notify();
    settle();
    EXPECT_EQ(window.field(1)->text(), "9500");
}

// The body is as tall as its fields when the window leaves room for them; the card's
// body is the one place that scrolls.
TEST(BudgetPlannerDialog, TheBodyShowsEveryFieldWhenTheWindowHasRoom)
{
    for (const QSize size : { QSize(1280, 860), QSize(600, 900) }) {
        SCOPED_TRACE(size.width());
        PlannerWindow window({}, size);
        ASSERT_NE(window.dialog, nullptr);
        QScrollArea* scroll = window.dialog->bodyScroll();
        QWidget* viewport = scroll->viewport();
        QList<QWidget*> blocks;
        for (QLineEdit* field : window.dialog->amountFields())
            blocks << field;
        blocks << window.dialog->notesField();
        for (QWidget* block : blocks) {
            // Each field's rectangle, mapped into the viewport, must lie wholly inside it.
            const QRect inView(block->mapTo(viewport, QPoint(0, 0)), block->size());
            EXPECT_TRUE(viewport->rect().contains(inView)) << block->objectName().toStdString();
        }
        // A maximum of zero means there is nothing to scroll at either window size.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    }
}

TEST(BudgetPlannerDialog, AnUntouchedRoundedAmountSavesWhatWasStored)
{
    BudgetPlannerProfile planner;
    planner.livingCost = 1250.5;
    planner.depositAmount = 1250.5;
    PlannerWindow window(planner);
    ASSERT_NE(window.dialog, nullptr);
    // Living cost 1250.5 is shown rounded as 1251.
    EXPECT_EQ(window.field(1)->text(), "1251");
    window.type(2, "1300");
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window.save.calls.size(), 1u);
    // An untouched field keeps its stored value instead of reading back the rounded text, while an
    // edited field saves what was typed.
    EXPECT_EQ(window.save.calls[0]->planner.livingCost, 1250.5) << "shown rounded, stored as it was";
    EXPECT_EQ(window.save.calls[0]->planner.depositAmount, 1300) << "typed, saved as typed";
    window.save.calls[0]->released = true;
    // The held save is released so the dialog finishes before the window is destroyed.
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
}

TEST(BudgetPlannerDialog, AmountsReadOnlyDigitsWithCommasInThreesAndADecimalPart)
{
    const struct {
        const char* typed;
        std::optional<double> read;
    } rows[] = {
        { "", 0.0 },
        { "   ", 0.0 },
        { "12,500", 12500.0 },
        { "12500", 12500.0 },
        { " 800 ", 800.0 },
        { "1,250.50", 1250.5 },
        { "1,000,000", 1e6 },
        { "0.75", 0.75 },
        { "abc", std::nullopt },
        { "-40", std::nullopt },
        { "1.250,50", std::nullopt },
        { "12,50", std::nullopt },
        { "1,2345", std::nullopt },
        { ",500", std::nullopt },
        { "12.", std::nullopt },
        { "1e6", std::nullopt },
        { "£1,200", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // Blank text reads as zero and outer spaces are trimmed. Commas must group exactly three
        // digits after one to three leading digits, and a decimal point needs digits after it.
        // Signs, exponents, currency marks and comma decimals are rejected.
        EXPECT_EQ(BudgetPlannerDialog::readAmount(QString::fromUtf8(row.typed)), row.read);
    }
    // Four hundred nines overflow a double, and the non-finite result is rejected.
    EXPECT_EQ(BudgetPlannerDialog::readAmount(QString(400, QLatin1Char('9'))), std::nullopt) << "not finite";
}

TEST(BudgetPlannerDialog, SaveShowsSavingThenClosesWithItsNotice)
{
    PlannerWindow window;
    // The save is held so the Saving state can be checked before it ends.
    window.save.hold = true;
    window.type(0, "12,500");
    window.type(1, "1,250.50");
    window.type(6, "700");
    QTest::keyClicks(window.dialog->notesField(), "  Ask about the merit scholarship  ");
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.dialog->saveButton()->text(), "Saving...");
    EXPECT_FALSE(window.dialog->saveButton()->isEnabled());
    EXPECT_FALSE(window.dialog->cancelButton()->isEnabled());
    ASSERT_EQ(window.save.calls.size(), 1u);
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    // While a save is in flight the button is disabled, so a second click adds no call.
    EXPECT_EQ(window.save.calls.size(), 1u) << "a second press saves nothing more";

    const BudgetPlannerProfile& saved = window.save.calls[0]->planner;
    EXPECT_EQ(saved.tuitionFee, 12500);
    EXPECT_EQ(saved.livingCost, 1250.5);
    EXPECT_EQ(saved.accommodationBudget, 700);
    // An untouched field saves as zero, and the notes are trimmed at both ends.
    EXPECT_EQ(saved.visaCost, 0);
    EXPECT_EQ(saved.notes, "Ask about the merit scholarship");

    // Releasing the held save lets the dialog close with a true result and its notice.
    window.save.calls[0]->released = true;
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
    EXPECT_TRUE(**window.result);
    EXPECT_EQ(window.harness.notice(), "Budget planner updated.");
    EXPECT_EQ(window.harness.app->topDialog(), nullptr);
}

TEST(BudgetPlannerDialog, UnreadableAmountIsMarkedAndNothingIsSaved)
{
    PlannerWindow window;
    window.type(0, "abc");
    window.type(3, "-40");
    window.type(4, "5,000");
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window.save.calls.empty());
    // Every field that cannot be read shows the error, and nothing is saved. The valid "5,000" in
    // field 4 gets no error.
    EXPECT_TRUE(window.dialog->amountErrors()[0]->isVisible());
    EXPECT_EQ(window.dialog->amountErrors()[0]->text(), BudgetPlannerDialog::kAmountError);
    EXPECT_TRUE(window.dialog->amountErrors()[3]->isVisible());
    EXPECT_FALSE(window.dialog->amountErrors()[4]->isVisible());
    EXPECT_EQ(window.dialog->saveButton()->text(), "Save");

    window.type(0, "12,500");
    window.type(3, "40");
    // Once both fields read, the same button saves. The save is not held here, so it completes on
    // its own.
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
    EXPECT_EQ(window.save.calls[0]->planner.visaCost, 40);
}

TEST(BudgetPlannerDialog, FailedSaveIsShownAndTheTypedValuesStayForAnotherTry)
{
    PlannerWindow window;
    window.save.fail = true;
    window.type(0, "18,000");
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    // The failure surfaces as a notice. The dialog stays open with its buttons re-enabled and the
    // typed text kept, and no result is given.
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    EXPECT_EQ(window.harness.notice(), "The planner could not be saved right now.");
    ASSERT_FALSE(window.dialog.isNull());
    EXPECT_EQ(window.dialog->saveButton()->text(), "Save");
    EXPECT_TRUE(window.dialog->saveButton()->isEnabled());
    EXPECT_TRUE(window.dialog->cancelButton()->isEnabled());
    EXPECT_EQ(window.field(0)->text(), "18,000");
    EXPECT_FALSE(window.result->has_value());

    window.save.fail = false;
    // A retry starts a second call, which succeeds.
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
    EXPECT_TRUE(**window.result);
    EXPECT_EQ(window.save.calls.size(), 2u);
}

TEST(BudgetPlannerDialog, DismissedWhileSavingTheSaveEndsWithoutANotice)
{
    PlannerWindow window;
    window.save.hold = true;
    window.type(0, "100");
    QTest::mouseClick(window.dialog->saveButton(), Qt::LeftButton);
    settle();
    // Escape while the save is held closes the dialog with a false result.
    QTest::keyClick(window.harness.app->topDialog()->parentWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
    EXPECT_FALSE(**window.result);
    window.save.calls[0]->released = true;
    // The save is then allowed to finish. Because the dialog is already gone, no notice is shown.
    ASSERT_TRUE(waitUntil([&] { return window.save.calls[0]->finished; }));
    settle();
    EXPECT_EQ(window.harness.notice(), "");
}

TEST(BudgetPlannerDialog, CancelClosesWithoutSaving)
{
    PlannerWindow window;
    window.type(0, "100");
    QTest::mouseClick(window.dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.result->has_value(); }));
    EXPECT_FALSE(**window.result);
    EXPECT_TRUE(window.save.calls.empty());
}

// A filled case with no checklist and no status note, used bare and as the base for a full one.
StudentApplicationCase leedsApplicationCase()
{
    StudentApplicationCase c;
    c.id = "case-1";
    c.universityName = "University of Leeds";
    c.courseName = "MSc Data Science";
    c.stage = "Application submitted";
    c.offerStatus = "Conditional";
    c.depositStatus = "Paid";
    c.casStatus = "Requested";
    c.visaStatus = "Not started";
    c.deadline = QDateTime(QDate(2026, 7, 15), QTime(12, 0));
    return c;
}

TEST(StudentApplicationCaseCard, ChipsTimelineAndChecklist)
{
    StudentApplicationCase empty = leedsApplicationCase();
    StudentApplicationCaseCard bare(empty);
    EXPECT_EQ(bare.chipTexts(),
        QStringList({ "Deadline 15 Jul 2026", "0/0 docs ready", "Offer Conditional", "Visa Not started" }));
    EXPECT_TRUE(bare.checklistTexts().isEmpty());
    EXPECT_EQ(bare.findChildren<QWidget*>("checklistRow").size(), 0);
    EXPECT_EQ(bare.findChild<QLabel*>("caseStatusNote"), nullptr) << "a blank note is not shown";

    StudentApplicationCase full = leedsApplicationCase();
    full.statusNote = "Waiting for the English test result.";
    for (const char* status : { "Received", "Pending", "Accepted", "Needs update" }) {
        ApplicationChecklistItem item;
        item.label = QString::fromLatin1(status) + " document";
        item.status = QString::fromLatin1(status);
        full.documentChecklist.append(item);
    }
    StudentApplicationCaseCard card(full);
    // Of the four statuses, two count as ready, giving 2/4.
    EXPECT_EQ(card.chipTexts()[1], "2/4 docs ready");
    EXPECT_EQ(card.timelineTexts(),
        QStringList({ "Current stage: Application submitted", "Offer: Conditional", "Deposit: Paid", "CAS: Requested",
            "Visa: Not started" }));
    EXPECT_EQ(card.checklistTexts().first(), "Received document: Received");
    EXPECT_EQ(card.findChildren<DetailBullet*>().size(), 5);
    EXPECT_EQ(card.findChild<QLabel*>("caseStatusNote")->text(), "Waiting for the English test result.");
}

TEST(StudentSetupTaskRow, OpenTaskShowsNextAndDoneTaskTheCheck)
{
    StudentSetupTask task { "Upload key documents", "Start with core files.", false, WorkspaceIcon::FileUpload,
        QStringLiteral("Upload documents"), QStringLiteral("documents") };
    // The chip depends only on isDone: an open task reads Next and a done one reads Done.
    EXPECT_EQ(StudentSetupTaskRow(task).chipText(), "Next");
    task.isDone = true;
    EXPECT_EQ(StudentSetupTaskRow(task).chipText(), "Done");
}

TEST(HomeWorkspaceMetricCard, AccentByTheFirstMatchingWord)
{
    const struct {
        const char* label;
        QRgb accent;
    } rows[] = {
        { "Profile", 0xFF3E7A6D },
        { "Saved choices", 0xFFB5873A },
        { "Applications", 0xFF2D6465 },
        { "Next consultation", 0xFFA56B55 },
        { "Documents ready", 0xFF5F8091 },
        { "Assigned counsellor", 0xFF6B7256 },
        { "Document profile", 0xFF3E7A6D },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // "Document profile" gets the Profile accent rather than the one for "Documents ready".
        EXPECT_EQ(HomeWorkspaceMetricCard::accentFor(QString::fromLatin1(row.label)).rgba(), row.accent);
    }
}

} // namespace
} // namespace velmora::test

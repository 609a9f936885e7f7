// The staff overview tab: the counts it reads, the broadcast audience, the action
// queue's two columns, and the main administrator's catalogue tools with their
// confirmations, over a store without backend and one on an embedded database.

#include "tests/staff/hero_stat.h"
#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_tools_harness.h"

#include "app/records/broadcast_message.h"
#include "app/records/consultation_record.h"
#include "app/records/seed_catalogue.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/staff/operations/course_import_help.h"
#include "app/staff/workspace/metric_card.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_overview_tab.h"
#include "app/staff/workspace/workflow_row.h"
#include "platform/os/scripted_file_picker.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Builds a broadcast whose detail is derived from the title and whose time is now. Stage, country
// and intake default to "All", and it is unpinned unless asked, so a test sets only what it
// checks.
BroadcastMessage broadcast(const QString& title, const QString& stage = QStringLiteral("All"),
    const QString& country = QStringLiteral("All"), const QString& intake = QStringLiteral("All"), bool pinned = false)
{
    BroadcastMessage message;
    message.title = title;
    message.detail = QStringLiteral("Details of ") + title;
    message.createdAt = QDateTime::currentDateTimeUtc();
    message.stageFilter = stage;
    message.countryFilter = country;
    message.intakeFilter = intake;
    message.pinned = pinned;
    return message;
}

// One row of the audience table. The name becomes the case's suffix in the test name, and audience
// is the label expected from the three filters.
struct AudienceCase {
    const char* name;
    QString stage;
    QString country;
    QString intake;
    QString audience;
};

class BroadcastAudience : public ::testing::TestWithParam<AudienceCase> { };

TEST_P(BroadcastAudience, KeepsRealFiltersInOrder)
{
    const AudienceCase& row = GetParam();
    // The rows show how the label is formed. A filter that trims to empty or equals exactly "All"
    // is dropped, and the rest are joined with " • " in stage, country, intake order. For example,
    // "StageOnly" keeps "Offer received", drops "  All " and "" and yields "Offer received".
    // Nothing left gives "All students". Lowercase "all" is kept because the match is
    // case-sensitive.
    EXPECT_EQ(broadcastAudienceLabel(broadcast("t", row.stage, row.country, row.intake)), row.audience);
}

// The lambda names each instance from its row's name field, so every name must be unique and
// usable as a test identifier.
INSTANTIATE_TEST_SUITE_P(StaffOverview, BroadcastAudience,
    ::testing::Values(AudienceCase { "StageOnly", "Offer received", "  All ", "", "Offer received" },
        AudienceCase { "AllThree", "All", "All", "All", "All students" },
        AudienceCase { "BlankAndAll", " ", "All", "  ", "All students" },
        AudienceCase { "LowerCaseAllIsAFilter", "all", "All", "All", "all" },
        AudienceCase { "AllThreeTrimmedAndJoined", " Offer received ", "India", " January 2027",
            QStringLiteral("Offer received • India • January 2027") }),
    [](const auto& info) { return std::string(info.param.name); });

// Yields null both when the workspace does not open and when the current tab is not the overview,
// since qobject_cast returns null on a mismatch. Each caller's ASSERT_NE therefore covers both.
StaffOverviewTab* openOverview(StaffHarness& harness, const QString& email = kStaffAddress)
{
    StaffShell* shell = harness.openWorkspace(email);
    if (!shell)
        return nullptr;
    return qobject_cast<StaffOverviewTab*>(shell->currentTab());
}

// Collects each row's count in row order, so a whole pipeline can be compared with one list
// literal.
QList<int> counts(const QList<WorkflowRow*>& rows)
{
    QList<int> values;
    for (const WorkflowRow* row : rows)
        values.append(row->count());
    return values;
}

TEST(StaffOverviewTab, IsTheFirstTabAndCountsWhatTheStoreHolds)
{
    StaffHarness harness;
    harness.addStudent("Asha", "asha@example.com")->applicationStage = QStringLiteral("Offer received");
    harness.addStudent("Ben", "ben@example.com")->applicationStage = QStringLiteral("offer received");
    auto cara = harness.addStudent("Cara", "cara@example.com");
    cara->applicationStage = QStringLiteral("Ready to travel");
    cara->visaStatus = QStringLiteral("In progress");
    harness.addStudent("Dev", "dev@example.com")->visaStatus = QStringLiteral("in progress");
    ConsultationRecord scheduled;
    scheduled.status = QStringLiteral("Scheduled");
    ConsultationRecord done = scheduled;
    done.status = QStringLiteral("Completed");
    // Two of the three consultations are Scheduled and one is Completed, which is what the second
    // action item's "2 consultations" below counts.
    harness.store.consultations = { scheduled, done, scheduled };

    StaffOverviewTab* tab = openOverview(harness);
    ASSERT_NE(tab, nullptr);
    // Four students were added, so Students reads 4. Leads and open tasks read 0 because this test
    // adds neither.
    EXPECT_EQ(heroStat(tab->hero(), "Students"), "4");
    EXPECT_EQ(heroStat(tab->hero(), "Applications"), QString::number(harness.store.totalApplicationCaseCount()));
    EXPECT_EQ(heroStat(tab->hero(), "Leads"), "0");
    EXPECT_EQ(heroStat(tab->hero(), "Open tasks"), "0");

    QStringList stages;
    for (const WorkflowRow* row : tab->pipelineRows())
        stages.append(row->label());
    EXPECT_EQ(stages, StaffOverviewTab::pipelineStages());
    // "offer received" differs only by case and counts nowhere; Dev stays in Discovery.
    EXPECT_EQ(counts(tab->pipelineRows()), (QList<int> { 1, 0, 0, 0, 1, 0, 1 }));

    // Cards are compared with the live metrics index by index, so the tab must keep the store's
    // order and count.
    const QList<StaffMetric> metrics = harness.store.liveStaffMetrics();
    ASSERT_EQ(tab->metricCards().size(), metrics.size());
    for (qsizetype i = 0; i < metrics.size(); ++i)
        EXPECT_EQ(tab->metricCards()[i]->metric(), metrics[i]);

    // Four items are required, though only the first three bodies are checked here.
    ASSERT_EQ(tab->actionItems().size(), 4);
    EXPECT_EQ(tab->actionItems()[1]->body(), "2 consultations are currently scheduled.");
    // Cara's "In progress" counts and Dev's "in progress" does not, giving 1. Visa status is
    // matched case-sensitively, like the stages.
    EXPECT_EQ(tab->actionItems()[2]->body(), "1 students currently need visa guidance.");
    EXPECT_EQ(tab->actionItems()[0]->body(),
        QString::number(harness.store.pendingDocumentCount())
            + " required uploads are still outstanding across active students.");

    // A change reaches the rows in place on the next notification.
    harness.addStudent("Eli", "eli@example.com")->applicationStage = QStringLiteral("Counselling");
    // Eli is added after the tab is built. The test then expects row 1 to rise from 0 to 1 and
    // Students from 4 to 5 on the same tab, with no reopening.
    harness.notifyAndSettle();
    EXPECT_EQ(heroStat(tab->hero(), "Students"), "5");
    EXPECT_EQ(counts(tab->pipelineRows())[1], 1);
}

// An empty store shows the empty text and leaves all seven pipeline rows at zero.
TEST(StaffOverviewTab, ShowsTheNewestEightBroadcastsOrTheEmptyText)
{
    StaffHarness harness;
    StaffOverviewTab* tab = openOverview(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->broadcastEntries().isEmpty());
    EXPECT_TRUE(tab->noBroadcastsText()->isVisible());
    EXPECT_EQ(tab->noBroadcastsText()->text(), "No broadcast updates have been sent yet.");
    EXPECT_EQ(counts(tab->pipelineRows()), (QList<int> { 0, 0, 0, 0, 0, 0, 0 }));

    // Appending from 10 down to 1 puts "Update 10" at index 0. That entry is then replaced by a
    // pinned copy whose stage filter is "Offer received". Ten broadcasts exist, but only eight
    // entries must be shown.
    for (int i = 10; i >= 1; --i)
        harness.store.broadcasts.append(broadcast(QStringLiteral("Update %1").arg(i)));
    harness.store.broadcasts[0] = broadcast("Update 10", "Offer received", "All", "", true);
    harness.notifyAndSettle();
    ASSERT_EQ(tab->broadcastEntries().size(), 8);
    EXPECT_FALSE(tab->noBroadcastsText()->isVisible());
    // The pinned "Update 10" is expected first. Its audience reads "Offer received" because the
    // country is "All" and the intake is empty, so both drop out.
    QWidget* newest = tab->broadcastEntries().front();
    EXPECT_NE(newest->findChild<QLabel*>("pinnedTag"), nullptr);
    EXPECT_EQ(newest->findChild<InfoChip*>("audienceChip")->label(), "Offer received");
    QWidget* second = tab->broadcastEntries()[1];
    EXPECT_EQ(second->findChild<QLabel*>("pinnedTag"), nullptr);
    EXPECT_EQ(second->findChild<InfoChip*>("audienceChip")->label(), "All students");
    // Every broadcast here was created moments ago, which the time chip shows as "Active now".
    EXPECT_EQ(second->findChild<InfoChip*>("timeChip")->label(), "Active now");

    // Nothing changed: the entries stay the same widgets.
    harness.notifyAndSettle();
    // A pointer comparison proves the entry was kept rather than rebuilt.
    EXPECT_EQ(tab->broadcastEntries()[1], second);
}

// The width fed to the layout, and whether the first two items are expected to share a row.
struct QueueCase {
    const char* name;
    int width;
    bool twoInARow;
};

class ActionQueueColumns : public ::testing::TestWithParam<QueueCase> { };

// The expected geometry encodes the layout's spacing: a 16-pixel column gap and 4 pixels between
// rows. At 620 each item is (620 - 16) / 2 = 302 wide and the second starts at x = 318. At 619 the
// items stack at the full 619 width.
TEST_P(ActionQueueColumns, TwoInARowFrom620)
{
    const QueueCase& row = GetParam();
    QWidget queue;
    // The layout and, through addWidget, the items belong to queue, so they are freed when it
    // leaves scope.
    auto* layout = new ActionQueueLayout(&queue);
    QList<ActionItem*> items;
    for (int i = 0; i < 4; ++i) {
        auto* item = new ActionItem(QStringLiteral("Item %1").arg(i), QStringLiteral("Body"), Qt::white);
        layout->addWidget(item);
        items.append(item);
    }
    // The widget is never shown. Sizing it from heightForWidth and then calling setGeometry makes
    // the layout place the items as a real window of that width would.
    queue.resize(row.width, layout->heightForWidth(row.width));
    layout->setGeometry(QRect(0, 0, row.width, layout->heightForWidth(row.width)));
    if (row.twoInARow) {
        EXPECT_EQ(items[1]->y(), items[0]->y());
        EXPECT_EQ(items[0]->width(), (row.width - 16) / 2);
        EXPECT_EQ(items[1]->x(), items[0]->width() + 16);
        EXPECT_EQ(items[2]->y(), items[0]->height() + 4);
    } else {
        EXPECT_GT(items[1]->y(), items[0]->y());
        EXPECT_EQ(items[0]->width(), row.width);
        EXPECT_EQ(items[1]->y(), items[0]->height() + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(StaffOverview, ActionQueueColumns,
    ::testing::Values(QueueCase { "Width619", 619, false }, QueueCase { "Width620", 620, true },
        QueueCase { "Width1000", 1000, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A plain staff account sees the source line and the admin-only text. No sync button is created,
// and no import button exists under that object name.
TEST(StaffOverviewTab, OtherStaffSeeTheSourceAndNoTools)
{
    StaffHarness harness;
    StaffOverviewTab* tab = openOverview(harness, kStaffAddress);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->catalogueSourceLine()->text(), "Catalogue source: local development data");
    ASSERT_NE(tab->adminOnlyText(), nullptr);
    EXPECT_EQ(tab->adminOnlyText()->text(), "Catalogue management is available only to the main admin account.");
    EXPECT_EQ(tab->syncButton(), nullptr);
    EXPECT_TRUE(tab->findChildren<QPushButton*>("importCoursePack").isEmpty());
}

// Without a backend the admin still gets the tools, but the three writing tools are disabled. Only
// the format help can be used.
TEST(StaffOverviewTab, WithoutBackendTheWritingToolsAreOffAndTheFormatStillOpens)
{
    StaffHarness harness;
    StaffOverviewTab* tab = openOverview(harness, kAdminAddress);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->catalogueSourceLine()->text(), "Catalogue source: local development data");
    EXPECT_EQ(tab->adminOnlyText(), nullptr);
    EXPECT_EQ(tab->syncButton()->text(), "Sync Prepared Catalogue");
    EXPECT_FALSE(tab->syncButton()->isEnabled());
    EXPECT_FALSE(tab->ukListButton()->isEnabled());
    EXPECT_FALSE(tab->coursePackButton()->isEnabled());
    ASSERT_TRUE(tab->coursePackHelpButton()->isEnabled());

    QTest::mouseClick(tab->coursePackHelpButton(), Qt::LeftButton);
    // The help dialog is polled for rather than read right after the click. The test waits again
    // after closing until no dialog remains.
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    auto* help = qobject_cast<CourseImportHelpDialog*>(harness.dialog());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text().split('\n').first(),
        "Use one JSON file with a universities array. Each university entry should include either university_id "
        "or university_name, plus a courses array.");
    ASSERT_TRUE(clickDialogButton(harness, "closeButton"));
    EXPECT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
}

// ---- With the embedded backend ------------------------------------------------------------

class OverviewTools : public ::testing::Test {
protected:
    // The picker is registered in the harness's services and then kept as its scripted type. The
    // static_cast holds only because the object just added is a ScriptedFilePicker.
    OverviewTools()
        : picker(static_cast<ScriptedFilePicker&>(
            harness.services.add<FilePicker>("file-picker", std::make_unique<ScriptedFilePicker>())))
    {
        // Universities are cleared so the tab starts empty and later counts start from zero.
        harness.signIn(kMainAdmin);
        harness.store->universities.clear();
        // The tab is built directly over the harness store with true as its second argument and
        // pushed on the navigator. It is not reached through the workspace.
        tab = new StaffOverviewTab(*harness.store, true);
        harness.app->navigator().push(tab);
        settle();
    }

    // Null when no dialog is open.
    DialogCard* dialog() const { return harness.app->topDialog(); }

    // Answers the open confirmation with the button of that object name.
    void answer(const char* button)
    {
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        // A button is looked up by object name first. If none matches, the fallback maps "cancel"
        // to the button labelled Cancel and any other name to a button with another label, and the
        // last match wins. So "confirm" on a Cancel/confirm pair picks the confirm button.
        auto* control = dialog()->findChild<QPushButton*>(button);
        if (!control) {
            // confirmDialog's buttons are found by their labels.
            for (QPushButton* candidate : dialog()->findChildren<QPushButton*>())
                if ((QString(button) == "cancel") == (candidate->text() == "Cancel"))
                    control = candidate;
        }
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
    }

    // Counts what reached the embedded database, not the in-memory store, so a cancelled write
    // shows as 0.
    qsizetype storedUniversities() const { return await(harness.db->collection("universities").get()).size(); }

    void addUniversity(const QString& id, const QString& name)
    {
        University u;
        u.id = id;
        u.name = name;
        u.city = QStringLiteral("Leeds");
        u.country = QStringLiteral("UK");
        // Awaiting the upsert and then settling lets the store and the tab see the university
        // before the test goes on.
        await(harness.store->upsertUniversity(u, true));
        settle();
    }

    // Queues the next file the picker will return, always named pack.json.
    void pickPack(const QByteArray& bytes) { picker.chooseNext(PickedFile { QStringLiteral("pack.json"), bytes }); }

    // The harness must be declared before picker, because the constructor's initializer for picker
    // uses the harness. Members are built in declaration order.
    StaffToolsHarness harness;
    ScriptedFilePicker& picker;
    StaffOverviewTab* tab = nullptr;
};

TEST_F(OverviewTools, TheSourceLineAndTheButtonsFollowTheStore)
{
    // Before any live data the line says it is waiting, and the sync button is enabled.
    EXPECT_EQ(tab->catalogueSourceLine()->text(), "Catalogue source: waiting for live data from the Velmora database");
    EXPECT_TRUE(tab->syncButton()->isEnabled());
    harness.store->catalogWriteInProgress = true;
    harness.store->catalogLive = true;
    // The flags are set directly on the store, so notify and settle are needed before the tab
    // shows them.
    harness.store->notify();
    settle();
    EXPECT_EQ(tab->catalogueSourceLine()->text(), "Catalogue source: Velmora database");
    EXPECT_EQ(tab->syncButton()->text(), "Syncing catalogue...");
    EXPECT_FALSE(tab->syncButton()->isEnabled());
    EXPECT_FALSE(tab->ukListButton()->isEnabled());
    EXPECT_FALSE(tab->coursePackButton()->isEnabled());
    EXPECT_TRUE(tab->coursePackHelpButton()->isEnabled());
    harness.store->catalogWriteInProgress = false;
    harness.store->notify();
    settle();
    EXPECT_EQ(tab->syncButton()->text(), "Sync Prepared Catalogue");
    EXPECT_TRUE(tab->syncButton()->isEnabled());
}

TEST_F(OverviewTools, ACancelledSyncWritesNothingAndAConfirmedOneReportsIt)
{
    QTest::mouseClick(tab->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // Asking holds the other tools off too.
    EXPECT_FALSE(tab->ukListButton()->isEnabled());
    // The question is read as the last label in the dialog.
    const QString question = dialog()->findChildren<QLabel*>().last()->text();
    EXPECT_TRUE(question.contains("Live records with the same ids are replaced")) << question.toStdString();
    // The question must name the number of universities in the prepared repository, which is also
    // what a confirmed sync stores.
    EXPECT_TRUE(question.contains(QString::number(universityRepository().size()) + " universities"));
    answer("cancel");
    settle();
    EXPECT_EQ(storedUniversities(), 0);
    EXPECT_TRUE(tab->syncButton()->isEnabled());

    // Escape answers no as well.
    QTest::mouseClick(tab->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::keyClick(dialog(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(storedUniversities(), 0);

    QTest::mouseClick(tab->syncButton(), Qt::LeftButton);
    answer("confirm");
    ASSERT_TRUE(waitUntil([&] { return harness.notice() == "Catalogue sync to the Velmora database complete."; }));
    // After the cancel and the Escape stored nothing, the confirmed sync stores every university
    // of the prepared repository.
    EXPECT_EQ(storedUniversities(), universityRepository().size());
    EXPECT_TRUE(tab->syncButton()->isEnabled());
}

// The tools are all off while one asks and works, which would hand the focus to the
// next control of the page ("Course Pack Format"); the pressed one keeps it instead.
TEST_F(OverviewTools, SyncPressedFromTheKeyboardKeepsTheFocusOnItsButton)
{
    // Qt reports a focus widget only for the active window, so the window is activated first.
    harness.scope->activateWindow();
    // Both answers are tried in turn. Only the confirm writes, so the final count equals the
    // repository size.
    for (const char* button : { "cancel", "confirm" }) {
        tab->syncButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tab->syncButton(), Qt::Key_Space);
        answer(button);
        ASSERT_TRUE(waitUntil([&] { return tab->syncButton()->isEnabled(); })) << button;
        settle();
        EXPECT_EQ(QApplication::focusWidget(), tab->syncButton()) << button;
    }
    EXPECT_EQ(storedUniversities(), universityRepository().size());
}

// The pack first uses the object form and matches the university by id. The question then counts
// one university with one course row.
TEST_F(OverviewTools, ACoursePackReportsItsCountsShortOrLong)
{
    addUniversity("uni-leeds", "University of Leeds");
    const QByteArray good = R"({"universities": [{"university_id": "uni-leeds", "courses": [
        {"course_name": "MSc Data", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 1", "summary": "S"}]}]})";
    pickPack(good);
    QTest::mouseClick(tab->coursePackButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    const QString question = dialog()->findChildren<QLabel*>().last()->text();
    EXPECT_TRUE(question.contains("1 university with 1 course row")) << question.toStdString();
    answer("confirm");
    ASSERT_TRUE(waitUntil([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "Imported 1 courses into 1 existing universities.");

    // The array form matches the university by name. The course without a fee and the university
    // "nowhere" are counted together as the 2 skipped rows, while "MA Art" is the 1 imported.
    const QByteArray partly = R"([{"university_name": "University of Leeds", "courses": [
        {"course_name": "MA Art", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 1", "summary": "S"},
        {"course_name": "No fee", "level": "Postgraduate", "duration": "1 year", "summary": "S"}]},
        {"university_id": "nowhere", "courses": []}])";
    pickPack(partly);
    QTest::mouseClick(tab->coursePackButton(), Qt::LeftButton);
    answer("confirm");
    ASSERT_TRUE(waitUntil([&] { return harness.notice().contains("skipped"); }));
    EXPECT_EQ(
        harness.notice(), "Imported 1 courses into 1 existing universities and skipped 2 unmatched or invalid rows.");
}

struct BadPackCase {
    const char* name;
    QByteArray bytes;
    // When notice is empty, only the appearance of some notice is checked.
    QString notice; // empty: the reader's own message
};

// Each bad pack runs in the full fixture, with a fresh harness, picker and tab.
class BadCoursePack : public OverviewTools, public ::testing::WithParamInterface<BadPackCase> { };

TEST_P(BadCoursePack, ShowsWhyAndWritesNothing)
{
    addUniversity("uni-leeds", "University of Leeds");
    // The course count before the import shows that a rejected pack adds nothing.
    const qsizetype before = harness.store->universities.front().courses.size();
    pickPack(GetParam().bytes);
    QTest::mouseClick(tab->coursePackButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !harness.notice().isEmpty(); }));
    if (!GetParam().notice.isEmpty()) {
        EXPECT_EQ(harness.notice(), GetParam().notice);
    }
    // A rejected pack reports at once, with no confirmation, and the button is enabled again
    // afterwards.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(harness.store->universities.front().courses.size(), before);
    EXPECT_TRUE(tab->coursePackButton()->isEnabled());
}

// The first two rows rely on the reader's own message. Only the wrong shape has fixed text.
INSTANTIATE_TEST_SUITE_P(StaffOverview, BadCoursePack,
    ::testing::Values(BadPackCase { "NotJson", "{ universities: ", {} },
        BadPackCase { "NotUtf8", "[\"\xff\xfe\"]", {} },
        BadPackCase { "WrongShape", R"({"courses": []})",
            "Course pack must be a universities array or an object with a universities array." }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverviewTools, ACancelledPickOrConfirmationImportsNothing)
{
    addUniversity("uni-leeds", "University of Leeds");
    // A cancelled pick opens no confirmation and sets no notice.
    picker.cancelNext();
    QTest::mouseClick(tab->coursePackButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(harness.notice().isEmpty());

    pickPack(R"([{"university_id": "uni-leeds", "courses": [
        {"course_name": "MSc Data", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 1", "summary": "S"}]}])");
    QTest::mouseClick(tab->coursePackButton(), Qt::LeftButton);
    answer("cancel");
    settle();
    // The university was added without courses, so an empty list shows that the cancelled import
    // wrote nothing.
    EXPECT_TRUE(harness.store->universities.front().courses.isEmpty());
    EXPECT_TRUE(harness.notice().isEmpty());
}

} // namespace
} // namespace velmora::test

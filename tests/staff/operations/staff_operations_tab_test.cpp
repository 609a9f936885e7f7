// The operations tab: its counters, the segment switch, what each list segment shows
// and leaves out, the seams other screens fill, and refreshes that keep the place.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_records.h"
#include "tests/support/painted_rows.h"

#include "app/records/support_case.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/link_buttons.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/operations_row_view.h"
#include "app/staff/operations/operations_seams.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/operations/testimonial_editor_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <map>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Puts the workspace's own seams back when a test that installed its own ends.
struct ScopedSeams {
    // Installing in the constructor means any tab built while this object lives picks up these
    // seams, so the tests create it before calling openTab.
    explicit ScopedSeams(OperationsSeams seams) { OperationsSeams::install(std::move(seams)); }
    // In the seam test, the page holding a tab built under these seams is popped before this runs,
    // so no shown tab outlives the seams it was built with.
    ~ScopedSeams() { OperationsSeams::install({}); }
};

// Each test builds one tab through openTab and then drives it only through clicks, key presses and
// store notifications, reading results back from the tab's hero, buttons and row lists.
class OperationsTabTest : public ::testing::Test {
protected:
    // Signs in first, so the tab is constructed for a signed-in staff address. The page is pushed
    // and settled so the tab is shown and its first segment body exists before any check.
    // isMainAdmin is passed straight to the tab.
    StaffOperationsTab* openTab(bool isMainAdmin = false)
    {
        harness.signIn(kStaffAddress);
        page = new ScreenPage(QStringLiteral("Operations"));
        tab = new StaffOperationsTab(harness.store, kStaffAddress, isMainAdmin);
        page->scrollColumn()->addWidget(tab);
        harness.navigator().push(page);
        settle();
        return tab;
    }
    // Goes through a real mouse click rather than selectSegment, so the button's own handling is
    // exercised. Segments without a row list give null here, which callers guard with ASSERT_NE.
    OperationsRowList* show(const QString& segment)
    {
        QTest::mouseClick(tab->segmentButton(segment), Qt::LeftButton);
        settle();
        return tab->rowList(segment);
    }
    // Returns "missing" when no stat has the label, so a renamed counter fails its comparison with
    // a readable value instead of matching something by accident.
    QString stat(const QString& label) const
    {
        for (const SummaryStat& s : tab->hero()->stats())
            if (s.label == label)
                return s.value;
        return QStringLiteral("missing");
    }

    // Declared before the harness, so by C++ member order the fixed clock is in place before the
    // harness and tab exist and is removed only after they are destroyed. Every "ago" text and
    // overdue count is measured from kNow.
    FixedClock clock { kNow };
    ScopedClock scopedClock { clock };
    StaffHarness harness;
    ScreenPage* page = nullptr;
    StaffOperationsTab* tab = nullptr;
};

// Only the status varies between tests. The follow-up date is always two days after kNow, which
// the Leads detail text renders.
LeadRecord lead(const QString& id, const QString& status)
{
    LeadRecord record;
    record.id = id;
    record.name = QStringLiteral("Lead ") + id;
    record.email = id + QStringLiteral("@example.com");
    record.status = status;
    record.followUpDate = kNow.addDays(2);
    return record;
}

StaffTaskEntry taskDue(const QString& id, const QString& status, const QDateTime& deadline)
{
    StaffTaskEntry entry;
    entry.id = id;
    entry.title = QStringLiteral("Task ") + id;
    entry.status = status;
    entry.deadline = deadline;
    entry.assignedToName = QStringLiteral("Rowan");
    return entry;
}

SupportCase privacyCase(const QString& category, const QString& status, const QDateTime& target)
{
    SupportCase supportCase;
    // The id joins the target time in seconds with the status. Two cases with the same target but
    // different statuses, such as the Closed privacy case and the Admissions case three days back,
    // therefore still get distinct ids.
    supportCase.id = QStringLiteral("case-") + QString::number(target.toSecsSinceEpoch()) + status;
    supportCase.category = category;
    supportCase.status = status;
    supportCase.targetResponseAt = target;
    return supportCase;
}

// featured defaults to false. The counters test uses a published, featured story to show it counts
// once among the published ones.
TestimonialEntry testimonial(const QString& id, bool published, bool featured = false)
{
    TestimonialEntry entry;
    entry.id = id;
    entry.outcomeTitle = QStringLiteral("Outcome ") + id;
    entry.universityName = QStringLiteral("Northfield");
    entry.courseName = QStringLiteral("MSc Data");
    entry.isPublished = published;
    entry.featured = featured;
    return entry;
}

IncidentRecord incident(const QString& id, const QString& type, const QString& status)
{
    IncidentRecord record;
    record.id = id;
    record.title = QStringLiteral("Incident ") + id;
    record.type = type;
    record.status = status;
    record.targetArea = QStringLiteral("Community");
    // The assignee is given only by email, which the Incidents row shows in place of a name.
    record.assignedToEmail = QStringLiteral("desk@velmora.test");
    return record;
}

CommunicationLogEntry contact(int minute, const QString& studentName, const QString& nextStep = {})
{
    CommunicationLogEntry entry;
    entry.id = QStringLiteral("comm-%1").arg(minute);
    entry.channel = QStringLiteral("Phone call");
    entry.direction = QStringLiteral("Outbound");
    entry.summary = QStringLiteral("Call %1").arg(minute);
    entry.staffName = QStringLiteral("Rowan");
    entry.studentName = studentName;
    // Minute 0 falls an hour before kNow and each later minute one minute nearer. Minute 38
    // therefore lies 60 − 38 = 22 minutes back, the "22m ago" checked in the Comms test.
    entry.occurredAt = kNow.addSecs(-3600 + 60 * minute);
    entry.nextStep = nextStep;
    return entry;
}

// Pairs a hero stat label with the value expected once the store is filled; every label must read
// "0" before that.
struct CounterRow {
    const char* label;
    const char* withData;
};

TEST_F(OperationsTabTest, CountersReadTheStoreAndAreZeroWithoutData)
{
    static const CounterRow kCounters[] = {
        { "Active leads", "2" },
        { "Open tasks", "2" },
        { "Overdue tasks", "1" },
        { "Privacy requests", "2" },
        { "Privacy overdue", "1" },
        { "Published stories", "2" },
        { "Open incidents", "2" },
    };
    openTab();
    // A fresh tab with no choice made shows Performance, and the hero has exactly seven stats, one
    // per entry in kCounters.
    EXPECT_EQ(tab->shownSegment(), QStringLiteral("Performance"));
    ASSERT_EQ(tab->hero()->stats().size(), 7);
    for (const CounterRow& row : kCounters)
        EXPECT_EQ(stat(row.label), QStringLiteral("0")) << row.label;

    // Converted and Lost leads drop out, so only a and b are active.
    harness.store.leads = { lead("a", "New"), lead("b", "Contacted"), lead("c", "Converted"), lead("d", "Lost") };
    // Completed tasks drop out of both task counters. "late" is overdue because its deadline
    // passed a minute ago while it is still in progress; "done" is past its deadline but
    // completed, so it is not.
    harness.store.staffTasks = { taskDue("open", "Open", kNow.addDays(1)),
        taskDue("late", "In progress", kNow.addSecs(-60)), taskDue("done", "Completed", kNow.addDays(-3)) };
    // The first two categories differ only in case and surrounding spaces, yet both count as
    // privacy requests. The Closed case and the Admissions case do not, and only the open case
    // whose target passed a minute ago counts as overdue.
    harness.store.supportCases = {
        privacyCase(QStringLiteral("  Privacy & Data RIGHTS "), QStringLiteral("Open"), kNow.addSecs(-60)),
        privacyCase(QStringLiteral("privacy & data rights"), QStringLiteral("In progress"), kNow.addDays(3)),
        privacyCase(QStringLiteral("privacy & data rights"), QStringLiteral("Closed"), kNow.addDays(-3)),
        privacyCase(QStringLiteral("Admissions"), QStringLiteral("Open"), kNow.addDays(-3)),
    };
    // s1 and s3 are published; s3 being featured does not add a second count.
    harness.store.testimonials = { testimonial("s1", true), testimonial("s2", false), testimonial("s3", true, true) };
    // Open and In review count as open incidents; Closed does not.
    harness.store.incidents = { incident("i1", "Privacy", "Open"), incident("i2", "Security", "Closed"),
        incident("i3", "Copyright", "In review") };
    // The filled store reaches the counters only through this notification, which is why the
    // second pass follows it.
    harness.notifyAndSettle();
    for (const CounterRow& row : kCounters)
        EXPECT_EQ(stat(row.label), QString::fromLatin1(row.withData)) << row.label;
}

TEST_F(OperationsTabTest, SegmentsSwitchAndAnUnknownValueShowsPerformance)
{
    openTab();
    // The buttons appear in this order, and later tests index into it, so at(1) is Leads.
    EXPECT_EQ(StaffOperationsTab::segmentValues(),
        QStringList({ "Performance", "Leads", "Events", "Tasks", "Comms", "Audit", "Stories", "Incidents", "Playbooks",
            "Recovery" }));
    EXPECT_TRUE(tab->segmentButton("Performance")->isChecked());
    show("Audit");
    EXPECT_EQ(tab->selectedSegment(), QStringLiteral("Audit"));
    EXPECT_TRUE(tab->segmentButton("Audit")->isChecked());
    EXPECT_TRUE(tab->segmentBody("Audit")->isVisible());
    // An unknown value falls back to Performance: its button is checked and the previously shown
    // Audit body is hidden.
    tab->selectSegment(QStringLiteral("Nonsense"));
    EXPECT_EQ(tab->shownSegment(), QStringLiteral("Performance"));
    EXPECT_TRUE(tab->segmentButton("Performance")->isChecked());
    EXPECT_FALSE(tab->segmentBody("Audit")->isVisible());

    // The switch scrolls sideways in a narrow window rather than squeezing.
    harness.resize(QSize(420, 800));
    EXPECT_GT(tab->segmentScroller()->horizontalScrollBar()->maximum(), 0);
}

// Seen at 600 px: a wheel turn over the segment strip scrolled the strip sideways and cut
// "Performance". Up and down turns scroll the page; a sideways turn still moves the strip.
TEST_F(OperationsTabTest, TheWheelOverTheSegmentStripScrollsThePage)
{
    openTab();
    // At 600 by 500 the strip needs sideways scrolling and the page needs vertical scrolling. Both
    // are asserted before the turns, so a layout change fails here rather than later.
    harness.resize(QSize(600, 500));
    settle();
    QScrollArea* strip = tab->segmentScroller();
    QScrollBar* sideways = strip->horizontalScrollBar();
    QScrollBar* pageBar = page->scrollArea()->verticalScrollBar();
    ASSERT_GT(sideways->maximum(), 0) << "the strip is wider than 600 px";
    ASSERT_GT(pageBar->maximum(), 0);
    // Starting the page at the top makes any downward scroll show up as a positive value.
    pageBar->setValue(0);
    const auto turn = [&](QPoint delta) {
        QWidget* viewport = strip->viewport();
        const QPointF middle = QRectF(viewport->rect()).center();
        // The event uses viewport coordinates and is delivered straight to the strip's viewport,
        // as a real wheel over the strip would be. The pixel delta is empty, so only the angle
        // delta counts.
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        settle();
    };
    // A negative vertical angle delta is a downward turn. It must reach the page's scroll bar
    // while the strip stays at 0.
    turn(QPoint(0, -120));
    EXPECT_EQ(sideways->value(), 0) << "the strip keeps \"Performance\" in view";
    EXPECT_GT(pageBar->value(), 0) << "the page scrolls";
    const int pageAt = pageBar->value();
    // A purely horizontal turn goes to the strip and leaves the page where the first turn put it.
    turn(QPoint(-120, 0));
    EXPECT_GT(sideways->value(), 0) << "a sideways turn scrolls the strip";
    EXPECT_EQ(pageBar->value(), pageAt);
}

// Seen at 600 px: a click on a segment left the focus on the strip's scroll area, so the
// arrows and Space scrolled the strip. The click focuses the segment, and the keys go on
// from there along the segments.
TEST_F(OperationsTabTest, AClickFocusesTheSegmentSoTheKeysChooseSegmentsAt600)
{
    openTab();
    harness.resize(QSize(600, 500));
    // The window is activated so that QApplication::focusWidget reports the clicked button.
    harness.scope->activateWindow();
    settle();
    QScrollArea* strip = tab->segmentScroller();
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0) << "the strip scrolls at 600 px";
    // Index 1 of segmentValues is Leads, a segment other than the initial Performance, so the
    // click makes a real switch.
    QToolButton* leads = tab->segmentButton(StaffOperationsTab::segmentValues().at(1));
    QTest::mouseClick(leads, Qt::LeftButton);
    settle();
    EXPECT_EQ(tab->shownSegment(), leads->text());
    ASSERT_EQ(QApplication::focusWidget(), leads) << "the click left the focus elsewhere";

    // Right only moves focus; the shown segment stays Leads until Space is pressed on the newly
    // focused button.
    QTest::keyClick(leads, Qt::Key_Right);
    settle();
    auto* next = qobject_cast<QToolButton*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr) << "Right left the segments";
    // The focused button must lie inside the strip's content widget, showing that focus stayed
    // among the segments rather than moving to another control.
    EXPECT_TRUE(strip->widget()->isAncestorOf(next));
    EXPECT_NE(next, leads);
    QTest::keyClick(next, Qt::Key_Space);
    settle();
    EXPECT_EQ(tab->shownSegment(), next->text());
    EXPECT_TRUE(next->isChecked());
}

// A screen reader's press on a segment shows that segment, as a click does, and only
// that segment reads as selected; each list reads by the title of its section.
TEST_F(OperationsTabTest, AScreenReadersPressSwitchesTheSegmentAndEachListIsNamed)
{
    openTab();
    // Only segments with a row list appear here, each mapped to the accessible name its list view
    // must carry.
    const std::map<QString, QString> titles { { "Leads", "Lead CRM" }, { "Events", "Events and webinars" },
        { "Tasks", "Staff task assignment" }, { "Audit", "Admin audit trail" },
        { "Incidents", "Incident and takedown workflow" } };
    for (const auto& [segment, title] : titles) {
        SCOPED_TRACE(segment.toStdString());
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(tab->segmentButton(segment));
        EXPECT_EQ(reader->role(), QAccessible::PageTab);
        // The press goes through the accessibility action interface rather than a mouse event, so
        // this checks the path a screen reader takes.
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        EXPECT_EQ(tab->shownSegment(), segment);
        ASSERT_NE(tab->rowList(segment), nullptr);
        EXPECT_TRUE(tab->rowList(segment)->isVisible());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tab->rowList(segment)->view())->text(QAccessible::Name), title);
        // Every segment button is read back, so a selected state left on an earlier segment would
        // appear here and fail the single-item comparison.
        QStringList selected;
        for (const QString& value : StaffOperationsTab::segmentValues())
            if (QAccessible::queryAccessibleInterface(tab->segmentButton(value))->state().selected)
                selected << value;
        EXPECT_EQ(selected, QStringList { segment });
    }
}

// A body is made when its segment is first shown: a tab opened on another segment
// never makes the first one's, and a tab shown without a choice makes Performance's once.
TEST_F(OperationsTabTest, ATabMakesOnlyTheBodiesItShows)
{
    std::map<QString, int> made;
    OperationsSeams seams;
    // Each factory counts its calls under its name and returns a plain label, so a body made
    // twice, or made when it should not be, shows up in made.
    const auto counted = [&](const QString& name) {
        return [&made, name](const OperationsSegmentContext&) -> QWidget* {
            ++made[name];
            return new QLabel(name);
        };
    };
    seams.performance = counted(QStringLiteral("Performance"));
    seams.recovery = counted(QStringLiteral("Recovery"));
    ScopedSeams scoped(std::move(seams));
    struct Case {
        const char* chosen; // null: none before the tab is shown
        int performance;
        int recovery;
    };
    // The first case chooses Recovery before the tab is shown, so no Performance body may be made.
    // The second shows the tab with no choice and must make the Performance body exactly once.
    for (const Case& c : { Case { "Recovery", 0, 1 }, Case { nullptr, 1, 0 } }) {
        // made is cleared for each case, and a fresh sign-in, page and tab keep the two cases
        // apart.
        made.clear();
        harness.signIn(kStaffAddress);
        auto* shownPage = new ScreenPage(QStringLiteral("Operations"));
        auto* opened = new StaffOperationsTab(harness.store, kStaffAddress, false);
        // A newly built tab has no body even for its default segment until it is shown.
        EXPECT_EQ(opened->segmentBody("Performance"), nullptr);
        if (c.chosen)
            opened->selectSegment(QString::fromLatin1(c.chosen));
        shownPage->scrollColumn()->addWidget(opened);
        harness.navigator().push(shownPage);
        settle();
        EXPECT_EQ(made[QStringLiteral("Performance")], c.performance) << (c.chosen ? c.chosen : "none");
        EXPECT_EQ(made[QStringLiteral("Recovery")], c.recovery) << (c.chosen ? c.chosen : "none");
        QWidget* body = opened->segmentBody(opened->shownSegment());
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->isVisible());
        EXPECT_TRUE(opened->segmentButton(opened->shownSegment())->isChecked());
        // Popping the page ends each case, so the next case starts from the same navigator depth.
        harness.navigator().pop();
        settle();
    }
}

struct EmptyRow {
    const char* segment;
    const char* emptyText; // null: the segment has none
};

TEST_F(OperationsTabTest, EmptySegmentsShowTheirOwnTextOrNone)
{
    static const EmptyRow kEmpty[] = {
        { "Leads", nullptr },
        { "Events",
            "Open days, visa briefings, and pre-departure sessions will appear here once the team publishes them." },
        { "Tasks", nullptr },
        { "Comms",
            "Calls, WhatsApp notes, portal chats, consultations, and emails will appear here as the team uses the "
            "platform." },
        { "Audit", nullptr },
        { "Stories",
            "No success stories have been added yet. Add only real student outcomes that the student has approved "
            "for use." },
        { "Incidents",
            "Content, privacy, takedown, safety, and security issues will appear here when staff log them." },
    };
    openTab();
    for (const EmptyRow& row : kEmpty) {
        OperationsRowList* list = show(row.segment);
        ASSERT_NE(list, nullptr) << row.segment;
        EXPECT_TRUE(list->shownRows().isEmpty()) << row.segment;
        // Whether the empty label is visible follows whether the entry has text, so segments
        // without text show nothing when empty rather than a blank label.
        EXPECT_EQ(list->emptyLabel()->isVisible(), row.emptyText != nullptr) << row.segment;
        if (row.emptyText) {
            EXPECT_EQ(list->emptyLabel()->text(), QString::fromUtf8(row.emptyText)) << row.segment;
        }
    }
}

TEST_F(OperationsTabTest, CommsShowsTheFortyNewestAcrossAllStudents)
{
    openTab();
    const QStringList students { "Ama", "Bode", "Chen" };
    // Creates 41 entries, one more than the 40 the segment shows. Students rotate Ama, Bode, Chen
    // by minute % 3, and odd minutes carry a next step.
    for (int minute = 0; minute < 41; ++minute) {
        const QString student = students[minute % 3];
        // Ama's entries are the oldest of each round, so a per-student cut would differ.
        harness.store.communicationLogByStudent[student.toLower() + "@example.com"].prepend(
            contact(minute, student, minute % 2 ? QStringLiteral("Send the offer checklist") : QString()));
    }
    OperationsRowList* list = show("Comms");
    // Exactly 40 rows are shown with no show-more button, so the cut is a fixed limit rather than
    // a window.
    ASSERT_EQ(list->shownRows().size(), 40);
    EXPECT_FALSE(list->showMoreButton()->isVisible());
    // Rows run newest first across all students: minute 40 leads, minute 1 closes, and minute 0,
    // Ama's oldest, is the one dropped.
    EXPECT_EQ(list->rows().first().title, QStringLiteral("Call 40"));
    EXPECT_EQ(list->rows().last().title, QStringLiteral("Call 1"));
    for (const OperationsRow& row : list->rows())
        EXPECT_NE(row.key, QStringLiteral("comm-0"));

    // Index 0 is minute 40. Index 1 is therefore minute 39 (Ama, odd, with a next step) and index
    // 2 is minute 38 (Chen, even, with none).
    const OperationsRow& withNext = list->shownRows()[2]; // minute 38: no next step
    const OperationsRow& without = list->shownRows()[1]; // minute 39
    EXPECT_EQ(withNext.detail, QStringLiteral("Chen · Phone call · Outbound · Rowan"));
    // A next step adds a second line prefixed "Next: ". Without one, the detail is a single line
    // of student, channel, direction and staff name.
    EXPECT_EQ(without.detail, QStringLiteral("Ama · Phone call · Outbound · Rowan\nNext: Send the offer checklist"));
    EXPECT_EQ(withNext.trailing, QStringLiteral("22m ago"));
}

struct EventLinkRow {
    const char* name;
    const char* link;
    bool opens;
};

TEST_F(OperationsTabTest, EventsAreSortedWithDraftsAndOnlyWebLinksOpen)
{
    static const EventLinkRow kLinks[] = {
        { "javascript", "javascript:alert(1)", false },
        { "file", "file:///etc/passwd", false },
        { "https", "https://meet.example.com/visa", true },
    };
    openTab();
    // This unpublished event has a whitespace-only link and notes. Starting nine days out, it
    // sorts after the three events one to three days out.
    EventWebinarRecord blank;
    blank.id = QStringLiteral("blank");
    blank.title = QStringLiteral("Blank link");
    blank.startsAt = kNow.addDays(9);
    blank.meetingUrl = QStringLiteral("   ");
    blank.notes = QStringLiteral("  ");
    blank.isPublished = false;
    harness.store.events = { blank };
    int day = 1;
    for (const EventLinkRow& row : kLinks) {
        EventWebinarRecord event;
        event.id = QString::fromLatin1(row.name);
        event.title = QString::fromLatin1(row.name);
        event.category = QStringLiteral("Visa briefing");
        event.startsAt = kNow.addDays(day++);
        event.meetingUrl = QString::fromLatin1(row.link);
        event.notes = QStringLiteral("Bring passports");
        harness.store.events.append(event);
    }
    OperationsRowList* list = show("Events");
    ASSERT_EQ(list->shownRows().size(), 4);
    const OperationsRow& last = list->shownRows().last();
    EXPECT_EQ(last.key, QStringLiteral("blank"));
    // An unpublished event is marked Draft. Its whitespace-only link gives the row no open-link
    // action, and its whitespace-only notes leave the small print empty.
    EXPECT_TRUE(last.detail.contains(QStringLiteral("0/100 booked · Draft")));
    EXPECT_TRUE(list->view()->actionRect(3, OperationsRowAction::openLink).isNull());
    EXPECT_TRUE(last.smallPrint.isEmpty());

    for (int i = 0; i < 3; ++i) {
        const EventLinkRow& row = kLinks[i];
        ASSERT_EQ(list->shownRows()[i].key, QString::fromLatin1(row.name));
        EXPECT_FALSE(list->shownRows()[i].smallPrint.isEmpty());
        const size_t before = harness.launcher.opened().size();
        // Each link is clicked whether or not it is a web link. Only the https one reaches the
        // launcher; the others raise kLinkFailedNotice instead.
        clickRowAction(list, i, OperationsRowAction::openLink);
        settle();
        EXPECT_EQ(harness.launcher.opened().size(), before + (row.opens ? 1 : 0)) << row.name;
        if (!row.opens) {
            EXPECT_EQ(harness.notice(), kLinkFailedNotice) << row.name;
        }
    }
    EXPECT_EQ(harness.launcher.opened().back(), QUrl(QStringLiteral("https://meet.example.com/visa")));
}

TEST_F(OperationsTabTest, EmailsStandInForEmptyOwnerAndAssigneeNames)
{
    openTab();
    LeadRecord noOwnerName = lead("x", "New");
    noOwnerName.counselorOwnerEmail = QStringLiteral("owner@velmora.test");
    noOwnerName.studyInterest = QStringLiteral("Nursing");
    harness.store.leads = { noOwnerName };
    harness.store.incidents = { incident("i1", "Privacy", "Open") };
    OperationsRowList* leads = show("Leads");
    ASSERT_EQ(leads->shownRows().size(), 1);
    // The owner has no name, so the owner email stands in after "Owner". The blank between the two
    // separators is a field the lead helper leaves empty.
    EXPECT_EQ(leads->shownRows()[0].detail,
        QStringLiteral("Website · New · Follow-up 9 Mar 2026\nx@example.com ·  · Owner owner@velmora.test\n"
                       "Interest: Nursing"));
    OperationsRowList* incidents = show("Incidents");
    EXPECT_TRUE(incidents->shownRows()[0].detail.endsWith(QStringLiteral("\nAssigned to desk@velmora.test")));
    // An open Privacy incident gets the alert tint.
    EXPECT_EQ(incidents->shownRows()[0].tint, OperationsTint::alert);
}

TEST_F(OperationsTabTest, StoriesListDraftsAndAuditShowsTheFirstSixty)
{
    openTab();
    harness.store.testimonials = { testimonial("s1", false) };
    // createdAt falls a minute further back for each i, so entry 0 is the newest.
    for (int i = 0; i < 70; ++i) {
        AuditTrailEntry entry;
        entry.id = QStringLiteral("audit-%1").arg(i);
        entry.action = QStringLiteral("Action %1").arg(i);
        entry.createdAt = kNow.addSecs(-60 * i);
        harness.store.auditTrail.append(entry);
    }
    OperationsRowList* stories = show("Stories");
    ASSERT_EQ(stories->shownRows().size(), 1);
    EXPECT_TRUE(stories->shownRows()[0].detail.endsWith(QStringLiteral("\nDraft")));
    OperationsRowList* audit = show("Audit");
    // Of the 70 entries, only 60 become rows, starting with the newest.
    EXPECT_EQ(audit->rows().size(), 60);
    EXPECT_EQ(audit->rows().first().title, QStringLiteral("Action 0"));
}

TEST_F(OperationsTabTest, LongListsShowAWindowAndANotificationKeepsThePlace)
{
    openTab();
    for (int i = 0; i < 75; ++i)
        harness.store.staffTasks.append(taskDue(QStringLiteral("t%1").arg(i), "Open", kNow.addDays(1)));
    OperationsRowList* tasks = show("Tasks");
    // A list longer than its window first shows kWindow rows; one show-more press raises that to
    // two windows.
    EXPECT_EQ(tasks->shownRows().size(), OperationsRowList::kWindow);
    QTest::mouseClick(tasks->showMoreButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tasks->shownRows().size(), 2 * OperationsRowList::kWindow);
    QScrollBar* scroll = page->scrollArea()->verticalScrollBar();
    // Scrolling to mid-range and making row 1 current give the refresh a place and a selection
    // that a full model reset would lose.
    scroll->setValue(scroll->maximum() / 2);
    const int position = scroll->value();
    ASSERT_GT(position, 0);
    // The rows are changed in place: the list keeps its current row.
    QAbstractItemModel* model = tasks->view()->model();
    tasks->view()->setCurrentIndex(model->index(1, 0));
    // A renamed task must reach the model as a change to existing rows, so neither a reset nor a
    // removal may be signalled.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    // Only the first task's title changes. The notification must keep the segment, scroll
    // position, window size and current row, and still show the new title both as text and through
    // the accessible text role.
    harness.store.staffTasks[0].title = QStringLiteral("Renamed");
    harness.notifyAndSettle();
    EXPECT_EQ(tab->selectedSegment(), QStringLiteral("Tasks"));
    EXPECT_EQ(scroll->value(), position);
    EXPECT_EQ(tasks->shownRows().size(), 2 * OperationsRowList::kWindow);
    EXPECT_EQ(resets.size() + removed.size(), 0);
    EXPECT_EQ(tasks->view()->currentIndex().row(), 1);
    EXPECT_EQ(tasks->shownRows().first().title, QStringLiteral("Renamed"));
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Renamed"));
}

TEST_F(OperationsTabTest, TaskAndStoryEditorsOpenFromTheirRows)
{
    openTab();
    harness.store.staffTasks = { taskDue("t1", "Open", kNow.addDays(1)) };
    harness.store.testimonials = { testimonial("s1", true) };
    OperationsRowList* tasks = show("Tasks");
    // The manage action on row 0 opens the task editor filled from that row.
    clickRowAction(tasks, 0, OperationsRowAction::manage);
    auto* taskEditor = qobject_cast<StaffTaskEditorDialog*>(harness.dialog());
    ASSERT_NE(taskEditor, nullptr);
    EXPECT_EQ(taskEditor->titleField()->text(), QStringLiteral("Task t1"));
    // Escape closes each editor, and the settle lets it go before the next editor is opened.
    QTest::keyClick(taskEditor, Qt::Key_Escape);
    settle();

    QTest::mouseClick(tab->addButton("Tasks"), Qt::LeftButton);
    taskEditor = qobject_cast<StaffTaskEditorDialog*>(harness.dialog());
    ASSERT_NE(taskEditor, nullptr);
    // A new task records the signed-in staff address as its creator.
    EXPECT_EQ(taskEditor->taskToSave().createdByEmail, kStaffAddress);
    QTest::keyClick(taskEditor, Qt::Key_Escape);
    settle();

    show("Stories");
    QTest::mouseClick(tab->addButton("Stories"), Qt::LeftButton);
    auto* storyEditor = qobject_cast<TestimonialEditorDialog*>(harness.dialog());
    ASSERT_NE(storyEditor, nullptr);
    // The story editor opened from the add button starts with an empty outcome.
    EXPECT_TRUE(storyEditor->outcomeField()->text().isEmpty());
    QTest::keyClick(storyEditor, Qt::Key_Escape);
    settle();
}

TEST_F(OperationsTabTest, EmptySeamsDisableTheirButtonsAndFilledOnesAreUsed)
{
    {
        // Only a Recovery body: every other seam is empty.
        OperationsSeams recoveryOnly;
        // A recovery seam is given so the Recovery body is not the empty fallback; every other
        // seam stays empty.
        recoveryOnly.recovery = [](const OperationsSegmentContext&) -> QWidget* { return new QLabel; };
        ScopedSeams scopedEmpty(std::move(recoveryOnly));
        openTab();
        harness.store.leads = { lead("a", "New") };
        show("Leads");
        // With no lead editor seam, both the add button and the row manage action are disabled.
        // Without a success-stories page seam, the preview button is disabled as well.
        EXPECT_FALSE(tab->addButton("Leads")->isEnabled());
        EXPECT_FALSE(tab->rowList("Leads")->view()->manageEnabled());
        show("Stories");
        EXPECT_FALSE(tab->previewButton()->isEnabled());
        show("Playbooks");
        // A segment whose seam is empty gets a placeholder body named emptySegmentBody.
        EXPECT_EQ(tab->segmentBody("Playbooks")->objectName(), QStringLiteral("emptySegmentBody"));
        // The page is popped before scopedEmpty ends, so the seams change only when no tab is on
        // screen.
        harness.navigator().pop();
        settle();
    }

    std::vector<std::optional<LeadRecord>> leadsOpened;
    std::vector<std::optional<IncidentRecord>> incidentsOpened;
    std::vector<std::shared_ptr<OperationsViewState>> states;
    int pagesMade = 0;
    OperationsSeams seams;
    // These editors only record what they were handed: no record means add, and a record means
    // manage.
    seams.leadEditor = [&](QWidget*, std::optional<LeadRecord> record) { leadsOpened.push_back(record); };
    seams.incidentEditor = [&](QWidget*, std::optional<IncidentRecord> record) { incidentsOpened.push_back(record); };
    // Records the view state handed in, so the test can check the body is made once and shares the
    // tab's state.
    seams.recovery = [&](const OperationsSegmentContext& context) {
        states.push_back(context.viewState);
        auto* body = new QLabel(QStringLiteral("Recovery body"));
        body->setObjectName(QStringLiteral("recoveryBody"));
        return body;
    };
    seams.successStoriesPage = [&]() -> QWidget* {
        ++pagesMade;
        return new ScreenPage(QStringLiteral("Success wall"));
    };
    ScopedSeams scoped(std::move(seams));
    openTab();
    harness.store.leads = { lead("a", "New") };
    harness.store.incidents = { incident("i1", "Privacy", "Open") };
    show("Leads");
    // The add button passes no record and the manage action passes the row's lead, in that order.
    QTest::mouseClick(tab->addButton("Leads"), Qt::LeftButton);
    clickRowAction(tab->rowList("Leads"), 0, OperationsRowAction::manage);
    ASSERT_EQ(leadsOpened.size(), 2u);
    EXPECT_FALSE(leadsOpened[0].has_value());
    ASSERT_TRUE(leadsOpened[1].has_value());
    EXPECT_EQ(leadsOpened[1]->id, QStringLiteral("a"));
    show("Incidents");
    clickRowAction(tab->rowList("Incidents"), 0, OperationsRowAction::manage);
    ASSERT_EQ(incidentsOpened.size(), 1u);
    EXPECT_EQ(incidentsOpened[0]->id, QStringLiteral("i1"));
    // Events keep their buttons off: their seam is still empty.
    show("Events");
    EXPECT_FALSE(tab->addButton("Events")->isEnabled());

    // Leaving and returning to Recovery reuses its body: the factory runs once and receives the
    // tab's own view state.
    show("Recovery");
    show("Leads");
    show("Recovery");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], tab->viewState());
    EXPECT_EQ(tab->segmentBody("Recovery")->objectName(), QStringLiteral("recoveryBody"));
    EXPECT_TRUE(tab->segmentBody("Recovery")->isVisible());

    show("Stories");
    // Preview builds the success-stories page through its seam once and pushes it onto the
    // navigator.
    QTest::mouseClick(tab->previewButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(pagesMade, 1);
    auto* top = qobject_cast<ScreenPage*>(harness.navigator().top());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->title(), QStringLiteral("Success wall"));
}

} // namespace
} // namespace velmora::test

// The student support hub: open cases, the guide search, the upcoming events with the
// store's booked counts and capacity check, the community section by width and the
// guarded private chat.

#include "app/records/deployment_settings.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/student/workspace/student_support_hub.h"
#include "platform/core/clock.h"
#include "tests/student/cloud_student_window.h"
#include "tests/student/workspace/workspace_harness.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Provides builders for support cases and events plus two fixtures: HubWindow opens the hub in a
// local ShellHarness, and CloudSupportHub opens it over an embedded database where other sessions'
// bookings are stored as documents. Every timestamp comes from Clock::current(), so a ScopedClock
// with a FixedClock controls which events count as started. Most tests change the store or
// database, call notify() or reload, then settle before reading the hub's widgets. The cloud tests
// use the database's fault controls to hold or fail writes and then read the notice text the
// window shows.
SupportCase studentCase(const char* id, const char* status)
{
    SupportCase c;
    c.id = QString::fromLatin1(id);
    c.studentEmail = kStudentEmail;
    c.studentName = QStringLiteral("Amara Perera");
    c.category = QStringLiteral("Accommodation");
    c.summary = QStringLiteral("Help choosing a room");
    c.status = QString::fromLatin1(status);
    c.createdAt = Clock::current().now();
    return c;
}

// startsAt is daysAhead days from the clock's now, so negative values make an event already
// started; capacity defaults to 50.
EventWebinarRecord event(const char* id, int daysAhead, qint64 capacity = 50)
{
    EventWebinarRecord e;
    e.id = QString::fromLatin1(id);
    e.title = QStringLiteral("Event ") + e.id;
    e.summary = QStringLiteral("What to expect");
    e.category = QStringLiteral("Visa briefing");
    e.startsAt = Clock::current().now().addDays(daysAhead);
    e.location = QStringLiteral("Online");
    e.capacity = capacity;
    e.createdAt = Clock::current().now().addDays(-30);
    return e;
}

struct HubWindow {
    // Each HubWindow has its own harness with a student added, 1100 by 900 unless a size is given.
    explicit HubWindow(QSize size = QSize(1100, 900))
        : harness(nullptr, size)
    {
        addStudent(harness.store);
    }

    StudentSupportHub* open()
    {
        // Opens the hub with a padded, mixed-case address instead of kStudentEmail, while the
        // cases and bookings use kStudentEmail.
        hub = new StudentSupportHub(QStringLiteral(" Amara@Example.com "));
        harness.navigator().push(hub);
        settle();
        return hub;
    }

    ShellHarness harness;
    // QPointer becomes null if the navigator deletes the hub, instead of dangling.
    QPointer<StudentSupportHub> hub;
};

TEST(StudentSupportHub, OpenCasesByTheClosedStatusTest)
{
    HubWindow window;
    // "In progress" is open while the upper-case "RESOLVED" counts as closed, so one case shows
    // and the no-cases text stays hidden.
    window.harness.store.supportCases = { studentCase("open", "In progress"), studentCase("done", "RESOLVED") };
    StudentSupportHub* hub = window.open();
    EXPECT_EQ(heroStat(hub, "Open cases"), "1");
    EXPECT_TRUE(hub->openCasesPill()->isVisibleTo(hub));
    EXPECT_EQ(hub->openCasesPill()->text(), "1 support case open");
    EXPECT_EQ(hub->caseGrid()->tiles().size(), 1);
    EXPECT_FALSE(hub->noCasesText()->isVisibleTo(hub));

    // "Completed" is also closed; the hub only sees the change after notify() and settle, leaving
    // zero open cases, no pill and the empty text.
    window.harness.store.supportCases[0].status = QStringLiteral("Completed");
    window.harness.store.notify();
    settle();
    EXPECT_EQ(heroStat(hub, "Open cases"), "0");
    EXPECT_FALSE(hub->openCasesPill()->isVisibleTo(hub));
    EXPECT_TRUE(hub->noCasesText()->isVisibleTo(hub));
}

TEST(StudentSupportHub, GuideSearchIsTrimmedAndLowerCasedAndGuidesStaySeven)
{
    struct Row {
        const char* typed;
        QStringList ids;
    };
    // Each row pairs a typed search with the guide ids expected in order; the empty search
    // restores all seven.
    const Row rows[] = {
        { "  BANK ", { "kb-banking" } },
        { "planner", { "kb-banking", "kb-budget" } }, // a bullet, then a summary
        { "nothing like this", {} },
        { "",
            { "kb-visa-readiness", "kb-accommodation", "kb-jobs", "kb-banking", "kb-arrival", "kb-documents",
                "kb-budget" } },
    };
    HubWindow window;
    StudentSupportHub* hub = window.open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        hub->guideSearch()->setText(QString::fromUtf8(row.typed));
        settle();
        EXPECT_EQ(hub->shownGuideIds(), row.ids);
        EXPECT_EQ(hub->noGuideText()->isVisibleTo(hub), row.ids.isEmpty());
        // The hero count stays at seven whatever the filter shows.
        EXPECT_EQ(heroStat(hub, "Guides"), "7");
    }
}

TEST(StudentSupportHub, TheVisaGuideLinksToTheSettingsVisaPage)
{
    Settings settings = DeploymentSettings::current();
    // Only the "visa" entry is set, and the scoped settings apply only while this test runs.
    settings.officialGuideLinks.insert(QStringLiteral("visa"), QStringLiteral("https://visa.example/student"));
    ScopedDeploymentSettings scoped(settings);
    const QList<KnowledgeArticle> guides = knowledgeBase();
    ASSERT_EQ(guides.size(), 7);
    ASSERT_EQ(guides[0].links.size(), 1);
    EXPECT_EQ(guides[0].links[0].label, "UK student visa overview");
    EXPECT_EQ(guides[0].links[0].url, "https://visa.example/student");
    // The visa guide is first; the other six carry no links under these settings.
    for (qsizetype i = 1; i < guides.size(); ++i)
        EXPECT_TRUE(guides[i].links.isEmpty());
}

TEST(StudentSupportHub, ListsTheSixEarliestEventsNotYetStarted)
{
    // The clock is fixed at noon, so each eN starts N days later and "past" started a day earlier.
    FixedClock clock(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    ScopedClock scoped(clock);
    HubWindow window;
    QList<EventWebinarRecord> events { event("past", -1) };
    // Events are added in reverse and then stable-sorted by start, so the store gets "past", e1 …
    // e8 in start order.
    for (int i = 8; i >= 1; --i)
        events.append(event(QByteArray("e" + QByteArray::number(i)).constData(), i));
    std::stable_sort(
        events.begin(), events.end(), [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    window.harness.store.events = events;
    StudentSupportHub* hub = window.open();
    QStringList ids;
    for (SupportEventCard* card : hub->eventCards())
        ids.append(card->eventId());
    // "past" has started and only six of the eight future events are listed, so e7 and e8 are left
    // out.
    EXPECT_EQ(ids, (QStringList { "e1", "e2", "e3", "e4", "e5", "e6" }));
    EXPECT_EQ(heroStat(hub, "Events"), "6");

    // Time moves on: the first has started.
    clock.advanceMillis(qint64(36) * 3600 * 1000);
    window.harness.store.notify();
    settle();
    EXPECT_EQ(hub->eventCards().first()->eventId(), "e2");
    EXPECT_EQ(hub->eventCards().last()->eventId(), "e7");
}

TEST(StudentSupportHub, TheCommunitySectionStartsAtTheWideWidth)
{
    // 759 px wide hides the section; one pixel more shows it, fixing the threshold at 760.
    HubWindow window(QSize(759, 800));
    StudentSupportHub* hub = window.open();
    EXPECT_FALSE(hub->communitySection()->isVisibleTo(hub));
    window.harness.resize(QSize(760, 800));
    settle();
    EXPECT_TRUE(hub->communitySection()->isVisibleTo(hub));
}

TEST(StudentSupportHub, OpenPrivateChatOpensTheSharedCaseAndTheChat)
{
    HubWindow window;
    // The store's signed-in role and email are set to the student, so the chat's support case is
    // opened for this student.
    window.harness.store.currentRole = UserRole::student;
    window.harness.store.currentUserEmail = kStudentEmail;
    StudentSupportHub* hub = window.open();
    QTest::mouseClick(hub->chatButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DirectChatPage*>(window.harness.navigator().top()) != nullptr; }));
    // Opening the chat created exactly one case, with the "Staff chat" category.
    ASSERT_EQ(window.harness.store.supportCases.size(), 1);
    EXPECT_EQ(window.harness.store.supportCases[0].category, "Staff chat");
}

// By keys: the chat opens from the button, and leaving it gives the focus back to the
// button rather than to the page, which held it while the chat's case was opened.
TEST(StudentSupportHub, LeavingThePrivateChatGivesTheFocusBackToItsButton)
{
    HubWindow window;
    window.harness.store.currentRole = UserRole::student;
    window.harness.store.currentUserEmail = kStudentEmail;
    StudentSupportHub* hub = window.open();
    hub->chatButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(hub->chatButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DirectChatPage*>(window.harness.navigator().top()) != nullptr; }));
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Escape goes to whatever widget holds focus inside the chat, and the test then expects the
    // hub to be back on top.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(window.harness.navigator().top(), hub);
    EXPECT_EQ(QApplication::focusWidget(), hub->chatButton());
}

// The hub on the embedded database, signed in as the student: other sessions' bookings
// are the stored booking records.
class CloudSupportHub : public ::testing::Test {
protected:
    CloudSupportHub() { addStudent(*window.store); }

    void storeEvent(const EventWebinarRecord& e)
    {
        // Writes the event document and waits for it; the hub only sees it after
        // loadEventsFromCloud().
        await(window.db->doc(QStringLiteral("events/") + e.id).set(e.toMap()));
    }

    // A place taken in another student's session.
    void bookElsewhere(const QString& eventId, int n)
    {
        // The document id joins the event id with the hex SHA-256 of a per-n address, so each n
        // gives a separate booking and the same n overwrites one.
        const QByteArray hash = QCryptographicHash::hash(
            QStringLiteral("other%1@example.com").arg(n).toUtf8(), QCryptographicHash::Sha256)
                                    .toHex();
        ValueMap booking;
        booking.insert(QStringLiteral("eventId"), eventId);
        booking.insert(QStringLiteral("bookedAt"), Clock::current().now());
        await(
            window.db->doc(QStringLiteral("eventBookings/") + eventId + u'-' + QString::fromLatin1(hash)).set(booking));
    }

    StudentSupportHub* open()
    {
        hub = new StudentSupportHub(kStudentEmail);
        window.open(hub);
        return hub;
    }

    QString notice() const { return window.notice(); }

    // Signed in as kStudentEmail; the constructor adds that student to the window's store.
    CloudStudentWindow window { kStudentEmail };
    VelmoraStore* store() const { return window.store.get(); }
    QPointer<StudentSupportHub> hub;
};

TEST_F(CloudSupportHub, PlacesBookedInOtherSessionsFillTheEvent)
{
    storeEvent(event("full", 5, 20));
    // Twenty bookings from other sessions fill an event whose capacity is 20.
    for (int i = 0; i < 20; ++i)
        bookElsewhere(QStringLiteral("full"), i);
    await(store()->loadEventsFromCloud());
    open();
    SupportEventCard* card = hub->eventCard("full");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->countPill()->text(), "20/20 booked");
    EXPECT_EQ(card->bookButton()->text(), "Book");
    EXPECT_FALSE(card->bookButton()->isEnabled());

    // A student who holds a place can still give it up.
    store()->findStudent(kStudentEmail)->bookedEventIds.insert(QStringLiteral("full"));
    store()->notify();
    settle();
    EXPECT_EQ(card->bookButton()->text(), "Cancel");
    EXPECT_TRUE(card->bookButton()->isEnabled());
}

TEST_F(CloudSupportHub, ALastPlaceTakenMeanwhileIsRefusedWithItsText)
{
    storeEvent(event("last", 5, 1));
    await(store()->loadEventsFromCloud());
    open();
    SupportEventCard* card = hub->eventCard("last");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->bookButton()->isEnabled());
    // Booked after the hub loaded, so the card still shows a free place and an enabled button when
    // clicked.
    bookElsewhere(QStringLiteral("last"), 1);

    QTest::mouseClick(card->bookButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), "This event is already full. Please check back later.");
    settle();
    EXPECT_FALSE(store()->isBookedIntoEvent(QStringLiteral("last"), kStudentEmail));
    // After the refusal the card shows the other session's place (1/1) and disables the button.
    EXPECT_EQ(card->countPill()->text(), "1/1 booked");
    EXPECT_FALSE(card->bookButton()->isEnabled());
}

TEST_F(CloudSupportHub, ABookingInFlightDisablesItsButton)
{
    storeEvent(event("open", 5, 10));
    await(store()->loadEventsFromCloud());
    open();
    SupportEventCard* card = hub->eventCard("open");
    // Holds writes to eventBookings, so the booking stays in flight until release().
    const auto hold = window.db->faults().hold(DatabaseAccess::Write, QStringLiteral("eventBookings"));
    QTest::mouseClick(card->bookButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // Forces a refresh while the write is held, so the disabled state must survive a rebuild of
    // the card.
    store()->notify();
    settle();
    EXPECT_FALSE(card->bookButton()->isEnabled());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return card->bookButton()->text() == "Cancel"; }));
    ASSERT_TRUE(waitUntil([&] { return card->bookButton()->isEnabled(); }));
    // Once released the booking lands: the button turns to Cancel, is re-enabled, and the count
    // reads one of ten.
    EXPECT_EQ(card->countPill()->text(), "1/10 booked");
}

TEST_F(CloudSupportHub, AFailingChatCaseOpensNoChatAndShowsItsText)
{
    open();
    // Every write to supportCases now fails, so the chat's case cannot be created.
    window.db->faults().failWrites(QStringLiteral("supportCases"));
    QTest::mouseClick(hub->chatButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), "The document database is unavailable.");
    settle();
    // Depth 1 means only the hub is on the navigator, so no chat page was pushed, and the button
    // is enabled again.
    EXPECT_EQ(window.app->navigator().depth(), 1);
    EXPECT_TRUE(hub->chatButton()->isEnabled());
}

} // namespace
} // namespace velmora::test

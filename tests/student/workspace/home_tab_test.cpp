// The home tab: its overview figures and setup tasks from the student record, the
// progress and next step, the task grid's shapes and the private chat preview.

#include "tests/student/workspace/workspace_harness.h"

#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/section_card.h"
#include "app/student/workspace/home_tab.h"
#include "app/student/workspace/workspace_cards.h"

#include <QProgressBar>
#include <QPushButton>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velmora::test {
namespace {

// Builds a consultation for the test student unless another email is given. The id is built from
// the slot, so two consultations at the same slot share an id.
ConsultationRecord consultation(QString slot, QString status, QString email = kStudentEmail)
{
    ConsultationRecord c;
    c.id = QStringLiteral("consultation-") + slot;
    c.studentEmail = std::move(email);
    c.timeSlot = std::move(slot);
    c.status = std::move(status);
    return c;
}

// One parameterised case. `arrange` edits a fresh student and an empty consultation list, and the
// other fields are what studentHomeFigures and buildStudentSetupTasks must then report for them.
struct FigureRow {
    const char* name;
    std::function<void(StudentRecord&, QList<ConsultationRecord>&)> arrange;
    QString firstName;
    int profile;
    QString nextConsultation;
    QString documents;
    QString counsellor;
    // The five tasks' done flags in order.
    QList<bool> done;
};

// Sets six profile fields. The rows show how these relate to the profile figure and task: with the
// city blank the figure reads 5 but the profile task stays open, and with the name blank it reads
// 4 and the task is done.
void fillProfile(StudentRecord& s)
{
    s.phone = "+94 77 000 0000";
    s.countryOfOrigin = "Sri Lanka";
    s.currentCity = "Colombo";
    s.studyInterest = "Data science";
    s.budgetRange = "GBP 20,000";
    s.intake = "September 2026";
}

// Runs the test below once for each entry of kFigureRows.
class HomeFigures : public ::testing::TestWithParam<FigureRow> { };

TEST_P(HomeFigures, FromTheStudentRecordAndConsultations)
{
    const FigureRow& row = GetParam();
    // The store's directory holds one advisor, so the counsellor rows can check that an email is
    // looked up and a bare name is not.
    ShellHarness harness;
    StaffAdvisor advisor;
    advisor.email = "lena@velmora.test";
    advisor.name = "Lena Fischer";
    harness.store.staffAdvisors.append(advisor);
    // Only a name and the test email are set, which is the baseline every row starts from: figure
    // 2, nothing booked, 0/7 documents and all five tasks open.
    StudentRecord student("Amara Perera", kStudentEmail, QString(), QString(), QString());
    QList<ConsultationRecord> consultations;
    row.arrange(student, consultations);

    // The store is passed alongside the record so the counsellor can be resolved against its
    // advisors.
    const StudentHomeFigures f = studentHomeFigures(harness.store, student, consultations);
    EXPECT_EQ(f.firstName, row.firstName);
    EXPECT_EQ(f.profile, row.profile);
    EXPECT_EQ(f.nextConsultation, row.nextConsultation);
    EXPECT_EQ(f.documents, row.documents);
    EXPECT_EQ(f.counsellor, row.counsellor);
    // Gathers the done flags in task order, so one comparison checks all five tasks and their
    // order.
    QList<bool> done;
    for (const StudentSetupTask& task : buildStudentSetupTasks(student, consultations))
        done.append(task.isDone);
    EXPECT_EQ(done, row.done);
}

// The first name is the text before the first space, so a leading space leaves it empty. A
// counsellor email matches a directory entry despite a leading space and different case, while a
// plain name or an unknown email reads "Unassigned".
const FigureRow kFigureRows[] = {
    { "new_student", [](StudentRecord&, QList<ConsultationRecord>&) {}, "Amara", 2, "Not booked", "0/7", "Unassigned",
        { false, false, false, false, false } },
    { "name_without_space", [](StudentRecord& s, QList<ConsultationRecord>&) { s.name = "Amara"; }, "Amara", 2,
        "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "name_beginning_with_space", [](StudentRecord& s, QList<ConsultationRecord>&) { s.name = " Amara"; }, "", 2,
        "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "five_of_five_without_current_city",
        [](StudentRecord& s, QList<ConsultationRecord>&) {
            // This is the case where the figure reaches 5 while the profile task stays open,
            // because a whitespace-only city counts as missing.
            fillProfile(s);
            s.currentCity = "  ";
        },
        "Amara", 5, "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "profile_task_done",
        [](StudentRecord& s, QList<ConsultationRecord>&) {
            fillProfile(s);
            // A blank name empties the first name and lowers the figure to 4, yet the profile task
            // is done, so that task does not depend on the name.
            s.name = "";
        },
        "", 4, "Not booked", "0/7", "Unassigned", { true, false, false, false, false } },
    { "two_documents",
        [](StudentRecord& s, QList<ConsultationRecord>&) {
            // Two uploads show 2/7 but leave the document task open. The third row adds one more
            // and closes it, so the task needs three.
            s.uploadedDocuments.insert("Passport", "passport.pdf");
            s.uploadedDocuments.insert("Transcript", "transcript.pdf");
        },
        "Amara", 2, "Not booked", "2/7", "Unassigned", { false, false, false, false, false } },
    { "three_documents",
        [](StudentRecord& s, QList<ConsultationRecord>&) {
            // The third upload closes the third task while the count reads 3/7.
            s.uploadedDocuments.insert("Passport", "passport.pdf");
            s.uploadedDocuments.insert("Transcript", "transcript.pdf");
            s.uploadedDocuments.insert("IELTS", "ielts.pdf");
        },
        "Amara", 2, "Not booked", "3/7", "Unassigned", { false, false, true, false, false } },
    { "only_booking_cancelled",
        [](StudentRecord&, QList<ConsultationRecord>& c) { c.append(consultation("Monday, 10:00 AM", "Cancelled")); },
        "Amara", 2, "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "first_scheduled_in_newest_first_order",
        [](StudentRecord&, QList<ConsultationRecord>& c) {
            // The list is read newest first. The first Scheduled entry, Wednesday, is taken even
            // though Monday is also scheduled, and the Cancelled one is skipped. A lone
            // cancellation (the row above) still gives "Not booked".
            c.append(consultation("Friday, 2:00 PM", "Cancelled"));
            c.append(consultation("Wednesday, 11:00 AM", "Scheduled"));
            c.append(consultation("Monday, 10:00 AM", "Scheduled"));
        },
        "Amara", 2, "Wednesday, 11:00 AM", "0/7", "Unassigned", { false, false, false, true, false } },
    { "counsellor_given_by_name",
        [](StudentRecord& s, QList<ConsultationRecord>&) { s.assignedCounselor = "Lena Fischer"; }, "Amara", 2,
        "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "counsellor_in_directory",
        [](StudentRecord& s, QList<ConsultationRecord>&) { s.assignedCounselor = " Lena@velmora.test"; }, "Amara", 2,
        "Not booked", "0/7", "Lena Fischer", { false, false, false, false, false } },
    { "counsellor_not_in_directory",
        [](StudentRecord& s, QList<ConsultationRecord>&) { s.assignedCounselor = "gone@velmora.test"; }, "Amara", 2,
        "Not booked", "0/7", "Unassigned", { false, false, false, false, false } },
    { "course_chosen_and_sent",
        [](StudentRecord& s, QList<ConsultationRecord>&) {
            // A chosen course closes the second task, and a sent request for the same university
            // closes the fifth.
            s.selectedCourseByUniversity.insert("uni-1", "msc-data");
            s.applicationRequestUniversityIds.insert("uni-1");
        },
        "Amara", 2, "Not booked", "0/7", "Unassigned", { false, true, false, false, true } },
};

// Each instantiated test is named after its row's `name`, so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(StudentHome, HomeFigures, ::testing::ValuesIn(kFigureRows),
    [](const auto& info) { return std::string(info.param.name); });

// Puts a live StudentHomeTab for the stored test student into a harness window. It records in
// `opened` which page each action asked for.
struct HomeWindow {
    explicit HomeWindow(QSize size = QSize(1280, 900))
        : harness(nullptr, size)
        , student(addStudent(harness.store))
    {
        // Each action appends its page key, so a test can check which page a click led to, in
        // click order.
        StudentHomeActions actions;
        actions.openProfile = [this] { opened << "profile"; };
        actions.openExplore = [this] { opened << "explore"; };
        actions.openDocuments = [this] { opened << "documents"; };
        actions.openConsultation = [this] { opened << "consultation"; };
        actions.openCommunity = [this] { opened << "community"; };
        tab = new StudentHomeTab(kStudentEmail, std::move(actions));
        harness.navigator().replaceAll(tab);
        settle();
    }
    // Tests edit `student` in place and then call this. The store's notify is what makes the tab
    // show the changed record, and settle runs the events before the checks.
    void changed()
    {
        harness.store.notify();
        settle();
    }
    ShellHarness harness;
    // Bound to what addStudent returns, so edits made through it are seen by the tab after
    // changed().
    StudentRecord& student;
    StudentHomeTab* tab;
    QStringList opened;
};

TEST(StudentHomeTab, OverviewShowsTheSixFiguresInOrder)
{
    HomeWindow window;
    window.student.selectedCourseByUniversity.insert("uni-1", "msc-data");
    // A default case still counts, giving "Applications=1".
    window.student.applicationCases.append(StudentApplicationCase {});
    window.harness.store.consultations.append(consultation("Monday, 10:00 AM", "Scheduled"));
    // This booking belongs to another email and is ignored, so the next consultation is the test
    // student's Monday slot.
    window.harness.store.consultations.append(consultation("Tuesday, 9:00 AM", "Scheduled", "someone@example.com"));
    window.changed();

    EXPECT_EQ(window.tab->greeting()->text(), "Welcome back, Amara");
    QStringList shown;
    // Label and value are joined so one list checks the six figures' names, values and order
    // together.
    for (HomeWorkspaceMetricCard* card : window.tab->metricCards())
        shown << card->label() + "=" + card->value();
    EXPECT_EQ(shown,
        QStringList({ "Profile=2/5", "Saved choices=1", "Applications=1", "Next consultation=Monday, 10:00 AM",
            "Documents ready=0/7", "Assigned counsellor=Unassigned" }));
}

TEST(StudentHomeTab, ProgressAndNextStepAtNoneThreeAndAllDone)
{
    HomeWindow window;
    // Nothing done: the profile is next.
    EXPECT_EQ(window.tab->readyChip()->label(), "0% ready");
    EXPECT_EQ(window.tab->progressPercent()->text(), "0%");
    EXPECT_EQ(window.tab->progressCount()->text(), "0/5 done");
    EXPECT_EQ(window.tab->nextTitle()->text(), "Complete your profile");
    ASSERT_TRUE(window.tab->nextButton()->isVisible());
    EXPECT_EQ(window.tab->nextButton()->text(), "Open profile");
    QTest::mouseClick(window.tab->nextButton(), Qt::LeftButton);
    EXPECT_EQ(window.opened, QStringList({ "profile" }));

    // Three done: the consultation is next.
    fillProfile(window.student);
    // Profile, course choice and three documents make three of five tasks, or 60%. The bar's value
    // is ten times the percent, so 60% reads 600.
    window.student.selectedCourseByUniversity.insert("uni-1", "msc-data");
    for (const char* name : { "Passport", "Transcript", "IELTS" })
        window.student.uploadedDocuments.insert(name, QString::fromLatin1(name) + ".pdf");
    window.changed();
    EXPECT_EQ(window.tab->readyChip()->label(), "60% ready");
    EXPECT_EQ(window.tab->progressCount()->text(), "3/5 done");
    EXPECT_EQ(window.tab->progressBar()->value(), 600);
    EXPECT_EQ(window.tab->nextTitle()->text(), "Book a consultation");
    EXPECT_EQ(window.tab->nextButton()->text(), "Book consultation");
    QStringList states;
    for (StartHereTaskCard* tile : window.tab->taskCards())
        states << tile->statusText();
    // Only the first open task is marked Next, and later open ones read Pending.
    EXPECT_EQ(states, QStringList({ "Done", "Done", "Done", "Next", "Pending" }));
    window.opened.clear();
    QTest::mouseClick(window.tab->nextButton(), Qt::LeftButton);
    EXPECT_EQ(window.opened, QStringList({ "consultation" }));

    // All done.
    window.harness.store.consultations.append(consultation("Monday, 10:00 AM", "Scheduled"));
    // With the scheduled consultation above, this request closes the last two tasks, giving 5/5.
    window.student.applicationRequestUniversityIds.insert("uni-1");
    window.changed();
    EXPECT_EQ(window.tab->readyChip()->label(), "100% ready");
    EXPECT_EQ(window.tab->progressPercent()->text(), "100%");
    EXPECT_EQ(window.tab->progressCount()->text(), "5/5 done");
    EXPECT_FALSE(window.tab->nextButton()->isVisible());
    EXPECT_EQ(window.tab->nextTitle()->text(), "Setup complete");
    EXPECT_EQ(window.tab->nextDescription()->text(),
        "You have completed the key setup steps. Review your profile and continue where needed.");
    window.opened.clear();
    // Clicking every done tile checks that completion does not disable them.
    for (StartHereTaskCard* tile : window.tab->taskCards()) {
        EXPECT_EQ(tile->statusText(), "Done");
        QTest::mouseClick(tile, Qt::LeftButton);
    }
    // The fifth task opens the same page as the second, the explore page.
    EXPECT_EQ(window.opened, QStringList({ "profile", "explore", "documents", "consultation", "explore" }))
        << "done tiles still open their page";
    EXPECT_EQ(window.tab->taskCards()[4]->bottomText(), "Open selected courses");
}

TEST(StudentHomeTab, TaskGridShapesByWidth)
{
    const struct {
        double width;
        int columns;
        double ratio;
    } rows[] = { { 419, 1, 1.42 }, { 420, 2, 1.18 }, { 859, 2, 1.18 }, { 860, 3, 1.28 }, { 1239, 3, 1.28 },
        { 1240, 4, 1.28 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        const RatioTileGrid::Shape shape = StudentHomeTab::taskGridShape(row.width);
        EXPECT_EQ(shape.columns, row.columns);
        EXPECT_DOUBLE_EQ(shape.ratio, row.ratio);
    }

    // A real grid driven by the same shape function, used to check tile geometry rather than just
    // the shape.
    RatioTileGrid grid(&StudentHomeTab::taskGridShape);
    for (int i = 0; i < 5; ++i)
        grid.addTile(new QWidget);
    grid.resize(420, grid.heightForWidth(420));
    grid.show();
    QApplication::processEvents();
    // Two columns at 420 with a 12 gap are (420 − 12) / 2 = 204 wide. Their height is 204 / 1.18 ≈
    // 172.9, rounded to 173, and the second tile starts at 204 + 12 = 216.
    EXPECT_EQ(grid.tiles()[1]->geometry(), QRect(216, 0, 204, 173)) << "two columns of 204 at 1.18, 12 apart";
    // The second row starts one tile height plus the gap down: 173 + 12 = 185.
    EXPECT_EQ(grid.tiles()[2]->y(), 185);
    // One column stacks five tiles of 419 / 1.42 each with four 12-pixel gaps between them, and
    // the total is rounded up once.
    EXPECT_EQ(grid.heightForWidth(419), int(std::ceil(5 * 419 / 1.42 + 4 * 12))) << "one column of 419 at 1.42";
}

TEST(StudentHomeTab, ChatCardIsWideOnlyAndShowsTheLatestThreeInTimeOrder)
{
    HomeWindow window;
    EXPECT_TRUE(window.tab->chatCard()->isVisible());
    EXPECT_EQ(window.tab->chatIntro()->text(), "No direct staff messages yet.");
    EXPECT_TRUE(window.tab->chatPreview().isEmpty());

    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    const QStringList texts = { "Welcome", "Passport received", "Offer expected", "Deposit due soon" };
    for (int i = 0; i < texts.size(); ++i) {
        DirectMessage m;
        // Even indexes are staff messages and odd ones are from the student. The messages are one
        // minute apart, so time order equals index order.
        m.senderName = i % 2 ? "Amara" : "Lena";
        m.fromStaff = i % 2 == 0;
        m.text = texts[i];
        m.createdAt = start.addSecs(i * 60);
        window.student.directMessages.append(m);
    }
    window.changed();
    EXPECT_EQ(window.tab->chatIntro()->text(),
        "Chat directly with your assigned staff member about documents, offers, and next steps.");
    // Only the latest three are shown, oldest first, so the first message drops out.
    EXPECT_EQ(window.tab->chatPreview(),
        QStringList({ "Amara: Passport received", "Lena: Offer expected", "Amara: Deposit due soon" }));

    // At 600 wide the chat card is hidden, which is the "wide only" rule.
    window.harness.resize(QSize(600, 900));
    settle();
    EXPECT_FALSE(window.tab->chatCard()->isVisible());
}

// At 420 px the cards are two to a row: each is tall enough for its icon, label and
// value, and a value's words are never broken.
TEST(StudentHomeTab, NarrowMetricCardsFitTheirTextBelowTheirIcons)
{
    // At 420 wide the strip puts two cards per row. The assertion guards the checks below, which
    // assume that layout.
    HomeWindow window(QSize(420, 900));
    ASSERT_EQ(window.tab->metricStrip()->mode(), MetricStrip::Mode::TwoPerRow);
    const QStringList values { QStringLiteral("Wednesday, 16 December"), QStringLiteral("Unassigned") };
    // Alternates a long value with a short one, so every card gets a value that could otherwise
    // break mid-word.
    for (int i = 0; i < window.tab->metricCards().size(); ++i)
        window.tab->metricCards()[i]->setValue(values[i % 2]);
    settle();
    for (HomeWorkspaceMetricCard* card : window.tab->metricCards()) {
        SCOPED_TRACE(card->label().toStdString());
        // The one-pixel slack allows for rounding between the laid-out height and heightForWidth.
        EXPECT_GE(card->height() + 1, card->heightForWidth(card->width()));
        // The text width assumed here is the card width less 2 and twice 12.
        const double textWidth = card->width() - 2 - 2 * 12;
        // valueStyleFor picks the value's font for the given width, so each word is measured in
        // the font the card would actually use.
        const QFontMetricsF metrics(HomeWorkspaceMetricCard::valueStyleFor(card->value(), textWidth).font);
        for (const QString& word : card->value().split(u' '))
            EXPECT_LE(metrics.horizontalAdvance(word), textWidth) << word.toStdString();
    }
}

TEST(StudentHomeTab, MetricCardsFollowTheWindowAndBoxWidths)
{
    HomeWindow window(QSize(1280, 900));
    EXPECT_EQ(window.tab->metricStrip()->mode(), MetricStrip::Mode::OneRow);
    window.harness.resize(QSize(900, 900));
    settle();
    // At 900 wide the six cards no longer fit one row and scroll, each at a fixed 172 wide.
    EXPECT_EQ(window.tab->metricStrip()->mode(), MetricStrip::Mode::ScrollingRow);
    EXPECT_EQ(window.tab->metricCards()[0]->width(), 172);
    window.harness.resize(QSize(600, 900));
    settle();
    EXPECT_EQ(window.tab->metricStrip()->mode(), MetricStrip::Mode::TwoPerRow);
    // At 600 wide the strip switches to two per row, and its cards turn compact.
    EXPECT_TRUE(window.tab->metricCards()[0]->isCompact());
}

// A wider screen gives the row of six cards width, not height: they share one height
// that fits what they hold, no taller than a card of the scrolling row (172 wide, 1.18).
TEST(StudentHomeTab, OverviewCardsDoNotGrowTallOnAWideScreen)
{
    HomeWindow window(QSize(1280, 900));
    for (const QSize size : { QSize(1280, 900), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160) }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window.harness.resize(size);
        settle();
        ASSERT_EQ(window.tab->metricStrip()->mode(), MetricStrip::Mode::OneRow);
        // The cap starts at a scrolling-row card's height, 172 / 1.18 ≈ 145.8, rounded up to 146.
        // It rises only if some card's content needs more at its width.
        int needed = int(std::ceil(172 / 1.18));
        for (HomeWorkspaceMetricCard* card : window.tab->metricCards())
            needed = std::max(needed, card->heightForWidth(card->width()));
        for (HomeWorkspaceMetricCard* card : window.tab->metricCards()) {
            EXPECT_LE(card->height(), needed + 1) << card->label().toStdString();
            // All six cards share the first card's height, whatever each holds.
            EXPECT_EQ(card->height(), window.tab->metricCards().front()->height()) << card->label().toStdString();
        }
    }
}

} // namespace
} // namespace velmora::test

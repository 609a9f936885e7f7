/*
 * Builds the student's profile screen and the helpers behind it. The constructor lays out a
 * scrolling column of section cards and ends with refresh, which reads the store and calls one
 * draw method per section. Each dynamic section keeps a signature string of what it last showed,
 * and redraw rebuilds its column only when that signature changes. Presses start coroutines that
 * the store detaches, each under an ActionGuard. While an action runs, its controls stay disabled
 * through requesting_, saving_ or runningSwitches_, and the draw methods check these so a refresh
 * in mid-action does not enable them again.
 */
#include "app/student/workspace/student_profile_page.h"

#include "app/records/amount_format.h"
#include "app/records/date_format.h"
#include "app/records/support_format.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/road/session_router.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/catalogue_search.h"
#include "app/student/workspace/budget_planner_dialog.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/round_icon.h"
#include "app/student/workspace/workspace_cards.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

constexpr QRgb kProfileTint = 0xFFEAF3F1;
constexpr QRgb kWarm = 0xFFF7F1E4;
constexpr QRgb kAlert = 0xFFFBE5DE;
// Cap on the reminder rows drawn; drawReminders drops every reminder past this count before it
// builds the signature.
constexpr int kShownReminders = 8;
// Only this many of the student's first cases get a comparison card; drawComparisons takes them
// with mid(0, kComparedCases).
constexpr int kComparedCases = 4;
const QString kVerifyOnPage = QStringLiteral("Verify on official page");
const QString kPrivacyCategory = QStringLiteral("Privacy & data rights");

// A word-wrapped label whose text goes through breakAnywhere, so long unbroken strings such as
// emails or links can wrap. Every text paragraph on the page is made here.
QLabel* wrappedText(const QString& text, theme::TextRole role = theme::TextRole::BodyMedium)
{
    QLabel* label = theme::label(breakAnywhere(text), role);
    label->setWordWrap(true);
    return label;
}

// Whitespace counts as empty: "  " gives kVerifyOnPage, and any other value is returned as it was,
// untrimmed.
QString orVerify(const QString& value)
{
    return value.trimmed().isEmpty() ? kVerifyOnPage : value;
}

// Takes the widgets of a column off screen; they go on a later turn, so a control whose
// press started this redraw is not deleted under its own click.
void clearColumn(QVBoxLayout* column)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. Hiding the widget
    // removes it from view at once, even though deleteLater frees it only on a later event-loop
    // turn.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees only the layout item; the widget it held is released by deleteLater above.
        delete item;
    }
}

// A checkbox styled as a titled switch. The object name lets the switch be found by name, and
// several switches can share one name ("alertSwitch").
QCheckBox* preferenceSwitch(const QString& title, const char* name)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(theme::font(theme::TextRole::TitleSmall));
    return box;
}

// Stacks a switch over an optional subtitle. The subtitle's left margin of 26 puts its text in
// line with the checkbox caption rather than with the box.
QWidget* profileSwitchRow(QCheckBox* box, QLabel* subtitle)
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(box);
    if (subtitle) {
        theme::styleLabel(subtitle, theme::TextRole::BodySmall, theme::color(theme::kMutedInk));
        subtitle->setContentsMargins(26, 0, 0, 0);
        column->addWidget(subtitle);
    }
    return row;
}

} // namespace

// Only an assigned value holding '@' is looked up as a staff name. For example, an empty
// assignedCounselor or a plain name such as "TBD" both show "Unassigned".
QString counsellorDisplayName(const VelmoraStore& store, const StudentRecord& student)
{
    if (student.assignedCounselor.contains(u'@'))
        return store.visibleStaffName(student.assignedCounselor);
    return QStringLiteral("Unassigned");
}

// Both lookups are linear and stop at the first match. The course is searched for only inside the
// university matched by id, and it is matched by slug alone.
ComparisonCard buildComparisonCard(const StudentApplicationCase& applicationCase, const QList<University>& universities)
{
    const University* university = nullptr;
    for (const University& candidate : universities)
        if (candidate.id == applicationCase.universityId) {
            university = &candidate;
            break;
        }
    const Course* course = nullptr;
    if (university)
        for (const Course& candidate : university->courses)
            if (candidate.slug() == applicationCase.courseSlug) {
                course = &candidate;
                break;
            }
    // The lines are always filled, even when neither university nor course is found; the missing
    // values fall back to the verify text and guidance wording.
    ComparisonCard card;
    card.title = applicationCase.universityName + QStringLiteral(" · ") + applicationCase.courseName;
    const QString jobs = university ? university->jobs.trimmed() : QString();
    const QString stay = university ? university->accommodation.trimmed() : QString();
    // Placement and accommodation test the trimmed text for emptiness but show the untrimmed
    // original. The ranking line is always the fixed verify wording.
    card.lines = {
        QStringLiteral("City: ") + orVerify(university ? university->city : QString()),
        QStringLiteral("Fee: ") + orVerify(course ? course->fee : QString()),
        QStringLiteral("Duration: ") + orVerify(course ? course->duration : QString()),
        QStringLiteral("Ranking: Verify on the official university page or trusted ranking source"),
        QStringLiteral("Placement: ")
            + (jobs.isEmpty() ? QStringLiteral("Speak with Velmora for placement guidance") : university->jobs),
        QStringLiteral("Accommodation: ")
            + (stay.isEmpty() ? QStringLiteral("Ask staff for accommodation guidance") : university->accommodation),
        QStringLiteral("Deadline: ") + formatCalendarDate(applicationCase.deadline),
    };
    // No university means no link: linkCaption and link stay empty, and drawComparisons then shows
    // no link button on the card.
    if (!university)
        return card;
    // University found but not its course: the card links to a search for the university's
    // official site rather than a course page.
    if (!course) {
        card.linkCaption = QStringLiteral("Find official university website");
        card.link = buildOfficialUniversitySearchUrl(*university);
        return card;
    }
    const QString source = course->sourceUrl.trimmed();
    // A course's own source URL is used only when it is non-blank and not a third-party source.
    // Otherwise a search URL built from the university and course stands in, with a "Find" caption
    // instead of "Open".
    if (!source.isEmpty() && !isThirdPartyCourseSourceUrl(source)) {
        card.linkCaption = QStringLiteral("Open official course page");
        card.link = source;
    } else {
        card.linkCaption = QStringLiteral("Find official course page");
        card.link = buildOfficialCourseSearchUrl(*university, *course);
    }
    return card;
}

// Builds the task list that drawTasks shows. With cases there are three case tasks; with none
// there is one task asking for a first case. The arrival task is always appended last, so the list
// holds four or two tasks.
QList<StudentSetupTask> buildStudentWorkflowTasks(
    const StudentRecord& student, const QList<StudentApplicationCase>& cases)
{
    QList<StudentSetupTask> tasks;
    if (!cases.isEmpty()) {
        // Each flag is OR-ed across all cases: one case with a pending document leaves the
        // checklist task open, even if every other case is complete.
        bool checklistOpen = false;
        bool offer = false;
        bool casOrVisa = false;
        for (const StudentApplicationCase& c : cases) {
            for (const ApplicationChecklistItem& item : c.documentChecklist)
                checklistOpen = checklistOpen || item.status == u"Pending" || item.status == u"Requested";
            offer = offer || c.offerStatus == u"Offer received";
            casOrVisa
                = casOrVisa || c.casStatus == u"Issued" || c.visaStatus == u"Submitted" || c.visaStatus == u"Approved";
        }
        // The third field is the done flag. Note it is inverted here: an open checklist means the
        // task is not done.
        tasks.append({ QStringLiteral("Finish your application checklist"),
            checklistOpen ? QStringLiteral("At least one active application still has documents to prepare or update.")
                          : QStringLiteral("Your current application checklists look complete."),
            !checklistOpen, WorkspaceIcon::Checklist, std::nullopt, std::nullopt });
        tasks.append({ QStringLiteral("Review offer progress"),
            offer ? QStringLiteral("You have at least one offer-related case to review with staff.")
                  : QStringLiteral("Keep monitoring your applications until an offer arrives."),
            offer, Icon::MarkEmail, std::nullopt, std::nullopt });
        tasks.append({ QStringLiteral("Track CAS and visa progress"),
            casOrVisa ? QStringLiteral("Your case has already moved into CAS or visa work.")
                      : QStringLiteral("This section will become important once your offer and deposit steps are "
                                       "complete."),
            casOrVisa, Icon::Flight, std::nullopt, std::nullopt });
    } else {
        // Never done while no case exists; the task only prompts the student to proceed with a
        // course.
        tasks.append({ QStringLiteral("Create your first application case"),
            QStringLiteral("Choose a course, proceed with it, and let Velmora open a working application case for "
                           "you."),
            false, WorkspaceIcon::Assignment, std::nullopt, std::nullopt });
    }
    int ticked = 0;
    // Counts the ticked arrival items. Iterating the checklist as key and value pairs means each
    // item is counted once.
    for (const auto& [item, done] : student.arrivalChecklist)
        ticked += done ? 1 : 0;
    // The arrival task counts as started from three ticked items. For example, 2 of 6 ticked gives
    // the "Use the arrival checklist" text and not done; 3 of 6 gives done.
    const bool arrival = ticked >= 3;
    tasks.append({ QStringLiteral("Prepare for arrival support"),
        arrival
            ? QStringLiteral("You have already started the practical UK arrival checklist.")
            : QStringLiteral("Use the arrival checklist to organise SIM, travel, banking, and registration support."),
        arrival, WorkspaceIcon::TravelExplore, std::nullopt, std::nullopt });
    return tasks;
}

// The three request kinds, built once and returned by reference. buildPreferences pairs them by
// index with its three button captions, so the two lists must stay in the same order.
const QStringList& dataRightsRequestKinds()
{
    static const QStringList kinds { QStringLiteral("Record correction request"),
        QStringLiteral("Data copy or export request"), QStringLiteral("Account or data deletion review") };
    return kinds;
}

// Shows a modal dialog for a data-rights request. It yields the trimmed details on "Send request"
// (answer 1), and nullopt on Cancel or any other answer. An empty text box still yields a value,
// an empty string, so the request is sent without details.
QCoro::Task<std::optional<QString>> askDataRightsRequestDetails(QWidget* from, QString kind)
{
    auto* card = new DialogCard(kind);
    card->setObjectName(QStringLiteral("dataRightsRequestDialog"));
    // The content width is the responsive dialog width, asked for at 480, minus 48 for the card's
    // padding.
    card->setContentWidth(int(responsiveDialogWidth(from, 480)) - 48);
    card->body()->addWidget(
        wrappedText(QStringLiteral("Add any details that will help Velmora review this request quickly.")));
    auto* details = new QPlainTextEdit;
    details->setObjectName(QStringLiteral("requestDetailsField"));
    details->setPlaceholderText(QStringLiteral("Add context or specific documents if needed."));
    showLines(details, 4);
    card->body()->addWidget(theme::labelledField(QStringLiteral("Details"), details));
    card->addAction(QStringLiteral("Cancel"), 0);
    card->addAction(QStringLiteral("Send request"), 1, true);
    card->setInitialFocus(details);
    // The QPointer turns null if the field is destroyed while the dialog is open, so the text is
    // read only from a field that still exists.
    QPointer<QPlainTextEdit> field(details);
    const int answer = co_await openDialog(from, card);
    if (answer != 1 || !field)
        co_return std::nullopt;
    co_return std::optional<QString>(field->toPlainText().trimmed());
}

// ---- Page ------------------------------------------------------------------------------

StudentProfilePage::StudentProfilePage(VelmoraStore& store, QString email, QWidget* parent)
    : ScreenPage(QStringLiteral("Student Profile"), parent)
    , store_(store)
    , email_(email.trimmed().toLower())
    , hero_(new HeroSummary({},
          QStringLiteral("Manage your personal details, follow your application progress, and keep your consultancy "
                         "support aligned."),
          {}))
    , planner_(theme::textButton(QStringLiteral("Update planner")))
    , saveProfile_(theme::filledButton(QStringLiteral("Save Profile")))
    , signOut_(theme::textButton(QStringLiteral("Sign out of student workspace")))
{
    // The constructor ends with refresh, so every section is drawn before the page is first shown.
    setObjectName(QStringLiteral("studentProfilePage"));
    QVBoxLayout* column = scrollColumn();
    column->setSpacing(20);
    column->addWidget(hero_);

    auto* journey = new QWidget;
    auto* journeyFlow = new FlowLayout(8, 8, journey);
    // Five chips, one per line drawn by drawJourney; the second one (index 1) is the counsellor
    // line and gets the person icon.
    for (int i = 0; i < 5; ++i) {
        auto* chip = new InfoChip(i == 1 ? Icon::Person : Icon::CheckCircle, {});
        journey_.append(chip);
        journeyFlow->addWidget(chip);
    }
    // The journey section is built fixed rather than through addSection, because its chips are
    // relabelled in place instead of rebuilt.
    column->addWidget(sectionCard(QStringLiteral("Application journey"), { journey }));
    // Each addSection call binds a Dynamic member to a new column. That column is what redraw
    // clears and the draw methods fill.
    column->addWidget(addSection(QStringLiteral("Applications hub"), cases_));
    column->addWidget(addSection(QStringLiteral("Automated reminders"), reminders_));
    planner_->setObjectName(QStringLiteral("updatePlannerButton"));
    column->addWidget(addSection(QStringLiteral("Scholarship and budget planner"), plannerBody_, planner_));
    column->addWidget(addSection(QStringLiteral("Compare your university and course options"), comparisons_));
    column->addWidget(buildForm());
    column->addWidget(buildPreferences());
    column->addWidget(addSection(QStringLiteral("Privacy request tracker"), tracker_));
    column->addWidget(addSection(QStringLiteral("Student task list"), tasks_));
    column->addWidget(addSection(QStringLiteral("Arrival and settlement checklist"), checklist_));
    column->addWidget(addSection(QStringLiteral("Booked consultations"), consultations_));
    column->addWidget(addSection(QStringLiteral("Saved university and course choices"), choices_));

    signOut_->setObjectName(QStringLiteral("studentSignOutButton"));
    signOut_->setIcon(makeWorkspaceIcon(WorkspaceIcon::Logout, theme::color(theme::kSeed)));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(signOut_);
    row->addStretch(1);
    column->addWidget(sectionCard(QStringLiteral("Workspace access"), { holder }));
    column->addStretch(1);

    // Actions are coroutines handed to store_.detach with a label, so each click returns at once
    // while the work runs on.
    connect(signOut_, &QPushButton::clicked, this,
        [this] { store_.detach(signOut(), QStringLiteral("Student workspace sign-out")); });
    connect(planner_, &QPushButton::clicked, this,
        [this] { store_.detach(openPlanner(), QStringLiteral("Student profile planner")); });
    refresh();
}

// Wraps an empty column in a titled card and stores the column in the Dynamic. The "sectionTitle"
// property carries the title on the widget itself.
QWidget* StudentProfilePage::addSection(const QString& title, Dynamic& dynamic, QWidget* trailing)
{
    auto* body = new QWidget;
    dynamic.column = new QVBoxLayout(body);
    dynamic.column->setContentsMargins(0, 0, 0, 0);
    dynamic.column->setSpacing(10);
    SectionCard* card = sectionCard(title, { body }, trailing);
    card->setProperty("sectionTitle", title);
    return card;
}

// Returns true after clearing the column when the caller must draw its content again. It skips
// only when the signature is unchanged and the column already holds something. So the first call
// always draws: drawn starts empty and so does the column, even when the signature is empty too.
bool StudentProfilePage::redraw(Dynamic& dynamic, const QString& signature)
{
    if (signature == dynamic.drawn && dynamic.column->count() > 0)
        return false;
    dynamic.drawn = signature;
    clearColumn(dynamic.column);
    return true;
}

// Searches all descendant section cards, not only direct children, and returns the first whose
// title matches exactly, or null.
QWidget* StudentProfilePage::section(const QString& title) const
{
    for (SectionCard* card : findChildren<SectionCard*>())
        if (card->title() == title)
            return card;
    return nullptr;
}

// Each show subscribes the page to the nearest VelmoraScope, when one is found, and redraws, so
// the page reflects store changes made while it was hidden.
void StudentProfilePage::showEvent(QShowEvent* event)
{
    ScreenPage::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

// Returns a copy: the stored record when the store has one, otherwise unloadedStudent for this
// email, so the draw code always has a record to read.
StudentRecord StudentProfilePage::shownStudent() const
{
    if (const StudentRecord* student = store_.findStudent(email_))
        return *student;
    return unloadedStudent(email_);
}

void StudentProfilePage::refresh()
{
    const StudentRecord* found = store_.findStudent(email_);
    const StudentRecord student = shownStudent();
    const QList<StudentApplicationCase> cases = store_.applicationCasesForStudent(email_);
    const QString counsellor = counsellorDisplayName(store_, student);
    hero_->setContent(student.name, hero_->subtitle(),
        { { QStringLiteral("Completion"), QString::number(student.completionScore()) + QStringLiteral("%") },
            { QStringLiteral("Stage"), student.applicationStage }, { QStringLiteral("Counselor"), counsellor } });
    drawJourney(student, counsellor);
    drawCases(cases);
    drawReminders();
    drawPlanner(student);
    drawComparisons(cases);
    // The first fill overwrites every field (all is true while filled_ is false). Later refreshes
    // keep what the student has typed and not yet saved.
    if (found)
        fillForm(*found, !filled_);
    drawPreferences(student);
    drawTracker();
    drawTasks(student, cases);
    drawChecklist(student);
    drawConsultations();
    drawChoices();
}

void StudentProfilePage::drawJourney(const StudentRecord& student, const QString& counsellor)
{
    // Five texts in chip order. The loop indexes texts by journey_'s size, which the constructor
    // fixes at five.
    const QStringList texts { QStringLiteral("Stage: ") + student.applicationStage,
        QStringLiteral("Counselor: ") + counsellor, QStringLiteral("Visa: ") + student.visaStatus,
        QStringLiteral("Stay: ") + student.accommodationStatus, QStringLiteral("Jobs: ") + student.jobSupportStatus };
    for (int i = 0; i < journey_.size(); ++i)
        journey_[i]->setLabel(texts[i]);
}

void StudentProfilePage::drawCases(const QList<StudentApplicationCase>& cases)
{
    // The signature joins every shown field of each case and its checklist, with a separator after
    // each case, so any change to a case's text redraws the section.
    QString signature;
    for (const StudentApplicationCase& c : cases) {
        signature += c.id + c.universityName + c.courseName + c.stage + c.offerStatus + c.depositStatus + c.casStatus
            + c.visaStatus + c.statusNote + formatCalendarDate(c.deadline);
        for (const ApplicationChecklistItem& item : c.documentChecklist)
            signature += item.label + u'=' + item.status;
        signature += u'\x1e';
    }
    if (!redraw(cases_, signature))
        return;
    // With no cases the column gets a single explanatory paragraph, so it is never empty after a
    // draw.
    if (cases.isEmpty())
        cases_.column->addWidget(wrappedText(QStringLiteral(
            "Once you proceed with a selected university and course, Velmora will create a live application case "
            "here with deadlines, checklist progress, and offer/CAS/visa tracking.")));
    for (const StudentApplicationCase& c : cases)
        cases_.column->addWidget(new StudentApplicationCaseCard(c));
}

void StudentProfilePage::drawReminders()
{
    QList<AutomationReminder> reminders = store_.automatedRemindersForStudent(email_);
    if (reminders.size() > kShownReminders)
        reminders.resize(kShownReminders);
    QString signature;
    for (const AutomationReminder& r : reminders)
        signature += r.title + u'\x1f' + r.detail + u'\x1f' + r.kind + u'\x1f' + r.priority + u'\x1f'
            + formatCalendarDate(r.dueDate) + u'\x1e';
    if (!redraw(reminders_, signature))
        return;
    if (reminders.isEmpty())
        reminders_.column->addWidget(wrappedText(QStringLiteral(
            "Automatic reminders about deadlines, missing documents, deposits, CAS, visa progress, and arrival prep "
            "will appear here.")));
    for (const AutomationReminder& reminder : reminders) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("reminderRow"));
        // High priority only changes the icon's background colour. Deadline reminders get the
        // alarm icon and every other kind gets the bell.
        const bool high = reminder.priority == u"High";
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(12);
        line->addWidget(roundIcon(reminder.kind == u"Deadline" ? WorkspaceIcon::Alarm : WorkspaceIcon::Bell,
                            theme::color(high ? kAlert : kWarm), theme::color(theme::kSeed), 38),
            0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(wrappedText(reminder.title, theme::TextRole::TitleSmall));
        text->addWidget(wrappedText(reminder.detail));
        line->addLayout(text, 1);
        line->addWidget(
            theme::label(formatCalendarDate(reminder.dueDate), theme::TextRole::LabelLarge), 0, Qt::AlignTop);
        reminders_.column->addWidget(row);
    }
}

void StudentProfilePage::drawPlanner(const StudentRecord& student)
{
    const BudgetPlannerProfile& planner = student.budgetPlanner;
    const QList<EventWebinarRecord> events = store_.bookedEventsForStudent(email_);
    // The amounts go in with 17 significant digits, enough that any change to a double gives a
    // different signature. The booked events are included because the planner lists them.
    QString signature = planner.notes;
    for (double amount : { planner.tuitionFee, planner.livingCost, planner.depositAmount, planner.visaCost,
             planner.scholarshipTarget, planner.monthlyBudget, planner.fundingGap() })
        signature += u'|' + QString::number(amount, 'g', 17);
    for (const EventWebinarRecord& event : events)
        signature += event.title + formatCalendarDate(event.startsAt);
    if (!redraw(plannerBody_, signature))
        return;
    plannerBody_.column->addWidget(new StatusBanner(
        QStringLiteral("Use this planner to estimate tuition, living costs, deposit, visa, and scholarship support. It "
                       "is an Velmora planning tool, so final figures should always be confirmed on the official "
                       "university and government pages."),
        theme::color(kProfileTint)));
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("plannerChips"));
    auto* flow = new FlowLayout(8, 8, chips);
    // The scholarship target and monthly budget are shown as chips but are not part of the
    // estimated total below.
    const std::pair<QString, double> amounts[] = {
        { QStringLiteral("Tuition "), planner.tuitionFee },
        { QStringLiteral("Living "), planner.livingCost },
        { QStringLiteral("Deposit "), planner.depositAmount },
        { QStringLiteral("Visa "), planner.visaCost },
        { QStringLiteral("Scholarship "), planner.scholarshipTarget },
        { QStringLiteral("Monthly "), planner.monthlyBudget },
    };
    for (const auto& [label, amount] : amounts)
        flow->addWidget(new InfoChip(Icon::Wallet, label + formatMoneyAmount(amount)));
    plannerBody_.column->addWidget(chips);
    // The total sums tuition, living, deposit and visa only. For example, 15000 + 9000 + 2000 +
    // 500 shows 26500, while the funding gap comes from the profile's own fundingGap.
    QLabel* total = wrappedText(QStringLiteral("Estimated total: ")
            + formatMoneyAmount(planner.tuitionFee + planner.livingCost + planner.depositAmount + planner.visaCost)
            + QStringLiteral(" · Funding gap: ") + formatMoneyAmount(planner.fundingGap()),
        theme::TextRole::TitleSmall);
    total->setObjectName(QStringLiteral("plannerTotal"));
    plannerBody_.column->addWidget(total);
    if (!planner.notes.trimmed().isEmpty())
        plannerBody_.column->addWidget(wrappedText(planner.notes.trimmed()));
    if (!events.isEmpty()) {
        plannerBody_.column->addWidget(
            theme::label(QStringLiteral("Related booked events"), theme::TextRole::TitleSmall));
        for (const EventWebinarRecord& event : events)
            plannerBody_.column->addWidget(
                new DetailBullet(event.title + QStringLiteral(" · ") + formatCalendarDate(event.startsAt)));
    }
}

void StudentProfilePage::drawComparisons(const QList<StudentApplicationCase>& cases)
{
    QList<ComparisonCard> cards;
    // Cards are built for at most the first kComparedCases cases; later cases are not compared.
    for (const StudentApplicationCase& c : cases.mid(0, kComparedCases))
        cards.append(buildComparisonCard(c, store_.universities));
    // The signature starts with the total case count, so going from zero to some cases redraws
    // even when the cards' text has not changed yet.
    QString signature = QString::number(cases.size());
    for (const ComparisonCard& card : cards)
        signature += card.title + card.lines.join(u'\x1f') + card.linkCaption + card.link + u'\x1e';
    if (!redraw(comparisons_, signature))
        return;
    if (cases.isEmpty()) {
        comparisons_.column->addWidget(wrappedText(QStringLiteral(
            "As soon as you proceed with at least one saved course, Velmora will show a side-by-side comparison here "
            "for fees, city, deadlines, accommodation, and work support.")));
        return;
    }
    comparisons_.column->addWidget(new StatusBanner(
        QStringLiteral("These comparison cards are simplified Velmora guidance. Always verify the latest requirements, "
                       "fees, ranking context, and deadline details on the official university page before making a "
                       "final decision."),
        theme::color(kWarm)));
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const ComparisonCard& card : cards) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("comparisonCard"));
        box->setProperty("link", card.link);
        // Each card is 300 pixels wide in a row that scrolls sideways. The trailing stretch keeps
        // a short row to the left.
        box->setFixedWidth(300);
        box->setStyleSheet(QStringLiteral("QFrame#comparisonCard { background: #FFFEFB; border: 1px solid #EBE4D5; "
                                          "border-radius: 18px; }"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(6);
        column->addWidget(wrappedText(card.title, theme::TextRole::TitleSmall));
        for (const QString& line : card.lines)
            column->addWidget(wrappedText(line));
        // The link button is added only for a non-blank link; cards without a found university
        // have none.
        if (!card.link.trimmed().isEmpty())
            column->addWidget(new ExternalResourceButton(card.linkCaption, card.link, Icon::OpenInNew));
        column->addStretch(1);
        row->addWidget(box);
    }
    row->addStretch(1);
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("comparisonStrip"));
    scroller->setWidget(strip);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Vertical scrolling is off. The minimum height is the strip's preferred height plus 16, which
    // leaves room for the horizontal scroll bar so no card is clipped.
    scroller->setMinimumHeight(strip->sizeHint().height() + 16);
    comparisons_.column->addWidget(scroller);
}

QWidget* StudentProfilePage::buildForm()
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("profileFormCard"));
    card->setStyleSheet(QStringLiteral("QFrame#profileFormCard { background: #FFFEFB; border: 1px solid #EBE4D5; "
                                       "border-radius: 26px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    auto* grid = new QWidget;
    auto* flow = new FlowLayout(16, 16, grid);
    const QStringList labels { QStringLiteral("Full name"), QStringLiteral("Email"), QStringLiteral("Phone number"),
        QStringLiteral("Country of origin"), QStringLiteral("Current city"), QStringLiteral("Study interests"),
        QStringLiteral("Budget range"), QStringLiteral("Target intake") };
    // Eight fields in a fixed order. fillForm and saveProfile both address them by index, with 1
    // as the email.
    for (int i = 0; i < labels.size(); ++i) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("profileField%1").arg(i));
        field->setAccessibleName(labels[i]);
        QWidget* labelled = theme::labelledField(labels[i], field);
        labelled->setFixedWidth(320);
        flow->addWidget(labelled);
        fields_.append(field);
        edited_.append(false);
        // The email field is read-only and holds the normalised email_. fillForm skips it and
        // saveProfile never sends it.
        if (i == 1)
            field->setEnabled(false);
        // textEdited fires only on user typing, not on setText, so refills from the store never
        // mark a field as edited.
        connect(field, &QLineEdit::textEdited, this, [this, i] { edited_[i] = true; });
    }
    fields_[1]->setText(email_);
    column->addWidget(grid);
    saveProfile_->setObjectName(QStringLiteral("saveProfileButton"));
    saveProfile_->setIcon(makeIcon(Icon::Check, Qt::white));
    saveProfile_->setMaximumWidth(656);
    column->addWidget(saveProfile_);
    connect(saveProfile_, &QPushButton::clicked, this,
        [this] { store_.detach(saveProfile(), QStringLiteral("Student profile save")); });
    // Return while a save is on its way (the button is disabled then) saves what the
    // form holds once that save has ended.
    for (QLineEdit* field : fields_)
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // saving_ rather than the button's state decides this, since a click on a disabled
            // button would be lost.
            if (saving_)
                saveAgain_ = true;
            else
                saveProfile_->click();
        });
    return card;
}

// When all is false, fields the student has edited are left alone. Each field refilled here has
// its edited flag cleared. setText is skipped when the text already matches, which keeps the
// cursor of a field that has not changed.
void StudentProfilePage::fillForm(const StudentRecord& student, bool all)
{
    const QStringList values { student.name, student.email, student.phone, student.countryOfOrigin, student.currentCity,
        student.studyInterest, student.budgetRange, student.intake };
    for (int i = 0; i < fields_.size(); ++i) {
        if (i == 1 || (!all && edited_[i]))
            continue;
        if (fields_[i]->text() != values[i])
            fields_[i]->setText(values[i]);
        edited_[i] = false;
    }
    filled_ = true;
}

// The guard is given the save button for the length of the save. The values are read and trimmed
// before the first suspension, so typing during the save does not change what is sent.
QCoro::Task<> StudentProfilePage::saveProfile()
{
    ActionGuard guard(this, { saveProfile_ });
    VelmoraStore::StudentProfileUpdate update;
    update.name = fields_[0]->text().trimmed();
    update.phone = fields_[2]->text().trimmed();
    update.countryOfOrigin = fields_[3]->text().trimmed();
    update.currentCity = fields_[4]->text().trimmed();
    update.studyInterest = fields_[5]->text().trimmed();
    update.budgetRange = fields_[6]->text().trimmed();
    update.intake = fields_[7]->text().trimmed();
    // Snapshots of the edited flags and the raw texts at send time let the end of the save tell
    // edits made before the save from edits made during it.
    const QList<bool> editedBefore = edited_;
    QStringList sent;
    for (QLineEdit* field : fields_)
        sent.append(field->text());
    saving_ = true;
    QCoro::Task<> task = store_.updateStudentProfileAndSync(email_, update);
    const bool saved = co_await guard.run(std::move(task));
    // If the screen has gone, return before touching any member; saving_ is left as it is, since
    // nothing reads it any more.
    if (guard.screenGone())
        co_return;
    // Cleared before the saved check, so a failed save still ends the saving state and still
    // honours a queued Return press.
    saving_ = false;
    if (std::exchange(saveAgain_, false))
        // On the next turn, once this save's guard has given the button back.
        QMetaObject::invokeMethod(saveProfile_, &QPushButton::click, Qt::QueuedConnection);
    if (!saved)
        co_return;
    // What was saved is now the stored value; the fields follow the store again, but
    // for those edited since, which the next save takes.
    for (int i = 0; i < edited_.size(); ++i)
        if (editedBefore[i] && fields_[i]->text() == sent[i])
            edited_[i] = false;
    if (const StudentRecord* student = store_.findStudent(email_))
        fillForm(*student, false);
    showNotice(this, QStringLiteral("Student profile updated."));
}

QCoro::Task<> StudentProfilePage::openPlanner()
{
    ActionGuard guard(this, { planner_ });
    // The dialog opens on the planner as currently shown; the stored record is used when there is
    // one.
    const BudgetPlannerProfile planner = shownStudent().budgetPlanner;
    // The save callback captures the store pointer and a copy of the email rather than this, so it
    // does not read members of the page.
    VelmoraStore* store = &store_;
    const QString email = email_;
    BudgetPlannerSave save = [store, email](BudgetPlannerProfile next) -> QCoro::Task<> {
        return store->updateStudentBudgetPlannerAndSync(email, std::move(next));
    };
    co_await showBudgetPlannerDialog(this, planner, std::move(save));
}

// ---- Privacy and preferences ------------------------------------------------------------

QWidget* StudentProfilePage::buildPreferences()
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // Privacy and data controls.
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(10, 10, buttons);
    const QStringList captions { QStringLiteral("Request correction"), QStringLiteral("Request data copy"),
        QStringLiteral("Request deletion review") };
    // Button i opens the request kind at index i of dataRightsRequestKinds; both lists hold three
    // entries.
    for (int i = 0; i < captions.size(); ++i) {
        QPushButton* button = theme::outlinedButton(captions[i]);
        button->setObjectName(QStringLiteral("privacyRequestButton%1").arg(i));
        const QString kind = dataRightsRequestKinds()[i];
        connect(button, &QPushButton::clicked, this, [this, kind] {
            store_.detach(openPrivacyRequestDialog(kind), QStringLiteral("Student data-rights request"));
        });
        requestButtons_.append(button);
        flow->addWidget(button);
    }
    QPushButton* policy = theme::textButton(QStringLiteral("Open Privacy Policy"));
    policy->setObjectName(QStringLiteral("openPrivacyPolicyButton"));
    // Opening the policy is immediate, not a detached action, and it is not held back by
    // requesting_.
    connect(policy, &QPushButton::clicked, this, [this] { openLegalDocument(this, LegalDocumentKind::privacy); });
    flow->addWidget(policy);
    column->addWidget(sectionCard(QStringLiteral("Privacy and data controls"),
        { new StatusBanner(
              QStringLiteral("You can update the profile fields above at any time. For data copies, corrections to "
                             "staff-held records, or deletion reviews, send a request here and Velmora will handle it "
                             "through the support workflow. Where appropriate, Velmora targets a tracked response "
                             "cycle within one month and shows that date in your request tracker."),
              theme::color(kProfileTint)),
            buttons }));

    // Account security and preferences.
    auto* verification = new QWidget;
    verification->setObjectName(QStringLiteral("verificationRow"));
    auto* verificationLine = new QHBoxLayout(verification);
    verificationLine->setContentsMargins(0, 0, 0, 0);
    verificationLine->setSpacing(12);
    // The verification widgets are created empty and filled by drawPreferences on every refresh.
    verificationIcon_ = roundIcon(WorkspaceIcon::UnreadMail, theme::color(kWarm), theme::color(theme::kSeed), 40);
    verificationLine->addWidget(verificationIcon_, 0, Qt::AlignTop);
    auto* verificationText = new QVBoxLayout;
    verificationTitle_ = wrappedText({}, theme::TextRole::TitleSmall);
    verificationTitle_->setObjectName(QStringLiteral("verificationTitle"));
    verificationSubtitle_ = wrappedText({});
    verificationText->addWidget(verificationTitle_);
    verificationText->addWidget(verificationSubtitle_);
    verificationLine->addLayout(verificationText, 1);
    resend_ = theme::textButton(QStringLiteral("Resend"));
    resend_->setObjectName(QStringLiteral("resendVerificationButton"));
    refreshVerification_ = theme::textButton(QStringLiteral("Refresh status"));
    refreshVerification_->setObjectName(QStringLiteral("refreshVerificationButton"));
    verificationLine->addWidget(resend_, 0, Qt::AlignTop);
    verificationLine->addWidget(refreshVerification_, 0, Qt::AlignTop);
    connect(resend_, &QPushButton::clicked, this,
        [this] { store_.detach(resendVerification(), QStringLiteral("Student verification resend")); });
    connect(refreshVerification_, &QPushButton::clicked, this,
        [this] { store_.detach(refreshVerification(), QStringLiteral("Student verification refresh")); });

    marketing_ = preferenceSwitch(QStringLiteral("Receive optional Velmora updates"), "marketingSwitch");
    // clicked, unlike toggled, fires only on a user press. So setChecked in drawPreferences never
    // starts a save.
    connect(marketing_, &QCheckBox::clicked, this,
        [this](bool value) { store_.detach(changeMarketing(value), QStringLiteral("Student marketing preference")); });
    pushSetup_ = new StatusBanner({}, theme::color(kWarm));
    pushSetup_->setObjectName(QStringLiteral("pushSetupBanner"));
    pushStatus_ = new StatusBanner({}, theme::color(kProfileTint));
    pushStatus_->setObjectName(QStringLiteral("pushStatusBanner"));
    emailAlerts_ = preferenceSwitch(QStringLiteral("Allow scheduled email alerts"), "emailAlertsSwitch");
    connect(emailAlerts_, &QCheckBox::clicked, this, [this](bool value) {
        store_.detach(savePreference(
                          emailAlerts_,
                          [value](NotificationPreferenceProfile p) {
                              p.emailEnabled = value;
                              return p;
                          },
                          value ? QStringLiteral("Email alert preference enabled.")
                                : QStringLiteral("Email alert preference disabled.")),
            QStringLiteral("Student alert preference"));
    });
    push_ = preferenceSwitch({}, "pushSwitch");
    pushSubtitle_ = wrappedText({});
    connect(push_, &QCheckBox::clicked, this,
        [this](bool value) { store_.detach(togglePushAlerts(value), QStringLiteral("Student push alerts")); });

    auto* alerts = new QWidget;
    auto* alertFlow = new FlowLayout(12, 8, alerts);
    using Field = bool NotificationPreferenceProfile::*;
    const struct {
        const char* title;
        Field field;
        const char* message;
    } alertRows[] = {
        { "Consultation alerts", &NotificationPreferenceProfile::consultationAlerts,
            "Consultation alert preference updated." },
        { "Document alerts", &NotificationPreferenceProfile::documentAlerts, "Document alert preference updated." },
        { "Offer and application alerts", &NotificationPreferenceProfile::offerAlerts,
            "Application alert preference updated." },
        { "Support reply alerts", &NotificationPreferenceProfile::supportReplyAlerts,
            "Support reply alert preference updated." },
        { "Broadcast and event alerts", &NotificationPreferenceProfile::broadcastAlerts,
            "Broadcast alert preference updated." },
    };
    // The switches are appended in this row order, and drawPreferences reads alertSwitches_[0] to
    // [4] in the same order.
    for (const auto& row : alertRows) {
        QCheckBox* box = preferenceSwitch(QString::fromLatin1(row.title), "alertSwitch");
        box->setFixedWidth(320);
        const Field field = row.field;
        const QString message = QString::fromLatin1(row.message);
        // The lambda copies field and message; the row array is a local that is gone once this
        // method returns.
        connect(box, &QCheckBox::clicked, this, [this, box, field, message](bool value) {
            store_.detach(savePreference(
                              box,
                              [field, value](NotificationPreferenceProfile p) {
                                  p.*field = value;
                                  return p;
                              },
                              message),
                QStringLiteral("Student alert preference"));
        });
        alertSwitches_.append(box);
        alertFlow->addWidget(box);
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #EBE4D5;"));
    column->addWidget(sectionCard(QStringLiteral("Account security and preferences"),
        { verification,
            profileSwitchRow(marketing_,
                wrappedText(QStringLiteral("This controls optional promotional updates only. Service emails about your "
                                       "account, reminders, and applications still arrive when needed."))),
            divider, pushSetup_, pushStatus_,
            profileSwitchRow(emailAlerts_,
                wrappedText(
                    QStringLiteral("Use this for non-critical reminders such as event notices and progress nudges."))),
            profileSwitchRow(push_, pushSubtitle_), alerts }));
    return holder;
}

void StudentProfilePage::drawPreferences(const StudentRecord& student)
{
    // The verification block, the push banners and the switches are refreshed on every call; they
    // have no signature.
    const bool verified = store_.currentUserEmailVerified();
    setRoundIcon(verificationIcon_, verified ? AnyIcon(Icon::VerifiedUser) : AnyIcon(WorkspaceIcon::UnreadMail),
        theme::color(verified ? kProfileTint : kWarm), theme::color(theme::kSeed));
    verificationTitle_->setText(
        verified ? QStringLiteral("Email address verified") : QStringLiteral("Email address not verified yet"));
    verificationSubtitle_->setText(verified
            ? QStringLiteral("Your sign-in email has been verified.")
            : QStringLiteral("Please verify your email so account recovery and service updates are more reliable."));
    resend_->setVisible(!verified);

    const bool delivery = store_.runtimeServiceConfig.pushDeliveryEnabled;
    pushSetup_->setMessage(delivery
            ? QStringLiteral("Portal alerts, scheduled emails, and device push are live on supported devices. "
                             "Security and essential service messages may still be sent when needed.")
            : QStringLiteral("Portal alerts and scheduled email preferences are live. Device push will activate once "
                             "Velmora finishes the push-delivery setup."));
    pushSetup_->setColor(theme::color(delivery ? kProfileTint : kWarm));
    const QString status = store_.pushStatusMessage.value_or(QString());
    // The status banner is hidden when the store has no push status message or only whitespace.
    pushStatus_->setVisible(!status.trimmed().isEmpty());
    pushStatus_->setMessage(status);
    // The push switch's caption and subtitle depend on whether push delivery is enabled in the
    // runtime config.
    push_->setText(delivery ? QStringLiteral("Enable device push alerts") : QStringLiteral("Push alerts"));
    pushSubtitle_->setText(delivery
            ? QStringLiteral("Turn on push for consultation reminders, support replies, offer updates, and "
                             "missing-document alerts on this device.")
            : QStringLiteral("Push delivery is still waiting for final Velmora configuration, so only your preference "
                             "can be saved for now."));

    // Switches show the stored values; setting them starts nothing, since saves follow
    // only the student's clicks.
    const NotificationPreferenceProfile& p = student.notificationPreferences;
    const std::pair<QCheckBox*, bool> values[] = {
        { marketing_, student.marketingOptIn },
        { emailAlerts_, p.emailEnabled },
        { push_, p.pushEnabled },
        { alertSwitches_[0], p.consultationAlerts },
        { alertSwitches_[1], p.documentAlerts },
        { alertSwitches_[2], p.offerAlerts },
        { alertSwitches_[3], p.supportReplyAlerts },
        { alertSwitches_[4], p.broadcastAlerts },
    };
    // A switch with a save under way stays disabled through any refresh, and it still shows the
    // stored value, not the pending one.
    for (const auto& [box, value] : values) {
        box->setChecked(value);
        box->setEnabled(!runningSwitches_.contains(box));
    }
    // The request buttons stay disabled while a request dialog or send is under way.
    for (QPushButton* button : requestButtons_)
        button->setEnabled(!requesting_);
}

void StudentProfilePage::drawTracker()
{
    const QList<SupportCase> requests = store_.privacyRequestsForStudent(email_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString signature;
    // The overdue marker in the signature compares the target with the current time, so a target
    // that passes between refreshes redraws the tracker even though no record changed.
    for (const SupportCase& c : requests)
        signature += c.id + c.summary + c.status + c.resolutionNote + formatSupportTargetLabel(c)
            + formatLastSeen(c.updatedAt.value_or(c.createdAt)) + formatCalendarDate(c.createdAt)
            + store_.visibleStaffName(c.assignedStaffEmail, c.assignedStaffName)
            + (c.targetResponseAt && *c.targetResponseAt < now ? u'!' : u'-') + u'\x1e';
    if (!redraw(tracker_, signature))
        return;
    if (requests.isEmpty())
        tracker_.column->addWidget(wrappedText(QStringLiteral(
            "If you ask for a correction, data copy, or deletion review, the status will appear here so you can track "
            "it later.")));
    for (const SupportCase& request : requests) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("privacyRequestCard"));
        card->setProperty("caseId", request.id);
        card->setProperty("status", request.status);
        card->setStyleSheet(QStringLiteral("QFrame#privacyRequestCard { background: #FFFEFB; border: 1px solid "
                                           "#EBE4D5; border-radius: 18px; }"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(8);
        auto* top = new QHBoxLayout;
        AnyIcon icon = WorkspaceIcon::Shield;
        // Completed and Closed share the check icon. Unknown statuses keep the shield icon.
        if (request.status == u"Completed" || request.status == u"Closed")
            icon = WorkspaceIcon::CheckCircle;
        else if (request.status == u"In review")
            icon = WorkspaceIcon::RateReview;
        else if (request.status == u"Export prepared")
            icon = Icon::Download;
        top->addWidget(roundIcon(icon, theme::color(kProfileTint), theme::color(theme::kSeed), 38), 0, Qt::AlignTop);
        top->addWidget(wrappedText(request.summary, theme::TextRole::TitleSmall), 1);
        top->addWidget(new InfoChip(Icon::InfoOutline, request.status), 0, Qt::AlignTop);
        column->addLayout(top);
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(8, 8, chips);
        QString assignee = store_.visibleStaffName(request.assignedStaffEmail, request.assignedStaffName);
        if (assignee.trimmed().isEmpty())
            assignee = QStringLiteral("Unassigned");
        flow->addWidget(new InfoChip(Icon::Person, QStringLiteral("Assigned to ") + assignee));
        // A card is marked overdue only when it has a target time, is not closed and that time has
        // passed.
        const bool overdue
            = request.targetResponseAt && !isClosedSupportStatus(request.status) && *request.targetResponseAt < now;
        auto* target = new InfoChip(overdue ? Icon::Warning : Icon::Schedule, formatSupportTargetLabel(request));
        target->setObjectName(QStringLiteral("targetChip"));
        target->setProperty("overdue", overdue);
        flow->addWidget(target);
        column->addWidget(chips);
        column->addWidget(wrappedText(QStringLiteral("Requested ") + formatCalendarDate(request.createdAt)
            + QStringLiteral(" · Last updated ") + formatLastSeen(request.updatedAt.value_or(request.createdAt))));
        if (!request.resolutionNote.trimmed().isEmpty()) {
            QLabel* note = wrappedText(request.resolutionNote.trimmed());
            theme::styleLabel(note, theme::TextRole::BodyMedium, theme::color(theme::kMutedInk));
            column->addWidget(note);
        }
        tracker_.column->addWidget(card);
    }
}

// A second press while a request is already under way is ignored. The guard holds no button
// itself; instead all three request buttons are disabled by hand and kept in focus.
QCoro::Task<> StudentProfilePage::openPrivacyRequestDialog(QString kind)
{
    if (requesting_)
        co_return;
    ActionGuard guard(this, {});
    guard.keepFocus(QList<QWidget*>(requestButtons_.begin(), requestButtons_.end()));
    requesting_ = true;
    for (QPushButton* button : requestButtons_)
        button->setEnabled(false);
    // self is checked after the dialog, because the page can be destroyed while the modal dialog
    // waits.
    const QPointer<StudentProfilePage> self(this);
    const std::optional<QString> details = co_await askDataRightsRequestDetails(this, kind);
    if (guard.screenGone() || !self)
        co_return;
    bool sent = false;
    // Cancelling the dialog sends nothing and shows no notice, but the buttons are still enabled
    // again below.
    if (details) {
        QCoro::Task<> task = store_.submitDataRightsRequestAndSync(*details, kind, email_);
        sent = co_await guard.run(std::move(task));
        if (guard.screenGone())
            co_return;
    }
    // Reached only while the screen exists. The flag is cleared before the buttons are enabled, so
    // a refresh after this point agrees with them.
    requesting_ = false;
    for (QPushButton* button : requestButtons_)
        button->setEnabled(true);
    if (sent) {
        showNotice(
            this, QStringLiteral("Your ") + dataRightsRequestName(kind) + QStringLiteral(" has been sent to Velmora."));
    }
}

QCoro::Task<> StudentProfilePage::resendVerification()
{
    ActionGuard guard(this, { resend_ });
    // The failure is caught and kept, so the screen check runs before any notice, whether the send
    // worked or failed.
    std::exception_ptr failure;
    try {
        co_await store_.resendCurrentUserVerificationEmail();
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.screenGone())
        co_return;
    if (failure)
        showNotice(
            this, QStringLiteral("Verification email could not be sent right now. ") + failureNoticeText(failure));
    else
        showNotice(this, QStringLiteral("Verification email sent again. Check your inbox and spam."));
}

QCoro::Task<> StudentProfilePage::refreshVerification()
{
    ActionGuard guard(this, { refreshVerification_ });
    QCoro::Task<bool> task = store_.refreshCurrentUserVerificationStatus();
    // An empty result means the check did not complete, and no notice is shown. Otherwise the
    // notice reflects the returned verified state.
    const std::optional<bool> verified = co_await guard.run(std::move(task));
    if (!verified)
        co_return;
    showNotice(this,
        *verified ? QStringLiteral("Your email is now verified.")
                  : QStringLiteral("Still waiting for email verification."));
}

QCoro::Task<> StudentProfilePage::changeMarketing(bool value)
{
    ActionGuard guard(this, {});
    guard.keepFocus({ marketing_ });
    // Entering runningSwitches_ keeps the switch disabled through any refresh that happens during
    // the save.
    runningSwitches_.append(marketing_);
    marketing_->setEnabled(false);
    QCoro::Task<> task = store_.updateStudentMarketingPreferenceAndSync(email_, value);
    const bool saved = co_await guard.run(std::move(task));
    if (guard.screenGone())
        co_return;
    runningSwitches_.removeAll(marketing_);
    // refresh sets the switch back to the stored value. After a failed save, this undoes the
    // click's visual change.
    refresh();
    if (saved)
        showNotice(this,
            value ? QStringLiteral("Optional Velmora updates are now enabled.")
                  : QStringLiteral("Optional Velmora updates are now disabled."));
}

// Shared by the email, push and alert switches. change maps the stored profile to the one to send.
// The control is held disabled until the save ends, and the notice is shown only when the save
// succeeded.
QCoro::Task<> StudentProfilePage::savePreference(QCheckBox* control,
    std::function<NotificationPreferenceProfile(NotificationPreferenceProfile)> change, QString message)
{
    ActionGuard guard(this, {});
    guard.keepFocus({ control });
    runningSwitches_.append(control);
    control->setEnabled(false);
    // The stored preferences, so that a second switch pressed meanwhile keeps the first.
    const NotificationPreferenceProfile next = change(shownStudent().notificationPreferences);
    QCoro::Task<> task = store_.updateStudentNotificationPreferencesAndSync(email_, next);
    const bool saved = co_await guard.run(std::move(task));
    if (guard.screenGone())
        co_return;
    runningSwitches_.removeAll(control);
    refresh();
    if (saved)
        showNotice(this, message);
}

QCoro::Task<> StudentProfilePage::togglePushAlerts(bool value)
{
    // Until device push is ready, the switch only saves the account preference through
    // savePreference and registers nothing on the device.
    if (!store_.pushDeliveryReady()) {
        co_await savePreference(
            push_,
            [value](NotificationPreferenceProfile p) {
                p.pushEnabled = value;
                return p;
            },
            value ? QStringLiteral("Push preference saved for this account.")
                  : QStringLiteral("Push preference disabled."));
        co_return;
    }
    ActionGuard guard(this, {});
    guard.keepFocus({ push_ });
    runningSwitches_.append(push_);
    push_->setEnabled(false);
    // When ready, the switch registers or unregisters this device instead of saving the preference
    // directly.
    QCoro::Task<> task = value ? store_.enablePushOnCurrentDevice() : store_.disablePushOnCurrentDevice();
    const bool done = co_await guard.run(std::move(task));
    if (guard.screenGone())
        co_return;
    runningSwitches_.removeAll(push_);
    refresh();
    if (!done)
        co_return;
    const QString status = store_.pushStatusMessage.value_or(QString());
    // The store's status message, when non-blank, takes priority over the fixed enabled or
    // disabled wording.
    showNotice(this,
        !status.trimmed().isEmpty() ? status
            : value                 ? QStringLiteral("Push alerts enabled on this device.")
                                    : QStringLiteral("Push alerts disabled on this device."));
}

// ---- Tasks, checklist, consultations, choices --------------------------------------------

void StudentProfilePage::drawTasks(const StudentRecord& student, const QList<StudentApplicationCase>& cases)
{
    // The task list is derived from the record and the cases rather than stored, so it is rebuilt
    // from them on each refresh.
    const QList<StudentSetupTask> tasks = buildStudentWorkflowTasks(student, cases);
    QString signature;
    for (const StudentSetupTask& task : tasks)
        signature += task.title + (task.isDone ? u'1' : u'0') + task.description;
    if (!redraw(tasks_, signature))
        return;
    for (const StudentSetupTask& task : tasks)
        tasks_.column->addWidget(new StudentSetupTaskRow(task));
}

void StudentProfilePage::drawChecklist(const StudentRecord& student)
{
    // The header's ticked count and the signature come from one pass over the checklist.
    int ticked = 0;
    QString signature;
    for (const auto& [item, done] : student.arrivalChecklist) {
        ticked += done ? 1 : 0;
        signature += item + (done ? u'1' : u'0');
    }
    // When nothing changed, the existing boxes keep their state, and each is enabled unless it is
    // listed in runningSwitches_.
    if (!redraw(checklist_, signature)) {
        for (QCheckBox* box : checklistBoxes())
            box->setEnabled(!runningSwitches_.contains(box));
        return;
    }
    QLabel* header
        = wrappedText(QStringLiteral("%1/%2 tasks marked ready").arg(ticked).arg(student.arrivalChecklist.size()),
            theme::TextRole::TitleSmall);
    header->setObjectName(QStringLiteral("checklistHeader"));
    checklist_.column->addWidget(header);
    checklist_.column->addWidget(wrappedText(QStringLiteral(
        "Use this to organise the practical support you still need after arrival. Staff can view it and guide you on "
        "each item.")));
    for (const auto& [item, done] : student.arrivalChecklist) {
        auto* box = new QCheckBox(item);
        box->setObjectName(QStringLiteral("arrivalChecklistBox"));
        box->setChecked(done);
        // The lambda keeps the item text as the key it passes to the store toggle.
        const QString key = item;
        connect(box, &QCheckBox::clicked, this,
            [this, key] { store_.detach(toggleChecklist(key), QStringLiteral("Student arrival checklist")); });
        checklist_.column->addWidget(box);
    }
}

// Collects only the checkbox widgets of the checklist column, skipping the header and the
// explanation labels.
QList<QCheckBox*> StudentProfilePage::checklistBoxes() const
{
    QList<QCheckBox*> boxes;
    for (int i = 0; i < checklist_.column->count(); ++i)
        if (auto* box = qobject_cast<QCheckBox*>(checklist_.column->itemAt(i)->widget()))
            boxes.append(box);
    return boxes;
}

// All boxes are disabled while one item is saved, so two toggles cannot overlap.
QCoro::Task<> StudentProfilePage::toggleChecklist(QString item)
{
    ActionGuard guard(this, {});
    QList<QCheckBox*> boxes = checklistBoxes();
    guard.keepFocus(QList<QWidget*>(boxes.begin(), boxes.end()));
    for (QCheckBox* box : boxes)
        box->setEnabled(false);
    QCoro::Task<> task = store_.toggleArrivalChecklistTaskAndSync(email_, item);
    co_await guard.run(std::move(task));
    if (guard.screenGone())
        co_return;
    // Clearing drawn forces the next draw to rebuild even when the signature is unchanged, as
    // after a failed save. The new boxes replace the disabled ones and show the stored ticks.
    checklist_.drawn.clear();
    refresh();
}

void StudentProfilePage::drawConsultations()
{
    const QList<ConsultationRecord> consultations = store_.consultationsForStudent(email_);
    QString signature;
    for (const ConsultationRecord& c : consultations)
        signature += c.id + c.topic + c.timeSlot + c.status + u'\x1e';
    if (!redraw(consultations_, signature))
        return;
    if (consultations.isEmpty())
        consultations_.column->addWidget(wrappedText(QStringLiteral("No consultations booked yet.")));
    for (const ConsultationRecord& consultation : consultations) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("consultationCard"));
        card->setProperty("consultationId", consultation.id);
        card->setStyleSheet(QStringLiteral("QFrame#consultationCard { background: #FFFEFB; border: 1px solid "
                                           "#EBE4D5; border-radius: 18px; }"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        auto* text = new QVBoxLayout;
        text->addWidget(wrappedText(consultation.topic, theme::TextRole::TitleSmall));
        text->addWidget(wrappedText(consultation.timeSlot));
        // Only scheduled bookings get change and cancel buttons. Each lambda holds its own copy of
        // the record.
        if (consultation.status == u"Scheduled") {
            auto* actions = new QHBoxLayout;
            QPushButton* change = theme::outlinedButton(QStringLiteral("Change date & time"));
            change->setObjectName(QStringLiteral("changeConsultationButton"));
            QPushButton* cancel = theme::textButton(QStringLiteral("Cancel"));
            cancel->setObjectName(QStringLiteral("cancelConsultationButton"));
            // One pair per booking: the names say which.
            nameForItem(change, consultation.topic + QStringLiteral(", ") + consultation.timeSlot);
            nameForItem(cancel, consultation.topic + QStringLiteral(", ") + consultation.timeSlot);
            actions->addWidget(change);
            actions->addWidget(cancel);
            actions->addStretch(1);
            text->addLayout(actions);
            connect(change, &QPushButton::clicked, this, [this, consultation] {
                store_.detach(changeConsultationTime(consultation), QStringLiteral("Student consultation move"));
            });
            connect(cancel, &QPushButton::clicked, this, [this, consultation] {
                store_.detach(cancelConsultation(consultation), QStringLiteral("Student consultation cancel"));
            });
        }
        row->addLayout(text, 1);
        row->addWidget(new InfoChip(Icon::Calendar, consultation.status), 0, Qt::AlignTop);
        consultations_.column->addWidget(card);
    }
}

QCoro::Task<> StudentProfilePage::changeConsultationTime(ConsultationRecord consultation)
{
    // With no offered slots the press does nothing, not even a notice.
    const QStringList offered = store_.availableConsultationSlots();
    if (offered.isEmpty())
        co_return;
    ActionGuard guard(this, {});
    const std::optional<QString> chosen = co_await showConsultationRescheduleDialog(this, consultation, offered);
    // Closing the dialog or choosing the same slot again sends nothing.
    if (guard.screenGone() || !chosen || *chosen == consultation.timeSlot)
        co_return;
    const QString slot = *chosen;
    QCoro::Task<> task = store_.rescheduleConsultationAndSync(consultation.id, slot, email_);
    if (!co_await guard.run(std::move(task)))
        co_return;
    showNotice(this,
        consultation.topic + QStringLiteral(" has been moved to ") + slot
            + QStringLiteral(". A confirmation email will be sent automatically."));
}

// Cancels at once, without a confirmation step, and shows the notice only when the store call
// succeeds.
QCoro::Task<> StudentProfilePage::cancelConsultation(ConsultationRecord consultation)
{
    ActionGuard guard(this, {});
    QCoro::Task<> task = store_.cancelConsultationAndSync(consultation.id, email_);
    if (!co_await guard.run(std::move(task)))
        co_return;
    showNotice(this, consultation.topic + QStringLiteral(" has been cancelled."));
}

void StudentProfilePage::drawChoices()
{
    const QStringList labels = store_.selectedUniversityCourseLabels(email_);
    // The count is appended because joining alone cannot tell an empty list from a list holding
    // one empty label. For example, [] gives "0" and [""] gives "1".
    if (!redraw(choices_, labels.join(u'\x1e') + QString::number(labels.size())))
        return;
    if (labels.isEmpty())
        choices_.column->addWidget(wrappedText(QStringLiteral("No saved university choices yet.")));
    for (const QString& label : labels)
        choices_.column->addWidget(new DetailBullet(label));
}

QCoro::Task<> StudentProfilePage::signOut()
{
    // The guard holds the sign-out button while signOutToLaunch runs.
    ActionGuard guard(this, { signOut_ });
    co_await signOutToLaunch(this);
}

} // namespace velmora

/*
 * Builds and drives the students tab. The constructor lays out the hero, search field, match chip,
 * card column and load-more button. refresh() marks the index stale, and render() rebuilds the
 * name-sorted index from store_.students when it is stale. render() then filters the index by the
 * lowered query, updates the counts, and recycles StudentCaseCard widgets across cards_, spare_
 * and order_. Card signals lead to onAction, which looks the student up again by address and
 * dispatches to StudentCaseworkOpeners, or to coroutines that ask for confirmation and then delete
 * through the store under an ActionGuard.
 */
#include "app/staff/workspace/staff_students_tab.h"

#include "app/records/student_record.h"
#include "app/records/text_format.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_casework.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

// Shown by studentNow whenever an address no longer resolves to a record, so each action ends with
// this one notice.
const QString kGone = QStringLiteral("This student record is no longer available.");

// A yes/no question whose yes button is red; the scrim, Escape and "Cancel" answer no.
QCoro::Task<bool> confirmRed(QWidget* from, QString title, QString message, QString confirmLabel)
{
    // openDialog's result is compared only against Confirm, so any other code it yields becomes
    // false.
    enum { Cancel = 0, Confirm = 1 };
    auto* card = new DialogCard(title);
    card->setContentWidth(int(responsiveDialogWidth(from, 460)));
    card->body()->addWidget(theme::label(message, theme::TextRole::BodyMedium));
    card->addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* yes = card->addAction(confirmLabel, Confirm, true);
    yes->setObjectName(QStringLiteral("confirmButton"));
    // The style sheet is set on this one button and overrides the theme's button look for it
    // alone.
    yes->setStyleSheet(QStringLiteral("QPushButton { background: #B3261E; color: white; }"));
    // Suspends until the dialog closes; by then `from` may be gone, which is why callers check
    // their QPointer after awaiting this.
    const int answer = co_await openDialog(from, card);
    co_return answer == Confirm;
}

// The deletion's answer (the stored files it could not remove) is the store's to
// report; the tab only needs to know that it landed.
QCoro::Task<> removeStudentRecord(VelmoraStore& store, QString email)
{
    // The store call's result is dropped; only completion or an exception reaches the ActionGuard
    // that awaits this.
    co_await store.deleteStudentRecordAndSync(std::move(email));
}

} // namespace

// loadMore_ starts with no text because render() sets it. refresh() at the end fills the cards at
// once, before showEvent has subscribed the tab to any scope.
StaffStudentsTab::StaffStudentsTab(VelmoraStore& store, bool isMainAdmin, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , isMainAdmin_(isMainAdmin)
    , hero_(new HeroSummary(QStringLiteral("Student case management"),
          QStringLiteral("Review each lead like a live consultancy case, assign counselors, and track applications "
                         "from discovery to departure."),
          {}))
    , search_(new QLineEdit)
    , chip_(new InfoChip(Icon::Person, QStringLiteral("0 students")))
    , empty_(theme::label(QStringLiteral("No students matched the current search."), theme::TextRole::BodyMedium))
    , cardColumn_(new QVBoxLayout)
    , loadMore_(theme::outlinedButton(QString()))
{
    setObjectName(QStringLiteral("staffStudentsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);

    search_->setObjectName(QStringLiteral("studentSearch"));
    search_->setPlaceholderText(QStringLiteral("Name, email, intake, country..."));
    search_->addAction(staffIcon(StaffIcon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    chip_->setObjectName(QStringLiteral("matchChip"));
    empty_->setObjectName(QStringLiteral("noStudents"));
    loadMore_->setObjectName(QStringLiteral("loadMoreStudents"));

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    searchRow->addWidget(theme::labelledField(QStringLiteral("Search students"), search_));
    searchRow->addWidget(chip_, 0, Qt::AlignBottom);
    searchRow->addStretch(1);
    auto* searchBlock = new QWidget;
    searchBlock->setLayout(searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);

    auto* cards = new QWidget;
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(14);
    cards->setLayout(cardColumn_);
    column->addWidget(sectionCard(QStringLiteral("Student records"), { searchBlock, empty_, cards, loadMore_ }));
    column->addStretch(1);

    // Typing only changes the filter: onQueryChanged re-renders over the existing index without
    // re-reading the store.
    connect(search_, &QLineEdit::textChanged, this, &StaffStudentsTab::onQueryChanged);
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        // Each click widens the window by one page. With 60 matches it goes from 24 to 48 to 72,
        // and the button hides once no matches are left beyond it.
        window_ += kPageSize;
        render();
    });
    refresh();
}

void StaffStudentsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Subscribes on the first show inside a scope, or whenever the tab is not subscribed, then
    // refreshes so the cards match the store at that moment. Without a scope, nothing beyond the
    // base show happens.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

QString StaffStudentsTab::searchText(const StudentRecord& student)
{
    // Because the fields are joined, one query can span neighbours. "india sep" matches a country
    // ending in "India" followed by an intake starting with "Sep". An empty field still adds a
    // separating space.
    return QStringList { student.name, student.email, student.countryOfOrigin, student.intake, student.studyInterest,
        student.assignedCounselor, student.applicationStage }
        .join(QLatin1Char(' '))
        .toLower();
}

bool StaffStudentsTab::matches(const StudentRecord& student, const QString& query)
{
    // The query is used as given; callers must trim and lower-case it first, as onQueryChanged
    // does.
    return query.isEmpty() || searchText(student).contains(query);
}

void StaffStudentsTab::onQueryChanged(const QString& text)
{
    // Lowering the query here matches the lower-cased index text that render() searches. A new
    // query resets the window to one page.
    query_ = text.trimmed().toLower();
    window_ = kPageSize;
    render();
}

void StaffStudentsTab::indexStudents()
{
    // The index holds shared_ptr copies, so its records stay alive while it exists even if the
    // store's list is replaced. Each search text is computed once per re-index.
    index_.clear();
    index_.reserve(store_.students.size());
    for (const auto& student : store_.students)
        index_.emplace_back(student, searchText(*student));
    // QString's operator< compares code units, so "Zara" sorts before "adam" ('Z' is below 'a').
    // stable_sort keeps store order between equal names.
    std::stable_sort(
        index_.begin(), index_.end(), [](const auto& a, const auto& b) { return a.first->name < b.first->name; });
    indexed_ = true;
}

void StaffStudentsTab::refresh()
{
    // Only invalidates the index; the next render() performs the full re-read.
    indexed_ = false;
    render();
}

void StaffStudentsTab::render()
{
    if (!indexed_)
        indexStudents();
    const int windowWidth = int(dialog_sizing::windowSize(this).width());
    // The field's width follows the window minus 72, held to 220..340. A 300-wide window gives
    // 228, a 250 one gives 220, and a 1000 one gives 340.
    search_->setFixedWidth(std::clamp(windowWidth - 72, 220, 340));

    QList<std::shared_ptr<StudentRecord>> matching;
    matching.reserve(qsizetype(index_.size()));
    // An empty query keeps every indexed student, in name order.
    for (const auto& [student, text] : index_) {
        if (query_.isEmpty() || text.contains(query_))
            matching.append(student);
    }

    // The hero counts all students and the store's case totals, not just the current matches.
    const QList<SummaryStat> stats { { QStringLiteral("Students"), QString::number(store_.students.size()) },
        { QStringLiteral("Applications"), QString::number(store_.totalApplicationCaseCount()) },
        { QStringLiteral("Offers live"), QString::number(store_.offerStageApplicationCaseCount()) } };
    hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    const QString chipText = countText(matching.size(), QStringLiteral("student"), QStringLiteral("students"));
    // The chip is relabelled only when its text actually differs.
    if (chip_->label() != chipText)
        chip_->setLabel(chipText);
    empty_->setVisible(matching.isEmpty());

    // The number of cards to show. A window of 48 with 30 matches shows 30, and with 0 matches
    // shows none.
    const int shown = std::min<int>(window_, int(matching.size()));
    // Students still in the window keep their cards, and a student coming back finds the
    // card set aside with its contents as they were.
    std::vector<StudentCaseCard*> placed(std::size_t(std::max(shown, 0)), nullptr);
    // Builds the next cards_: exactly the cards on show this render, keyed by trimmed, lower-cased
    // address.
    std::map<QString, StudentCaseCard*> kept;
    // First pass gives each student in the window its own card. It looks first among the cards on
    // show, then among the spares, matching on the normalised address so a change in case or
    // spacing still finds the card.
    for (int i = 0; i < shown; ++i) {
        const QString key = matching[i]->email.trimmed().toLower();
        if (auto found = cards_.find(key); found != cards_.end()) {
            placed[std::size_t(i)] = found->second;
            kept.emplace(key, found->second);
            // Erasing here leaves in cards_ only the cards of students who left the window.
            cards_.erase(found);
        } else if (auto spare = spare_.find(key); spare != spare_.end()) {
            // The key matched a normalised address; rebind takes the record's exact address.
            spare->second->rebind(matching[i]->email);
            placed[std::size_t(i)] = spare->second;
            kept.emplace(key, spare->second);
            spare_.erase(spare);
        }
    }
    // The cards of students who leave the window take the students who enter it: a card
    // on show is filled again where it stands, which costs far less than hiding it and
    // showing a spare one in its place.
    std::vector<StudentCaseCard*> leaving;
    leaving.reserve(cards_.size());
    for (const auto& [key, card] : cards_)
        leaving.push_back(card);
    // Every card still in cards_ is now in leaving, so clearing drops nothing.
    cards_.clear();
    QList<StudentCaseCard*> order;
    order.reserve(shown);
    // Second pass fills the gaps. It prefers a leaving card that is still in the column, then the
    // spare with the lowest address key, and only then creates a new card.
    for (int i = 0; i < shown; ++i) {
        const StudentRecord& student = *matching[i];
        StudentCaseCard*& card = placed[std::size_t(i)];
        if (!card) {
            if (!leaving.empty()) {
                card = leaving.back();
                leaving.pop_back();
                card->rebind(student.email);
            } else if (!spare_.empty()) {
                // multimap begin() is the smallest address key, so a student with no card of its
                // own takes that spare.
                card = spare_.begin()->second;
                spare_.erase(spare_.begin());
                card->rebind(student.email);
            } else {
                card = newCard(student.email);
            }
            kept.emplace(student.email.trimmed().toLower(), card);
        }
        // Every card on show is refreshed with the current record, whether it was reused, taken
        // from the spares or new.
        card->refresh(student);
        order.append(card);
    }
    {
        // Cards that leave or come back change the column; otherwise it stays as laid out.
        const bool changing = !leaving.empty()
            || std::any_of(order.begin(), order.end(), [](const StudentCaseCard* card) { return card->isHidden(); });
        // A card that is hidden here is either a spare or newly created, so the column's contents
        // change. Only then is a LayoutBatch held on the column's parent, for the rest of this
        // block.
        std::optional<LayoutBatch> batch;
        if (changing)
            batch.emplace(cardColumn_->parentWidget());
        // Leaving cards not handed on are pulled from the column, hidden, and filed under the
        // address they still hold, for that student to reclaim later.
        for (StudentCaseCard* card : leaving) {
            cardColumn_->removeWidget(card);
            card->hide();
            spare_.emplace(card->email().trimmed().toLower(), card);
        }
        cards_ = std::move(kept);
        // The column is rebuilt only when the display order changed. Removing every card and
        // appending them again places them in exactly `order`'s sequence.
        if (order != order_) {
            for (StudentCaseCard* card : order)
                cardColumn_->removeWidget(card);
            for (StudentCaseCard* card : order) {
                cardColumn_->addWidget(card);
                card->show();
            }
            order_ = order;
        }
    }

    // Matches beyond the window. With 30 matches and a window of 24 the button reads "Load more
    // students (6 left)".
    const int left = int(matching.size()) - shown;
    loadMore_->setVisible(left > 0);
    if (left > 0)
        loadMore_->setText(QStringLiteral("Load more students (%1 left)").arg(left));
}

// Every card's signals are wired here. The lambdas capture `this`, and their connections use the
// tab as context, so Qt drops them when the tab is destroyed.
StudentCaseCard* StaffStudentsTab::newCard(const QString& email)
{
    auto* card = new StudentCaseCard(store_, email, isMainAdmin_);
    connect(card, &StudentCaseCard::actionPressed, this, &StaffStudentsTab::onAction);
    // Editing a case is routed as the manageApplications action, so it shares onAction's fresh
    // lookup and opener.
    connect(card, &StudentCaseCard::editCasePressed, this,
        [this](const QString& email) { onAction(QStringLiteral("manageApplications"), email); });
    connect(card, &StudentCaseCard::deleteStudentPressed, this,
        [this](const QString& email) { store_.detach(deleteStudent(email), QStringLiteral("StaffStudentsTab")); });
    connect(card, &StudentCaseCard::deleteCasePressed, this, [this](const QString& email, const QString& id) {
        store_.detach(deleteCase(email, id), QStringLiteral("StaffStudentsTab"));
    });
    return card;
}

QList<StudentCaseCard*> StaffStudentsTab::cards() const
{
    // The order of the last render, which is the column's order.
    return order_;
}

StudentCaseCard* StaffStudentsTab::cardFor(const QString& email) const
{
    // Normalised the same way render() keys cards_, so any casing of the address finds the card.
    const auto found = cards_.find(email.trimmed().toLower());
    return found == cards_.end() ? nullptr : found->second;
}

const StudentRecord* StaffStudentsTab::studentNow(const QString& email)
{
    // Because the notice is shown here, each caller simply returns on null.
    const StudentRecord* student = store_.findStudent(email);
    if (!student)
        showNotice(this, kGone);
    return student;
}

void StaffStudentsTab::onAction(const QString& action, const QString& email)
{
    // The student is looked up again at click time, never taken from the card's last refresh.
    const StudentRecord* student = studentNow(email);
    if (!student)
        return;
    const StudentCaseworkOpeners& openers = StudentCaseworkOpeners::current();
    if (action == QLatin1String("assignTask")) {
        store_.detach(assignTask(email), QStringLiteral("StaffStudentsTab"));
        return;
    }
    if (action == QLatin1String("openChat")) {
        // With no chat page opener, the click does nothing and shows no notice.
        if (!openers.chatPage)
            return;
        // With no signed-in address, an empty sender is passed and the name lookup falls back to
        // "Velmora Staff".
        const QString sender = store_.currentUserEmail.value_or(QString());
        Navigator::of(this).push(openers.chatPage(
            student->email, sender, store_.visibleStaffName(sender, QStringLiteral("Velmora Staff")), true));
        return;
    }
    const StudentCaseworkOpeners::Opener* opener = nullptr;
    if (action == QLatin1String("updateCase"))
        opener = &openers.updateCase;
    else if (action == QLatin1String("uploadDocument"))
        opener = &openers.uploadDocument;
    else if (action == QLatin1String("recommendCourses"))
        opener = &openers.recommendCourses;
    else if (action == QLatin1String("manageApplications"))
        opener = &openers.manageApplications;
    else if (action == QLatin1String("addNote"))
        opener = &openers.addNote;
    else if (action == QLatin1String("logContact"))
        opener = &openers.logContact;
    else if (action == QLatin1String("dataTools"))
        opener = &openers.dataTools;
    // An unrecognised action, or an opener that tests false, does nothing.
    if (opener && *opener)
        (*opener)(this, *student, isMainAdmin_);
}

QCoro::Task<> StaffStudentsTab::assignTask(QString email)
{
    // A vanished student ends the task silently here; the notice was already given by onAction's
    // studentNow.
    const StudentRecord* student = store_.findStudent(email);
    if (!student)
        co_return;
    const QString studentEmail = student->email;
    const QString studentName = student->name;
    const QString createdBy = store_.currentUserEmail.value_or(QString());
    // The editor receives copies made above; the record pointer is not used again after those
    // copies.
    co_await showStaffTaskEditor(this, createdBy, std::nullopt, studentEmail, studentName);
}

QCoro::Task<> StaffStudentsTab::deleteStudent(QString email)
{
    // Lets the code after the dialog detect that the tab was destroyed while it waited.
    QPointer<StaffStudentsTab> self(this);
    const StudentRecord* before = studentNow(email);
    if (!before)
        co_return;
    // Copied before the await, so the message and the final notice can still name the student
    // after deletion.
    const QString name = before->name;
    StudentCaseCard* card = cardFor(email);
    // A QPointer, so the button reads as null if its card is destroyed while the dialog is open.
    QPointer<QPushButton> button = card ? card->button(QStringLiteral("deleteStudent")) : nullptr;
    const QString title = QStringLiteral("Delete student record?");
    const QString message = QStringLiteral("This will remove ") + name
        + QStringLiteral(" from student records, applications, support cases, consultations, notes, chat, and linked "
                         "staff logs. This action cannot be undone.");
    const bool confirmed = co_await confirmRed(this, title, message, QStringLiteral("Delete student"));
    // `self` is tested first, then whether the screen is gone, then the answer.
    if (!self || isScreenGone(self) || !confirmed)
        co_return;
    // The record may have been removed while the dialog was open; studentNow then shows the gone
    // notice.
    if (!studentNow(email))
        co_return;
    ActionGuard guard(this, { button.data() });
    // When guard.run yields false, the success notice is skipped.
    if (!co_await guard.run(removeStudentRecord(store_, email)))
        co_return;
    showNotice(this, name + QStringLiteral(" was deleted from student records."));
}

QCoro::Task<> StaffStudentsTab::deleteCase(QString email, QString caseId)
{
    QPointer<StaffStudentsTab> self(this);
    const StudentRecord* before = studentNow(email);
    if (!before)
        co_return;
    // The case is found by id in the record as it stood before the dialog.
    const auto found = std::find_if(before->applicationCases.begin(), before->applicationCases.end(),
        [&](const StudentApplicationCase& c) { return c.id == caseId; });
    // An unknown case id ends the task with no notice, unlike a missing student.
    if (found == before->applicationCases.end())
        co_return;
    // For example "Oxford · Law": the university and course joined by a middle dot, kept for the
    // message and the notice.
    const QString label = found->universityName + QStringLiteral(" · ") + found->courseName;
    StudentCaseCard* card = cardFor(email);
    QPointer<QPushButton> button = card ? card->caseButton(caseId, QStringLiteral("deleteCase")) : nullptr;
    const QString title = QStringLiteral("Delete application case?");
    const QString message
        = QStringLiteral("Remove ") + label + QStringLiteral(" from ") + before->name + QLatin1Char('?');
    // Uses the standard confirmation rather than confirmRed.
    const bool confirmed = co_await confirmDialog(this, title, message, QStringLiteral("Delete"));
    if (!self || isScreenGone(self) || !confirmed)
        co_return;
    const StudentRecord* student = studentNow(email);
    if (!student)
        co_return;
    ActionGuard guard(this, { button.data() });
    // Deletes using the record's own address from the fresh lookup, not the address the signal
    // carried.
    if (!co_await guard.run(store_.deleteApplicationCaseAndSync(caseId, student->email)))
        co_return;
    showNotice(this, label + QStringLiteral(" was removed."));
}

} // namespace velmora

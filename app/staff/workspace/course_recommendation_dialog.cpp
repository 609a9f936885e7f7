/*
 * Builds and runs the "Recommend courses" dialog: a chooser of published universities, a search
 * field, a scrolling list of tick boxes for the chosen university's courses, a note and a send
 * action. refresh() rebuilds the chooser from the store and re-selects the remembered university
 * id, then renderCourses() rebuilds the course rows only when the listed courses or their shown
 * facts change. Ticks live in selected_, a set of course slugs that outlives searches and row
 * rebuilds; the boxes are always set again from it. The store scope subscription is made on first
 * show, and sending runs as a coroutine that ends the dialog with Sent once the store call
 * succeeds.
 */
#include "app/staff/workspace/course_recommendation_dialog.h"

#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Fields are joined with spaces in this order, so a query can span neighbouring fields: level
// "MSc" followed by duration "1 year" gives "msc 1 year", which the query "msc 1" matches.
QString courseSearchText(const Course& course)
{
    QStringList parts { course.name, course.level, course.duration, course.summary };
    parts.append(course.tags);
    return parts.join(QLatin1Char(' ')).toLower();
}

// The pointers point into store.universities and are used at once by every caller here; the stable
// sort keeps store order between equal names.
QList<const University*> publishedByName(const VelmoraStore& store)
{
    QList<const University*> list;
    for (const University& university : store.universities)
        if (university.isPublished)
            list.append(&university);
    // Plain code-unit order, capitals before lower case, as the catalogue stores names.
    std::stable_sort(
        list.begin(), list.end(), [](const University* a, const University* b) { return a->name < b->name; });
    return list;
}

// Disconnects every slot of the card that is connected to the button's clicked signal, so a click
// runs only the send lambda wired in the constructor and the dialog stays open until the send has
// landed.
QPushButton* addSendAction(DialogCard* card, const QString& label)
{
    QPushButton* button = card->addAction(label, 1, true);
    QObject::disconnect(button, &QPushButton::clicked, card, nullptr);
    return button;
}

// Shared by the button's creation and updateSendButton, which puts it back after "Sending...".
const QString kSendLabel = QStringLiteral("Send recommendations");

} // namespace

StaffCourseRecommendationDialog::StaffCourseRecommendationDialog(
    VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context)
    : DialogCard(QStringLiteral("Recommend courses"))
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    , studentName_(std::move(studentName))
    , university_(new QComboBox(this))
    , courseArea_(new QWidget(this))
    , search_(new QLineEdit(courseArea_))
    , noMatch_(theme::label(QStringLiteral("No matching courses found for this search."), theme::TextRole::BodyMedium))
    , courseScroll_(new QScrollArea(courseArea_))
    , courseColumn_(new QVBoxLayout)
    , note_(new QPlainTextEdit(courseArea_))
{
    setObjectName(QStringLiteral("courseRecommendationDialog"));
    const double maxWidth = 620;
    // The same 48 is passed to both width helpers, so the fields set to fullWidth match the card's
    // content width.
    setContentWidth(int(responsiveDialogWidth(context, maxWidth)) - 48);
    const int fullWidth = int(responsiveDialogFullWidth(context, maxWidth, 48));

    QLabel* intro = theme::label(
        QStringLiteral("Pick a university and a few courses to recommend to ") + studentName_ + QLatin1Char('.'),
        theme::TextRole::BodyMedium, this);
    intro->setFixedWidth(fullWidth);
    body()->addWidget(intro);

    university_->setObjectName(QStringLiteral("universityChoice"));
    university_->setFixedWidth(fullWidth);
    body()->addWidget(theme::labelledField(QStringLiteral("University"), university_, this));
    // activated is emitted only for a choice made by the user, so the index changes refresh()
    // makes do not clear the ticks or the search.
    connect(university_, &QComboBox::activated, this, &StaffCourseRecommendationDialog::chooseUniversity);

    auto* area = new QVBoxLayout(courseArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(12);
    search_->setObjectName(QStringLiteral("courseSearch"));
    search_->setFixedWidth(fullWidth);
    search_->addAction(staffIcon(StaffIcon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    area->addWidget(theme::labelledField(QStringLiteral("Search courses"), search_, courseArea_));
    // Re-renders on each keystroke; ticks survive because selected_ is keyed by slug, not by row.
    connect(search_, &QLineEdit::textChanged, this, [this] { renderCourses(); });

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("courseList"));
    courseColumn_->setContentsMargins(0, 4, 0, 4);
    courseColumn_->setSpacing(0);
    list->setLayout(courseColumn_);
    noMatch_->setObjectName(QStringLiteral("noMatchingCourses"));
    noMatch_->setContentsMargins(16, 12, 16, 12);
    courseColumn_->addWidget(noMatch_);
    courseScroll_->setObjectName(QStringLiteral("courseScroll"));
    courseScroll_->setWidget(list);
    courseScroll_->setWidgetResizable(true);
    courseScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    courseScroll_->setFixedWidth(fullWidth);
    courseScroll_->setStyleSheet(
        QStringLiteral("QScrollArea#courseScroll { border: 1px solid #EBE4D5; border-radius: 12px; }"));
    area->addWidget(courseScroll_);

    note_->setObjectName(QStringLiteral("recommendationNote"));
    note_->setTabChangesFocus(true);
    note_->setFixedWidth(fullWidth);
    showLines(note_, 2, 4);
    area->addWidget(theme::labelledField(QStringLiteral("Staff note for student (optional)"), note_, courseArea_));
    body()->addWidget(courseArea_);

    cancel_ = addAction(QStringLiteral("Cancel"), Cancel);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    send_ = addSendAction(this, kSendLabel);
    send_->setObjectName(QStringLiteral("sendButton"));
    // The send coroutine is handed to store_.detach with a label and the text used if it fails.
    connect(send_, &QPushButton::clicked, this, [this] {
        store_.detach(sendRecommendations(), QStringLiteral("StaffCourseRecommendationDialog"),
            QStringLiteral("Sending recommendations failed"));
    });
    setInitialFocus(university_);
    // selectedId_ is still empty here, so the course area starts hidden until a university is
    // chosen.
    refresh();
}

void StaffCourseRecommendationDialog::showEvent(QShowEvent* event)
{
    DialogCard::showEvent(event);
    // Subscribes only on the first show that finds a scope; that refresh picks up store changes
    // made since construction.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

// Stops at kListed matches: with 35 courses and an empty query, the first 20 in stored order are
// listed.
QList<Course> StaffCourseRecommendationDialog::listedCourses(const University& university, const QString& query)
{
    QList<Course> listed;
    for (const Course& course : university.courses) {
        if (!query.isEmpty() && !courseSearchText(course).contains(query))
            continue;
        listed.append(course);
        if (listed.size() == kListed)
            break;
    }
    return listed;
}

const University* StaffCourseRecommendationDialog::selectedUniversity() const
{
    // An unpublished or removed university yields null while selectedId_ keeps its value, so it
    // comes back if the university is published again.
    if (selectedId_.isEmpty())
        return nullptr;
    for (const University* university : publishedByName(store_))
        if (university->id == selectedId_)
            return university;
    return nullptr;
}

void StaffCourseRecommendationDialog::refresh()
{
    const QList<const University*> published = publishedByName(store_);
    QStringList shown;
    for (const University* university : published)
        shown.append(university->id + QLatin1Char('\n') + university->name);
    // The id-and-name list is compared so the chooser is refilled, with its signals blocked, only
    // when a university is added, removed, renamed or moved.
    if (shown != shownUniversities_) {
        const QSignalBlocker block(university_);
        university_->clear();
        for (const University* university : published)
            university_->addItem(makeIcon(Icon::School, theme::color(theme::kSeed)), university->name, university->id);
        shownUniversities_ = shown;
    }
    const University* selected = selectedUniversity();
    // -1 leaves the chooser with no current item when nothing is chosen or the choice is no longer
    // published.
    const int index = selected ? university_->findData(selected->id) : -1;
    if (university_->currentIndex() != index) {
        const QSignalBlocker block(university_);
        university_->setCurrentIndex(index);
    }
    renderCourses();
}

void StaffCourseRecommendationDialog::chooseUniversity(int index)
{
    const QString id = university_->itemData(index).toString();
    selectedId_ = id;
    // A new university drops all ticks; the search is cleared with its signals blocked so
    // renderCourses runs once, below, not twice.
    selected_.clear();
    {
        const QSignalBlocker block(search_);
        search_->clear();
    }
    renderCourses();
}

void StaffCourseRecommendationDialog::renderCourses()
{
    const University* university = selectedUniversity();
    courseArea_->setVisible(university != nullptr);
    const QList<Course> listed
        = university ? listedCourses(*university, search_->text().trimmed().toLower()) : QList<Course>();
    QStringList shown;
    for (const Course& course : listed)
        shown.append(course.slug() + QLatin1Char('\n') + course.name + QLatin1Char('\n') + course.level.trimmed()
            + QLatin1Char('\n') + course.duration.trimmed());
    // When slug, name, level and duration of every listed course are unchanged, the existing rows
    // are kept. Otherwise everything after item 0, the noMatch_ label, is deleted: dividers, rows
    // and the trailing stretch, which has no widget.
    if (shown != shownCourses_) {
        while (courseColumn_->count() > 1) {
            QLayoutItem* item = courseColumn_->takeAt(1);
            delete item->widget();
            delete item;
        }
        boxes_.clear();
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const Course& course = listed[i];
            // Dividers go between rows only, never above the first.
            if (i > 0) {
                auto* divider = new QFrame;
                divider->setFrameShape(QFrame::HLine);
                divider->setStyleSheet(QStringLiteral("color: #EBE4D5; margin-left: 16px; margin-right: 16px;"));
                courseColumn_->addWidget(divider);
                divider->show();
            }
            auto* row = new QWidget;
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(16, 8, 16, 8);
            column->setSpacing(2);
            auto* box = new QCheckBox(course.name);
            box->setObjectName(QStringLiteral("course"));
            // The slug property ties each box back to selected_ and to same-slug boxes.
            box->setProperty("slug", course.slug());
            QFont bold = box->font();
            bold.setBold(true);
            box->setFont(bold);
            column->addWidget(box);
            QStringList facts;
            if (!course.level.trimmed().isEmpty())
                facts.append(course.level.trimmed());
            if (!course.duration.trimmed().isEmpty())
                facts.append(course.duration.trimmed());
            if (!facts.isEmpty()) {
                QLabel* detail = theme::label(facts.join(QStringLiteral(" · ")), theme::TextRole::BodySmall);
                detail->setContentsMargins(28, 0, 0, 0);
                column->addWidget(detail);
            }
            const QString slug = course.slug();
            connect(box, &QCheckBox::toggled, this, [this, slug](bool ticked) {
                if (ticked)
                    selected_.insert(slug);
                else
                    selected_.erase(slug);
                // Two courses whose names give the same slug are ticked together.
                for (QCheckBox* other : boxes_) {
                    // The mirrored box is set with its signals blocked, so this lambda does not
                    // run again for it; selected_ has already been updated.
                    if (other->property("slug").toString() == slug && other->isChecked() != ticked) {
                        const QSignalBlocker block(other);
                        other->setChecked(ticked);
                    }
                }
                updateSendButton();
            });
            courseColumn_->addWidget(row);
            // Shown at once rather than on the next turn, so that the list is whole as soon
            // as the store's values are in.
            row->show();
            boxes_.append(box);
        }
        // The stretch keeps the rows at the top when the list is shorter than the scroll area.
        courseColumn_->addStretch(1);
        shownCourses_ = shown;
    }
    // Ticks are re-applied from selected_ whether or not the rows were rebuilt, with signals
    // blocked so the set is not rewritten.
    for (QCheckBox* box : boxes_) {
        const bool ticked = selected_.count(box->property("slug").toString()) > 0;
        if (box->isChecked() != ticked) {
            const QSignalBlocker block(box);
            box->setChecked(ticked);
        }
    }
    noMatch_->setVisible(listed.isEmpty());
    // The box grows with its rows up to its limit, then scrolls.
    courseScroll_->widget()->adjustSize();
    // The 2 covers the 1 px border on top and bottom; a content height of 150 gives 152, and one
    // of 400 is capped at 280 and scrolls.
    courseScroll_->setFixedHeight(std::min(280, courseScroll_->widget()->sizeHint().height() + 2));
    updateSendButton();
}

void StaffCourseRecommendationDialog::updateSendButton()
{
    send_->setText(sending_ ? QStringLiteral("Sending...") : kSendLabel);
    // Send needs no send in flight, a published university selected and at least one ticked slug.
    send_->setEnabled(!sending_ && selectedUniversity() && !selected_.empty());
    cancel_->setEnabled(!sending_);
}

QCoro::Task<> StaffCourseRecommendationDialog::sendRecommendations()
{
    const University* selected = selectedUniversity();
    // Returns at once on a second click while sending, or when the selection has gone.
    if (sending_ || !selected || selected_.empty())
        co_return;
    // The university is copied so the call below does not depend on a pointer into the store
    // across the wait.
    const University university = *selected;
    QList<Course> courses;
    // Takes courses from the whole university, not just the listed rows, so ticks hidden by the
    // current search are still sent, and every course sharing a ticked slug goes with them.
    for (const Course& course : university.courses)
        if (selected_.count(course.slug()))
            courses.append(course);
    const QString note = note_->toPlainText();
    const qsizetype count = courses.size();
    // Built before the wait; three courses give "Recommended 3 course(s) for " plus the student's
    // name and a full stop.
    const QString done = QStringLiteral("Recommended ") + QString::number(count) + QStringLiteral(" course(s) for ")
        + studentName_ + QLatin1Char('.');

    ActionGuard guard(this, { send_, cancel_ });
    sending_ = true;
    updateSendButton();
    const bool sent = co_await guard.run(
        store_.addStaffCourseRecommendationsAndSync(std::move(courses), note, studentEmail_, university));
    // When the guard reports the screen gone, the coroutine returns without touching any member.
    if (guard.screenGone())
        co_return;
    sending_ = false;
    // On failure the buttons come back, and the note and ticks stay for a retry.
    if (!sent) {
        updateSendButton();
        co_return;
    }
    showNotice(this, done);
    // Sent is the answer openCourseRecommendationDialog compares against.
    finish(Sent);
}

QCoro::Task<bool> openCourseRecommendationDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName)
{
    auto* dialog = new StaffCourseRecommendationDialog(store, std::move(studentEmail), std::move(studentName), from);
    // True only for Sent; Cancel or any other close gives false.
    co_return co_await openDialog(from, dialog) == StaffCourseRecommendationDialog::Sent;
}

} // namespace velmora

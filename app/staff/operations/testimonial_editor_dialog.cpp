/*
 * Builds and runs the success-story editor. The constructor fills each field from the optional
 * existing entry, or leaves it blank for a new story, sizes the fields to the window of the
 * `sizing` widget and lays them out in a flow layout. It then wires Save to a detached `save()`
 * coroutine. `save()` checks the required text, assembles a complete `TestimonialEntry` and
 * upserts it through the store while an ActionGuard holds the Save button. Only a successful
 * upsert closes the dialog with `Saved`. `showTestimonialEditor` finds the store through the
 * widget's VelmoraScope, opens the dialog and reports whether it ended in `Saved`.
 */
#include "app/staff/operations/testimonial_editor_dialog.h"

#include "app/records/record_ids.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/editor_fields.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace velmora {

namespace {

// Nominal content width from which every `dialog_sizing` call below derives its sizes, together
// with the window size.
constexpr double kStoryEditorWidth = 640;

} // namespace

TestimonialEditorDialog::TestimonialEditorDialog(
    VelmoraStore& store, std::optional<TestimonialEntry> story, const QWidget* sizing)
    : DialogCard(story ? QStringLiteral("Manage success story") : QStringLiteral("Add success story"))
    , store_(store)
    , entry_(std::move(story))
    , student_(new QLineEdit(entry_ ? entry_->studentLabel : QString()))
    , outcome_(new QLineEdit(entry_ ? entry_->outcomeTitle : QString()))
    , university_(new QLineEdit(entry_ ? entry_->universityName : QString()))
    , course_(new QLineEdit(entry_ ? entry_->courseName : QString()))
    , country_(new QLineEdit(entry_ ? entry_->country : QString()))
    , intake_(new QLineEdit(entry_ ? entry_->intake : QString()))
    , story_(new QTextEdit)
    , featured_(new QCheckBox(QStringLiteral("Featured")))
    , published_(new QCheckBox(QStringLiteral("Published")))
{
    setObjectName(QStringLiteral("testimonialEditor"));
    const QSizeF window = dialog_sizing::windowSize(sizing);
    setContentWidth(int(dialog_sizing::width(window, kStoryEditorWidth)));
    const int field = int(dialog_sizing::fieldWidth(window, kStoryEditorWidth, 300, 220));
    const int full = int(dialog_sizing::fullWidth(window, kStoryEditorWidth, 28));

    story_->setPlainText(entry_ ? entry_->story : QString());
    featured_->setChecked(entry_ ? entry_->featured : false);
    // A new story starts published and not featured; an edited story keeps its stored flags.
    published_->setChecked(entry_ ? entry_->isPublished : true);
    student_->setObjectName(QStringLiteral("storyStudent"));
    outcome_->setObjectName(QStringLiteral("storyOutcome"));
    story_->setObjectName(QStringLiteral("storyText"));
    featured_->setObjectName(QStringLiteral("storyFeatured"));
    published_->setObjectName(QStringLiteral("storyPublished"));
    featured_->setFixedWidth(field);
    published_->setFixedWidth(field);

    auto* content = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(editor_fields::textField(
        student_, QStringLiteral("Student label"), field, QStringLiteral("Example: A. Verandi")));
    flow->addWidget(editor_fields::textField(outcome_, QStringLiteral("Outcome title"), field));
    flow->addWidget(editor_fields::textField(university_, QStringLiteral("University"), field));
    flow->addWidget(editor_fields::textField(course_, QStringLiteral("Course"), field));
    flow->addWidget(editor_fields::textField(country_, QStringLiteral("Country"), field));
    flow->addWidget(editor_fields::textField(intake_, QStringLiteral("Intake"), field));
    // The story field spans the full width, while each single-line field gets the narrower `field`
    // width.
    flow->addWidget(editor_fields::multiLineField(story_, QStringLiteral("Story"), 5, full,
        QStringLiteral("Write the testimonial in Velmora wording without copying third-party content.")));
    flow->addWidget(featured_);
    flow->addWidget(published_);
    body()->addWidget(content);

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // `save_` must exist before the connect below and before `save()` hands it to the ActionGuard.
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(student_);
    // Detaching lets the coroutine outlive the click handler. Every click starts its own `save()`.
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(save(), QStringLiteral("TestimonialEditorDialog")); });
}

QCoro::Task<> TestimonialEditorDialog::save()
{
    const QString outcome = outcome_->text().trimmed();
    const QString text = story_->toPlainText().trimmed();
    // Missing required text makes Save a silent no-op; the dialog stays open.
    if (outcome.isEmpty() || text.isEmpty())
        co_return;
    // The new id is made on the first attempt and kept in `newId_`. A retry after a failed upsert
    // therefore writes to the same record instead of creating a second one.
    if (!entry_ && newId_.isEmpty())
        newId_ = QStringLiteral("testimonial-") + QString::number(records::uniqueTimeMillis());
    TestimonialEntry story;
    story.id = entry_ ? entry_->id : newId_;
    const QString label = student_->text().trimmed();
    // A blank student label is stored as "Velmora Student".
    story.studentLabel = label.isEmpty() ? QStringLiteral("Velmora Student") : label;
    story.outcomeTitle = outcome;
    story.story = text;
    story.universityName = university_->text().trimmed();
    story.courseName = course_->text().trimmed();
    story.country = country_->text().trimmed();
    story.intake = intake_->text().trimmed();
    // An edit keeps the original creation time. A new story is stamped at the moment of each save
    // attempt, so a retry stamps it again.
    story.createdAt = entry_ ? entry_->createdAt : Clock::current().now();
    story.featured = featured_->isChecked();
    story.isPublished = published_->isChecked();
    // The guard holds `save_` while the upsert runs, which blocks duplicate submits.
    ActionGuard guard(this, { save_ });
    // A failed or abandoned upsert leaves the dialog open with everything the user typed.
    if (!co_await guard.run(store_.upsertTestimonialAndSync(std::move(story))))
        co_return;
    finish(Saved);
}

QCoro::Task<bool> showTestimonialEditor(QWidget* from, std::optional<TestimonialEntry> story)
{
    // The store is reached only through a VelmoraScope above `from`. Without one, the editor
    // cannot be built at all, hence the throw.
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the story editor needs the store above the widget that opens it");
    auto* dialog = new TestimonialEditorDialog(scope->store(), std::move(story), from);
    const int answer = co_await openDialog(from, dialog);
    // Cancel, or any answer other than `Saved`, yields false.
    co_return answer == TestimonialEditorDialog::Saved;
}

} // namespace velmora

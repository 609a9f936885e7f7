/*
 * Shared machinery and three catalogue editors that collect text fields and write only what
 * changed. A subclass constructor calls addField for each field, optionally addImageRow, and then
 * finishFields, which aligns widths and installs Cancel and Save. Each field is kept with its
 * initial text, and labels act as keys: requiredLabels, hasEdits and write look fields up by the
 * exact string given to addField. Save checks the required labels, closes without writing when an
 * existing record is unchanged, and otherwise runs the subclass write under an ActionGuard,
 * closing with Saved on success. Each write starts from the record currently in the store and
 * overwrites only the edited fields.
 */
#include "app/staff/operations/catalogue_editors.h"

#include "app/records/import_rows.h"
#include "app/records/text_format.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/admin_field.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

// Between the fields, across and down.
constexpr int kFieldGap = 12;
// What a field leaves of the window's width, as AdminField::widthFor has it.
constexpr int kWindowMargin = 96;

// Shown when a required field is empty or only whitespace; the course editor has its own wording.
const QString kRequiredMissing = QStringLiteral("Please complete all required fields.");
const QString kCourseRequiredMissing = QStringLiteral("Please complete all required course fields.");

// Trims every item and drops those left empty, so [" a ", " ", "b"] gives ["a", "b"].
QStringList trimmedItems(const QStringList& items)
{
    QStringList kept;
    for (const QString& item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

// "IELTS, , Visa letter," splits to ["IELTS", "Visa letter"]; stray and trailing commas leave
// nothing behind.
QStringList splitAtCommas(const QString& text)
{
    return trimmedItems(text.split(u','));
}

// Documents go through splitDelimitedValues instead of a plain comma split, then through the same
// trimming and blank removal.
QStringList splitDocuments(const QString& text)
{
    return trimmedItems(splitDelimitedValues(text));
}

// Linear search by id. The pointer refers into store.universities, so callers copy from it at
// once. Null when the id is no longer stored.
const University* storedUniversity(const VelmoraStore& store, const QString& id)
{
    for (const University& university : store.universities)
        if (university.id == id)
            return &university;
    return nullptr;
}

} // namespace

// isNew decides how edits are judged and whether write creates a record; windowWidth sizes each
// AdminField and bounds alignWideFields.
CatalogueEditor::CatalogueEditor(
    const QString& title, int contentWidth, int windowWidth, VelmoraStore& store, bool isNew)
    : DialogCard(title)
    , store_(store)
    , isNew_(isNew)
    , windowWidth_(windowWidth)
    , flow_(new QWidget)
{
    setContentWidth(contentWidth);
    // The fields take the room they need; the card's body scrolls when the window is short.
    new FlowLayout(kFieldGap, kFieldGap, flow_);
    body()->addWidget(flow_);
}

// Fields enter the flow in call order. The initial text is kept beside the field for edited() to
// compare against, and the first field added gets the initial focus.
AdminField* CatalogueEditor::addField(const QString& label, int lines, int requestedWidth, const QString& initial)
{
    auto* field = new AdminField(label, lines, requestedWidth, windowWidth_);
    field->setText(initial);
    flow_->layout()->addWidget(field);
    fields_.emplace_back(field, initial);
    if (fields_.size() == 1)
        setInitialFocus(field->editor());
    return field;
}

void CatalogueEditor::addImageRow(const QString& imageUrl, bool published, const QString& folder)
{
    // The url and published flag are stored both as current and as initial values, so
    // imageOrPublishEdited can tell an upload or a toggled switch from the loaded state.
    imageUrl_ = imageUrl;
    initialImageUrl_ = imageUrl;
    initialPublished_ = published;
    folder_ = folder;

    published_ = new QCheckBox(QStringLiteral("Published"));
    published_->setChecked(published);
    body()->addWidget(published_);

    auto* row = new QHBoxLayout;
    upload_ = theme::outlinedButton(QStringLiteral("Upload Image"));
    imageReady_ = theme::label(QStringLiteral("Image ready"), theme::TextRole::BodyMedium);
    // The ready label shows only when an image address is already set; pickImage shows it after an
    // upload.
    imageReady_->setVisible(!imageUrl_.isEmpty());
    row->addWidget(upload_);
    row->addWidget(imageReady_);
    row->addStretch(1);
    body()->addLayout(row);
    // The upload runs detached, so the click handler returns while the picker and upload are
    // awaited.
    connect(upload_, &QPushButton::clicked, this,
        [this] { store_.detach(pickImage(), QStringLiteral("catalogue-editor"), QStringLiteral("Upload Image")); });
}

void CatalogueEditor::finishFields()
{
    // Must come after the last addField, because alignWideFields measures every recorded field.
    alignWideFields();
    addAction(QStringLiteral("Cancel"), Cancelled);
    save_ = addAction(QStringLiteral("Save"), Saved, true);
    // Save answers only after the required fields pass and the write succeeded.
    disconnect(save_, &QPushButton::clicked, this, nullptr);
    // The disconnect above drops every connection from clicked to slots on this, so requestSave is
    // the handler on this that remains.
    connect(save_, &QPushButton::clicked, this, &CatalogueEditor::requestSave);
}

void CatalogueEditor::alignWideFields()
{
    // The short fields stand two a row; a longer field below them spans both columns
    // exactly, so that every right edge lines up, as long as the two columns fit.
    int column = QWIDGETSIZE_MAX;
    // Fixed widths make minimumWidth the field's actual width; the narrowest field defines a
    // column. With no fields the span stays huge and the check below returns.
    for (const auto& [field, initial] : fields_)
        column = std::min(column, field->minimumWidth());
    // Short fields of 290 give 2 * 290 + 12 = 592; in 640 of content width with a 1000 pixel
    // window the 600 fields become 592. In a 500 pixel window 592 exceeds 404 and nothing changes.
    const int span = 2 * column + kFieldGap;
    if (span > contentWidth() || span > windowWidth_ - kWindowMargin)
        return;
    // Only fields wider than a column are set to the span; short fields keep their width.
    for (const auto& [field, initial] : fields_)
        if (field->minimumWidth() > column)
            field->setFixedWidth(span);
}

// Returns the first field with this exact label, or null when no addField used it.
AdminField* CatalogueEditor::field(const QString& label) const
{
    for (const auto& [field, initial] : fields_)
        if (field->label() == label)
            return field;
    return nullptr;
}

// isHidden reflects the flag set by setVisible even while the dialog is not on screen; without an
// image row the answer is false.
bool CatalogueEditor::imageReadyShown() const
{
    return imageReady_ && !imageReady_->isHidden();
}

// For a new record every recorded field counts as edited, so write applies them all, empty ones
// included. A field not recorded here, null included, is never edited.
bool CatalogueEditor::edited(const AdminField* field) const
{
    for (const auto& [candidate, initial] : fields_)
        if (candidate == field)
            return isNew_ || candidate->text() != initial;
    return false;
}

// Editors without an image row, such as the course editor, answer false.
bool CatalogueEditor::imageOrPublishEdited() const
{
    if (!published_)
        return false;
    return imageUrl_ != initialImageUrl_ || published_->isChecked() != initialPublished_;
}

// An unknown label yields an empty string, which requiredFilled treats as missing.
QString CatalogueEditor::trimmedText(const QString& label) const
{
    const AdminField* f = field(label);
    return f ? f->text().trimmed() : QString();
}

// Whitespace-only text counts as empty; stops at the first missing label.
bool CatalogueEditor::requiredFilled(const QStringList& labels) const
{
    for (const QString& label : labels)
        if (trimmedText(label).isEmpty())
            return false;
    return true;
}

void CatalogueEditor::requestSave()
{
    store_.detach(save(), QStringLiteral("catalogue-editor"), QStringLiteral("Save"));
}

QCoro::Task<> CatalogueEditor::save()
{
    if (!requiredFilled(requiredLabels())) {
        showNotice(this, missingFieldsNotice());
        co_return;
    }
    // An existing record with nothing changed closes as Saved without touching the store; a new
    // record always writes.
    if (!isNew_ && !hasEdits()) {
        finish(Saved);
        co_return;
    }
    // save_ is held disabled while the write runs; a failed run returns and leaves the editor open
    // for another try.
    ActionGuard guard(this, { save_ });
    if (!co_await guard.run(write()))
        co_return;
    finish(Saved);
}

QCoro::Task<> CatalogueEditor::pickImage()
{
    // The dialog can close while the picker or upload is awaited; self then turns null, and each
    // resume checks it before touching members.
    QPointer<CatalogueEditor> self(this);
    ActionGuard guard(this, { upload_ });
    ServiceRegistry* services = nullptr;
    if (VelmoraScope* scope = VelmoraScope::find(this))
        services = &scope->services();
    // Without a scope, a registry or a FilePicker service, the button does nothing.
    FilePicker* picker = services ? services->find<FilePicker>() : nullptr;
    if (!picker)
        co_return;
    // The outer optional comes from guard.run and the inner one from pickOne; an empty one at
    // either level ends the upload here.
    const std::optional<std::optional<PickedFile>> picked = co_await guard.run(picker->pickOne());
    if (!self || !picked || !*picked)
        co_return;
    const PickedFile& file = **picked;
    // The image goes to the folder given to addImageRow, universities or accommodations.
    const std::optional<QString> address = co_await guard.run(store_.uploadAdminImage(file.bytes, file.name, folder_));
    if (!self || !address)
        co_return;
    // Changing imageUrl_ makes imageOrPublishEdited true, so Save on an otherwise unchanged record
    // still writes.
    imageUrl_ = *address;
    imageReady_->setVisible(!imageUrl_.isEmpty());
}

// ---- University ------------------------------------------------------------------------

UniversityEditorDialog::UniversityEditorDialog(
    VelmoraStore& store, int windowWidth, std::optional<University> university)
    : CatalogueEditor(university ? QStringLiteral("Edit University") : QStringLiteral("Add University"),
        int(dialog_sizing::width(QSizeF(windowWidth, 800), 640)), windowWidth, store, !university)
    , original_(std::move(university))
{
    // Content width comes from dialog_sizing::width using the window width, a fixed height of 800
    // and 640; the course editor asks for 620.
    setObjectName(QStringLiteral("universityEditor"));
    // A new university starts with UK, England and United Kingdom filled in; since isNew_ counts
    // every field as edited, these defaults are written like typed text.
    const University start = original_.value_or([] {
        University fresh;
        fresh.country = QStringLiteral("UK");
        fresh.destination = QStringLiteral("England");
        fresh.countryGroup = QStringLiteral("United Kingdom");
        return fresh;
    }());
    // Requested widths of 290 put the short fields two a row; the 600 fields are the wide ones
    // that alignWideFields sets to the span.
    addField(QStringLiteral("University name"), 1, 290, start.name);
    addField(QStringLiteral("City"), 1, 290, start.city);
    addField(QStringLiteral("Country"), 1, 290, start.country);
    addField(QStringLiteral("Destination"), 1, 290, start.destination);
    addField(QStringLiteral("Country group"), 1, 290, start.countryGroup);
    addField(QStringLiteral("Description"), 4, 600, start.description);
    addField(QStringLiteral("Accommodation summary"), 1, 600, start.accommodation);
    addField(QStringLiteral("Jobs summary"), 1, 600, start.jobs);
    addField(QStringLiteral("Visa support summary"), 1, 600, start.visaSupport);
    // A new university starts published.
    addImageRow(start.imageUrl, original_ ? start.isPublished : true, QStringLiteral("universities"));
    finishFields();
}

// Must match the addField labels exactly; a label with no field always reads as missing.
QStringList UniversityEditorDialog::requiredLabels() const
{
    return { QStringLiteral("University name"), QStringLiteral("City"), QStringLiteral("Country"),
        QStringLiteral("Destination"), QStringLiteral("Country group"), QStringLiteral("Description") };
}

QString UniversityEditorDialog::missingFieldsNotice() const
{
    return kRequiredMissing;
}

// Any edited text field, or a changed image or published switch, counts as an edit.
bool UniversityEditorDialog::hasEdits() const
{
    for (const QString& label : { QStringLiteral("University name"), QStringLiteral("City"), QStringLiteral("Country"),
             QStringLiteral("Destination"), QStringLiteral("Country group"), QStringLiteral("Description"),
             QStringLiteral("Accommodation summary"), QStringLiteral("Jobs summary"),
             QStringLiteral("Visa support summary") })
        if (edited(field(label)))
            return true;
    return imageOrPublishEdited();
}

QCoro::Task<> UniversityEditorDialog::write()
{
    // Edits land on the record as stored now, so courses imported while the editor was
    // open stay.
    University university;
    if (original_) {
        const University* stored = storedUniversity(store_, original_->id);
        // Falls back to the opening copy when the id is no longer stored.
        university = stored ? *stored : *original_;
    } else {
        // A new university's id is slugify of the raw, untrimmed name text.
        university.id = slugify(field(QStringLiteral("University name"))->text());
    }
    // Copies the trimmed text only when the field was edited, so untouched fields keep the stored
    // value.
    const auto apply = [this](const QString& label, QString& target) {
        if (edited(field(label)))
            target = trimmedText(label);
    };
    apply(QStringLiteral("University name"), university.name);
    apply(QStringLiteral("City"), university.city);
    apply(QStringLiteral("Country"), university.country);
    apply(QStringLiteral("Destination"), university.destination);
    apply(QStringLiteral("Country group"), university.countryGroup);
    apply(QStringLiteral("Description"), university.description);
    apply(QStringLiteral("Accommodation summary"), university.accommodation);
    apply(QStringLiteral("Jobs summary"), university.jobs);
    apply(QStringLiteral("Visa support summary"), university.visaSupport);
    // Image and published state are written for a new record, and otherwise only when one of them
    // changed.
    if (isNew_ || imageOrPublishEdited()) {
        university.imageUrl = imageUrl();
        university.isPublished = publishedSwitch()->isChecked();
    }
    co_await store_.upsertUniversity(std::move(university), isNew_);
}

// ---- Course ----------------------------------------------------------------------------

CourseEditorDialog::CourseEditorDialog(
    VelmoraStore& store, int windowWidth, University university, std::optional<Course> course)
    : CatalogueEditor(course ? QStringLiteral("Edit Course") : QStringLiteral("Add Course"),
        int(dialog_sizing::width(QSizeF(windowWidth, 800), 620)), windowWidth, store, !course)
    , university_(std::move(university))
    , original_(std::move(course))
{
    setObjectName(QStringLiteral("courseEditor"));
    // A new course defaults its level to Undergraduate; university_ is a copy taken when the
    // editor opened, used here for its id.
    Course start;
    if (original_)
        start = *original_;
    else
        start.level = QStringLiteral("Undergraduate");
    addField(QStringLiteral("Course name"), 1, 290, start.name);
    addField(QStringLiteral("Level"), 1, 290, start.level);
    addField(QStringLiteral("Duration"), 1, 290, start.duration);
    addField(QStringLiteral("Fee"), 1, 290, start.fee);
    addField(QStringLiteral("Intake"), 1, 290, start.intake);
    addField(QStringLiteral("Campus"), 1, 290, start.campus);
    addField(QStringLiteral("Summary"), 4, 580, start.summary);
    addField(QStringLiteral("Course source link"), 1, 580, start.sourceUrl);
    addField(QStringLiteral("Academic requirements"), 3, 580, start.academicRequirements);
    addField(QStringLiteral("English requirements"), 3, 580, start.englishRequirements);
    // Lists are shown joined with ", " and split back only when edited, so an untouched list keeps
    // its stored items exactly.
    addField(QStringLiteral("Documents required (comma separated)"), 1, 580,
        start.documentsRequired.join(QStringLiteral(", ")));
    addField(QStringLiteral("Tags (comma separated)"), 1, 580, start.tags.join(QStringLiteral(", ")));
    finishFields();
}

QStringList CourseEditorDialog::requiredLabels() const
{
    return { QStringLiteral("Course name"), QStringLiteral("Level"), QStringLiteral("Duration"), QStringLiteral("Fee"),
        QStringLiteral("Summary"), QStringLiteral("Academic requirements"), QStringLiteral("English requirements") };
}

QString CourseEditorDialog::missingFieldsNotice() const
{
    return kCourseRequiredMissing;
}

// Courses have no image row, so only the twelve text fields count.
bool CourseEditorDialog::hasEdits() const
{
    for (const QString& label : { QStringLiteral("Course name"), QStringLiteral("Level"), QStringLiteral("Duration"),
             QStringLiteral("Fee"), QStringLiteral("Intake"), QStringLiteral("Campus"), QStringLiteral("Summary"),
             QStringLiteral("Course source link"), QStringLiteral("Academic requirements"),
             QStringLiteral("English requirements"), QStringLiteral("Documents required (comma separated)"),
             QStringLiteral("Tags (comma separated)") })
        if (edited(field(label)))
            return true;
    return false;
}

QCoro::Task<> CourseEditorDialog::write()
{
    Course course;
    QString previousSlug;
    if (original_) {
        // Taken before any edit, so the store is told which course this was even when the name
        // changes.
        previousSlug = original_->slug();
        course = *original_;
        // Replaced by the stored course with that slug when one exists, keeping changes made since
        // the editor opened; with duplicates the last match wins.
        if (const University* stored = storedUniversity(store_, university_.id))
            for (const Course& candidate : stored->courses)
                if (candidate.slug() == previousSlug)
                    course = candidate;
    }
    const auto apply = [this](const QString& label, QString& target) {
        if (edited(field(label)))
            target = trimmedText(label);
    };
    apply(QStringLiteral("Course name"), course.name);
    apply(QStringLiteral("Level"), course.level);
    apply(QStringLiteral("Duration"), course.duration);
    apply(QStringLiteral("Fee"), course.fee);
    apply(QStringLiteral("Intake"), course.intake);
    apply(QStringLiteral("Campus"), course.campus);
    apply(QStringLiteral("Summary"), course.summary);
    apply(QStringLiteral("Course source link"), course.sourceUrl);
    apply(QStringLiteral("Academic requirements"), course.academicRequirements);
    apply(QStringLiteral("English requirements"), course.englishRequirements);
    const AdminField* documents = field(QStringLiteral("Documents required (comma separated)"));
    // Documents are split with splitDocuments; tags below split at plain commas, so "london, stem"
    // gives ["london", "stem"].
    if (edited(documents))
        course.documentsRequired = splitDocuments(documents->text());
    const AdminField* tags = field(QStringLiteral("Tags (comma separated)"));
    if (edited(tags))
        course.tags = splitAtCommas(tags->text());
    // previousSlug stays empty for a new course.
    co_await store_.upsertCourse(std::move(course), university_.id, isNew_, previousSlug);
}

// ---- Accommodation ---------------------------------------------------------------------

AccommodationEditorDialog::AccommodationEditorDialog(
    VelmoraStore& store, int windowWidth, std::optional<AccommodationListing> listing)
    : CatalogueEditor(listing ? QStringLiteral("Edit Accommodation") : QStringLiteral("Add Accommodation"),
        int(dialog_sizing::width(QSizeF(windowWidth, 800), 640)), windowWidth, store, !listing)
    , original_(std::move(listing))
{
    setObjectName(QStringLiteral("accommodationEditor"));
    const AccommodationListing start = original_.value_or(AccommodationListing {});
    addField(QStringLiteral("Title"), 1, 290, start.title);
    // University ID is free text; nothing here checks it against stored universities.
    addField(QStringLiteral("University ID"), 1, 290, start.universityId);
    addField(QStringLiteral("City"), 1, 290, start.city);
    addField(QStringLiteral("Type"), 1, 290, start.type);
    addField(QStringLiteral("Price"), 1, 290, start.price);
    addField(QStringLiteral("Summary"), 4, 600, start.summary);
    addField(QStringLiteral("Walking distance"), 1, 290, start.walkingDistance);
    addField(QStringLiteral("Room type"), 1, 290, start.roomType);
    addField(QStringLiteral("Booking support"), 1, 290, start.bookingSupport);
    addField(QStringLiteral("Features (comma separated)"), 1, 600, start.features.join(QStringLiteral(", ")));
    // Listings upload to the accommodations folder and start published when new.
    addImageRow(start.imageUrl, original_ ? start.isPublished : true, QStringLiteral("accommodations"));
    finishFields();
}

// Walking distance, room type, booking support and features are optional.
QStringList AccommodationEditorDialog::requiredLabels() const
{
    return { QStringLiteral("Title"), QStringLiteral("University ID"), QStringLiteral("City"), QStringLiteral("Type"),
        QStringLiteral("Price"), QStringLiteral("Summary") };
}

QString AccommodationEditorDialog::missingFieldsNotice() const
{
    return kRequiredMissing;
}

bool AccommodationEditorDialog::hasEdits() const
{
    for (const QString& label : { QStringLiteral("Title"), QStringLiteral("University ID"), QStringLiteral("City"),
             QStringLiteral("Type"), QStringLiteral("Price"), QStringLiteral("Summary"),
             QStringLiteral("Walking distance"), QStringLiteral("Room type"), QStringLiteral("Booking support"),
             QStringLiteral("Features (comma separated)") })
        if (edited(field(label)))
            return true;
    return imageOrPublishEdited();
}

QCoro::Task<> AccommodationEditorDialog::write()
{
    // The details this editor does not show (address, deposit, amenities...) stay as
    // stored.
    AccommodationListing listing;
    if (original_) {
        listing = *original_;
        // Overwritten by the stored listing with the same id; without one the opening copy stands,
        // and with duplicates the last match wins.
        for (const AccommodationListing& stored : store_.accommodations)
            if (stored.id == original_->id)
                listing = stored;
    } else {
        // A new listing's id is slugify of the raw title text.
        listing.id = slugify(field(QStringLiteral("Title"))->text());
    }
    const auto apply = [this](const QString& label, QString& target) {
        if (edited(field(label)))
            target = trimmedText(label);
    };
    apply(QStringLiteral("Title"), listing.title);
    apply(QStringLiteral("University ID"), listing.universityId);
    apply(QStringLiteral("City"), listing.city);
    apply(QStringLiteral("Type"), listing.type);
    apply(QStringLiteral("Price"), listing.price);
    apply(QStringLiteral("Summary"), listing.summary);
    apply(QStringLiteral("Walking distance"), listing.walkingDistance);
    apply(QStringLiteral("Room type"), listing.roomType);
    apply(QStringLiteral("Booking support"), listing.bookingSupport);
    const AdminField* features = field(QStringLiteral("Features (comma separated)"));
    // Features are split at commas only when edited.
    if (edited(features))
        listing.features = splitAtCommas(features->text());
    if (isNew_ || imageOrPublishEdited()) {
        listing.imageUrl = imageUrl();
        listing.isPublished = publishedSwitch()->isChecked();
    }
    co_await store_.upsertAccommodation(std::move(listing), isNew_);
}

// ---- Opening ---------------------------------------------------------------------------

namespace {

// The opener's window width, which each editor uses for its content width and field widths.
int windowWidthOf(const QWidget* from)
{
    return int(dialog_sizing::windowSize(from).width());
}

} // namespace

QCoro::Task<bool> editUniversity(QWidget* from, std::optional<University> university)
{
    // VelmoraScope::of supplies the store. The result is true only for a Saved answer, given after
    // a write or for an unchanged existing record.
    auto* dialog = new UniversityEditorDialog(VelmoraScope::of(from), windowWidthOf(from), std::move(university));
    co_return co_await openDialog(from, dialog) == CatalogueEditor::Saved;
}

QCoro::Task<bool> editCourse(QWidget* from, University university, std::optional<Course> course)
{
    auto* dialog
        = new CourseEditorDialog(VelmoraScope::of(from), windowWidthOf(from), std::move(university), std::move(course));
    co_return co_await openDialog(from, dialog) == CatalogueEditor::Saved;
}

QCoro::Task<bool> editAccommodation(QWidget* from, std::optional<AccommodationListing> listing)
{
    auto* dialog = new AccommodationEditorDialog(VelmoraScope::of(from), windowWidthOf(from), std::move(listing));
    co_return co_await openDialog(from, dialog) == CatalogueEditor::Saved;
}

} // namespace velmora

#include "app/staff/operations/university_admin_card.h"

#include "app/records/text_format.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/elided_label.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/course_file_reader.h"
#include "app/staff/operations/course_import_help.h"
#include "app/staff/operations/listing_admin_tile.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace velmora {

namespace {

const QString kCardSource = QStringLiteral("university-card");
constexpr int kCardRadius = 20;

// Every course row of every card is as tall as any other: one line of name and one of
// details beside two icon buttons, in the theme's fonts. Measured on the first row any
// card builds; until then no row has been styled in this program, and the first costs
// many times what later ones do.
int measuredRowHeight = 0;

// The editors report their own outcome; the card only opens them.
QCoro::Task<> openUniversityEditor(QWidget* from, University university)
{
    co_await editUniversity(from, std::move(university));
}

QCoro::Task<> openCourseEditor(QWidget* from, University university, std::optional<Course> course)
{
    co_await editCourse(from, std::move(university), std::move(course));
}

QPushButton* smallButton(const QString& text)
{
    QPushButton* button = theme::outlinedButton(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ---- CourseAdminRow ----------------------------------------------------------------------

CourseAdminRow::CourseAdminRow(QWidget* parent)
    : QWidget(parent)
    , title_(new ElidedLabel)
    , subtitle_(new ElidedLabel)
    , edit_(catalogueEditButton(QStringLiteral("Edit course")))
    , delete_(catalogueDeleteButton(QStringLiteral("Delete course")))
{
    setObjectName(QStringLiteral("courseAdminRow"));
    title_->setObjectName(QStringLiteral("courseName"));
    subtitle_->setObjectName(QStringLiteral("courseSubtitle"));
    // One line each, cut with an ellipsis: wrapped labels are measured again on every
    // layout pass, and an expanded card holds up to its whole window of rows.
    theme::styleLabel(title_, theme::TextRole::TitleSmall);
    theme::styleLabel(subtitle_, theme::TextRole::BodySmall);
    edit_->setObjectName(QStringLiteral("editCourse"));
    delete_->setObjectName(QStringLiteral("deleteCourse"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    row->addWidget(edit_);
    row->addWidget(delete_);
    connect(edit_, &QToolButton::clicked, this, [this] { emit editRequested(course_.slug()); });
    connect(delete_, &QToolButton::clicked, this, [this] { emit deleteRequested(course_.slug()); });
}

QString CourseAdminRow::subtitleFor(const Course& course)
{
    QStringList parts { course.level, course.fee };
    if (!course.intake.isEmpty())
        parts.append(QStringLiteral("Intake: ") + course.intake);
    if (!course.academicRequirements.isEmpty())
        parts.append(QStringLiteral("Requirements added"));
    return parts.join(QStringLiteral(" | "));
}

void CourseAdminRow::setCourse(const Course& course)
{
    course_ = course;
    if (title_->text() != course.name)
        title_->setText(course.name);
    const QString subtitle = subtitleFor(course);
    if (subtitle_->text() != subtitle)
        subtitle_->setText(subtitle);
    // Renaming tells assistive technology each time; most refreshes keep the course.
    const QString editName = QStringLiteral("Edit ") + course.name;
    if (edit_->accessibleName() != editName) {
        edit_->setAccessibleName(editName);
        delete_->setAccessibleName(QStringLiteral("Delete ") + course.name);
    }
}

QString CourseAdminRow::subtitleText() const
{
    return subtitle_->text();
}

// ---- UniversityAdminCard -----------------------------------------------------------------

UniversityAdminCard::UniversityAdminCard(VelmoraStore& store, University university, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , university_(std::move(university))
    , continuation_(new QTimer(this))
    , name_(theme::label(QString(), theme::TextRole::TitleMedium))
    , chip_(new PublishChip(true))
    , edit_(catalogueEditButton(QStringLiteral("Edit university")))
    , delete_(catalogueDeleteButton(QStringLiteral("Delete university")))
    , place_(theme::label(QString(), theme::TextRole::BodyMedium))
    , image_(theme::label(QStringLiteral("Image attached"), theme::TextRole::BodySmall))
    , courseCount_(theme::label(QString(), theme::TextRole::LabelLarge))
    , addCourse_(smallButton(QStringLiteral("Add Course")))
    , importCsv_(smallButton(QStringLiteral("Import CSV")))
    , importJson_(smallButton(QStringLiteral("Import JSON")))
    , csvFormat_(smallButton(QStringLiteral("CSV Format")))
    , jsonFormat_(smallButton(QStringLiteral("JSON Format")))
    , toggle_(theme::filledButton(QString()))
    , skippedRows_(theme::label(QString(), theme::TextRole::BodySmall))
    , courses_(new QWidget)
    , showing_(theme::label(QString(), theme::TextRole::BodySmall))
    , rowColumn_(new QVBoxLayout)
    , pendingRoom_(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed))
    , loadMore_(smallButton(QString()))
{
    setObjectName(QStringLiteral("universityAdminCard"));
    // Rows added below repaint themselves and the card's bottom edge, not the card.
    setAttribute(Qt::WA_StaticContents);
    courses_->setAttribute(Qt::WA_StaticContents);
    theme::styleLabel(name_, theme::TextRole::TitleMedium, {}, QFont::Bold);
    name_->setObjectName(QStringLiteral("universityName"));
    name_->setWordWrap(true);
    edit_->setObjectName(QStringLiteral("editUniversity"));
    delete_->setObjectName(QStringLiteral("deleteUniversity"));
    place_->setObjectName(QStringLiteral("universityPlace"));
    image_->setObjectName(QStringLiteral("imageAttached"));
    courseCount_->setObjectName(QStringLiteral("courseCount"));
    addCourse_->setObjectName(QStringLiteral("addCourse"));
    importCsv_->setObjectName(QStringLiteral("importCsv"));
    importJson_->setObjectName(QStringLiteral("importJson"));
    csvFormat_->setObjectName(QStringLiteral("csvFormat"));
    jsonFormat_->setObjectName(QStringLiteral("jsonFormat"));
    toggle_->setObjectName(QStringLiteral("toggleCourses"));
    showing_->setObjectName(QStringLiteral("showingCourses"));
    loadMore_->setObjectName(QStringLiteral("loadMoreCourses"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 14, 16);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(name_, 1);
    header->addWidget(chip_, 0, Qt::AlignVCenter);
    header->addWidget(edit_);
    header->addWidget(delete_);
    column->addLayout(header);
    column->addWidget(place_);
    column->addWidget(image_);

    auto* tools = new QWidget;
    auto* flow = new FlowLayout(10, 8, tools);
    flow->setContentsMargins(0, 4, 0, 0);
    // The count sits on the middle line of the buttons.
    const int rowHeight = addCourse_->sizeHint().height();
    courseCount_->setFixedHeight(rowHeight);
    courseCount_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    for (QWidget* widget : std::initializer_list<QWidget*> {
             courseCount_, addCourse_, importCsv_, importJson_, csvFormat_, jsonFormat_, toggle_ })
        flow->addWidget(widget);
    column->addWidget(tools);
    skippedRows_->setObjectName(QStringLiteral("skippedRows"));
    skippedRows_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    skippedRows_->hide();
    column->addWidget(skippedRows_);

    auto* coursesColumn = new QVBoxLayout(courses_);
    coursesColumn->setContentsMargins(0, 6, 0, 0);
    coursesColumn->setSpacing(4);
    coursesColumn->addWidget(showing_);
    rowColumn_->setContentsMargins(0, 0, 0, 0);
    rowColumn_->setSpacing(2);
    rowColumn_->addItem(pendingRoom_);
    coursesColumn->addLayout(rowColumn_);
    coursesColumn->addWidget(loadMore_, 0, Qt::AlignLeft);
    column->addWidget(courses_);

    connect(edit_, &QToolButton::clicked, this,
        [this] { run(openUniversityEditor(this, university_), QStringLiteral("Edit university")); });
    connect(
        delete_, &QToolButton::clicked, this, [this] { run(deleteUniversity(), QStringLiteral("Delete university")); });
    connect(addCourse_, &QPushButton::clicked, this,
        [this] { run(openCourseEditor(this, university_, std::nullopt), QStringLiteral("Add course")); });
    connect(importCsv_, &QPushButton::clicked, this, [this] { run(importFile(FileKind::Csv), importCsv_->text()); });
    connect(importJson_, &QPushButton::clicked, this, [this] { run(importFile(FileKind::Json), importJson_->text()); });
    connect(csvFormat_, &QPushButton::clicked, this,
        [this] { run(showCourseImportHelp(this, CourseImportHelpDialog::Kind::Csv), csvFormat_->text()); });
    connect(jsonFormat_, &QPushButton::clicked, this,
        [this] { run(showCourseImportHelp(this, CourseImportHelpDialog::Kind::Json), jsonFormat_->text()); });
    continuation_->setSingleShot(true);
    continuation_->setInterval(0);
    connect(continuation_, &QTimer::timeout, this, [this] {
        // A timer started by an input is due in the very turn that lays out and paints
        // what the input changed; the first rows wait for the turn after that.
        if (std::exchange(continueAfterPaint_, false)) {
            continuation_->start();
            return;
        }
        render(true);
    });
    connect(toggle_, &QPushButton::clicked, this, &UniversityAdminCard::toggle);
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        firstNewRow_ = window_;
        window_ = std::min<int>(int(university_.courses.size()), window_ + kWindowStep);
        render();
    });
    render();
}

void UniversityAdminCard::paintEvent(QPaintEvent* event)
{
    // Painted rather than styled: a style sheet on the card would restyle every button
    // and row inside it, and the section builds many cards.
    QPainter p(this);
    const QColor border = theme::color(theme::kBorder);
    // Between its rounded ends every row of the card is a border pixel, white and a border
    // pixel: filled whole-pixel, which costs a fraction of antialiasing it (an expanded
    // card is mostly that band), and only the ends are drawn antialiased.
    const QRect band(0, kCardRadius + 1, width(), height() - 2 * (kCardRadius + 1));
    if (band.height() > 0 && event->region().intersects(band)) {
        p.fillRect(band.adjusted(1, 0, -1, 0), Qt::white);
        p.fillRect(QRect(band.left(), band.top(), 1, band.height()), border);
        p.fillRect(QRect(band.right(), band.top(), 1, band.height()), border);
        p.setClipRegion(QRegion(rect()) - band);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

void UniversityAdminCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize old = event->oldSize();
    if (!old.isValid() || old.width() != width()) {
        update();
        return;
    }
    // The rounded bottom moved; above it the card is white between two border pixels.
    const int top = std::min(old.height(), height()) - kCardRadius - 2;
    update(QRect(0, top, width(), std::max(old.height(), height()) - top));
}

void UniversityAdminCard::run(QCoro::Task<> task, const QString& title)
{
    store_.detach(std::move(task), kCardSource, title);
}

void UniversityAdminCard::setUniversity(University university)
{
    university_ = std::move(university);
    currentRows_ = 0;
    render();
}

void UniversityAdminCard::toggle()
{
    expanded_ = !expanded_;
    window_ = kFirstWindow;
    render();
}

bool UniversityAdminCard::prepareRows()
{
    if (measuredRowHeight > 0 || !rows_.isEmpty() || university_.courses.isEmpty())
        return false;
    CourseAdminRow* row = addRow();
    row->setCourse(university_.courses.front());
    row->ensurePolished();
    measuredRowHeight = row->sizeHint().height();
    return true;
}

QList<CourseAdminRow*> UniversityAdminCard::shownCourseRows() const
{
    QList<CourseAdminRow*> shown;
    for (CourseAdminRow* row : rows_)
        if (!row->isHidden())
            shown.append(row);
    return shown;
}

void UniversityAdminCard::render(bool build)
{
    const University& u = university_;
    if (name_->text() != u.name)
        name_->setText(u.name);
    if (chip_->isPublished() != u.isPublished)
        chip_->setPublished(u.isPublished);
    const QString place = u.city + QStringLiteral(", ") + u.country;
    if (place_->text() != place)
        place_->setText(place);
    image_->setVisible(!u.imageUrl.isEmpty());
    const int total = int(u.courses.size());
    const QString count = QStringLiteral("Courses: ") + QString::number(total);
    if (courseCount_->text() != count)
        courseCount_->setText(count);
    const QString toggleText = expanded_ ? QStringLiteral("Hide Courses")
                                         : QStringLiteral("View Courses (") + QString::number(total) + QLatin1Char(')');
    if (toggle_->text() != toggleText)
        toggle_->setText(toggleText);
    // Every university card has the same buttons: their names say which university they
    // act on.
    const QList<QAbstractButton*> repeated { edit_, delete_, addCourse_, importCsv_, importJson_, csvFormat_,
        jsonFormat_, toggle_ };
    for (QAbstractButton* button : repeated)
        nameForItem(button, u.name);

    building_ = false;
    // Rows that come or go are laid out with their blocks. A block that comes on show is
    // laid out once at the size the card then gives it: the card's batch ends first, its
    // block's after it. A block already on show has its width: it ends first, so the card
    // lays out with its new height beside the smaller room below it, and nothing in the
    // card moves and moves back, repainting the whole window on every turn that adds rows.
    std::list<LayoutBatch> heldBlocks;
    std::optional<LayoutBatch> batch;
    std::list<LayoutBatch> shownBlocks;
    if (!expanded_) {
        courses_->hide();
        showRows(0, heldBlocks, shownBlocks);
        return;
    }
    const qsizetype shown = std::min<qsizetype>(window_, total);
    showing_->setText(QStringLiteral("Showing %1 of %2 courses").arg(shown).arg(total));
    // New rows are built a few milliseconds' worth per turn, from the turn after the
    // input on, so neither the input nor a long window ever freezes the window.
    QElapsedTimer budget;
    budget.start();
    for (int created = 0; rows_.size() < shown; ++created) {
        if (!build && !(rows_.isEmpty() && created == 0))
            break;
        if (created > 0 && budget.elapsed() >= kBuildSliceMillis)
            break;
        CourseAdminRow* row = addRow();
        row->setCourse(u.courses[rows_.size() - 1]);
        // Styled now, so the slice counts it, rather than when the row is shown.
        row->ensurePolished();
    }
    building_ = rows_.size() < shown;
    const qsizetype ready = std::min(shown, rows_.size());
    for (qsizetype i = currentRows_; i < ready; ++i)
        rows_[i]->setCourse(u.courses[i]);
    currentRows_ = std::max(currentRows_, ready);
    const int room = roomFor(shown - ready);
    // Laid out at once, up to the window, so that the turn's paint finds the card at the
    // height it keeps while the rows come.
    if (ready != shownRows_ || room != pendingRoom_->sizeHint().height())
        batch.emplace(courses_);
    showRows(ready, heldBlocks, shownBlocks);
    keepRoom(room);
    // The button stays while the rows are built, so the focus on it and the page stay
    // where they are; it leaves only with the last rows, handing the focus to the first.
    if (!building_ && shown >= total && firstNewRow_ < ready)
        passFocusInto(loadMore_, rows_[firstNewRow_]);
    loadMore_->setVisible(building_ || shown < total);
    if (shown < total)
        loadMore_->setText(QStringLiteral("Load 50 more (%1 remaining)").arg(total - shown));
    courses_->show();
    if (building_ && !continuation_->isActive()) {
        continueAfterPaint_ = !build;
        continuation_->start();
    }
}

CourseAdminRow* UniversityAdminCard::addRow()
{
    if (rows_.size() / kWindowStep == blocks_.size()) {
        auto* block = new QWidget(courses_);
        block->setAttribute(Qt::WA_StaticContents);
        // Exactly as tall as its rows, and never less: a pass that lays the card out at
        // its old height, before the card has grown, moves the blocks instead of
        // squeezing every row of every block and laying them out again.
        block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(block);
        column->setSizeConstraint(QLayout::SetMinimumSize);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(rowColumn_->spacing());
        block->hide();
        rowColumn_->insertWidget(rowColumn_->indexOf(pendingRoom_), block);
        blocks_.append(block);
    }
    QWidget* block = blocks_.back();
    auto* row = new CourseAdminRow(block);
    row->hide();
    connect(row, &CourseAdminRow::editRequested, this, [this](const QString& slug) {
        for (const Course& course : university_.courses) {
            if (course.slug() != slug)
                continue;
            run(openCourseEditor(this, university_, course), QStringLiteral("Edit course"));
            return;
        }
    });
    connect(row, &CourseAdminRow::deleteRequested, this,
        [this](const QString& slug) { run(deleteCourse(slug), QStringLiteral("Delete course")); });
    block->layout()->addWidget(row);
    // Made after the rest of the page, the row would come last by the keys: it follows
    // the row before it, or the toggle, and so stays ahead of "Load 50 more".
    QWidget* before = rows_.isEmpty() ? static_cast<QWidget*>(toggle_) : rows_.back()->deleteButton();
    // Moving a button, Qt first walks back from it past every widget that takes no focus.
    // The rows' own widgets and labels stay behind at the chain's end as their buttons
    // move up, so that walk would grow with every row the card has built; the row takes
    // tab focus just while its buttons are placed, and the walk stops at it.
    row->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(before, row->editButton());
    QWidget::setTabOrder(row->editButton(), row->deleteButton());
    row->setFocusPolicy(Qt::NoFocus);
    rows_.append(row);
    return row;
}

void UniversityAdminCard::showRows(
    qsizetype count, std::list<LayoutBatch>& heldBlocks, std::list<LayoutBatch>& shownBlocks)
{
    const qsizetype from = std::min(shownRows_, count);
    const qsizetype to = std::max(shownRows_, count);
    if (from == to)
        return;
    for (qsizetype block = from / kWindowStep; block <= (to - 1) / kWindowStep; ++block)
        (blocks_[block]->isHidden() ? heldBlocks : shownBlocks).emplace_back(blocks_[block]);
    for (qsizetype i = from; i < to; ++i)
        rows_[i]->setVisible(i < count);
    for (qsizetype block = from / kWindowStep; block <= (to - 1) / kWindowStep; ++block)
        blocks_[block]->setVisible(block * kWindowStep < count);
    shownRows_ = count;
}

int UniversityAdminCard::roomFor(qsizetype count) const
{
    if (measuredRowHeight == 0 && !rows_.isEmpty())
        measuredRowHeight = rows_.front()->sizeHint().height();
    // A spacer takes no spacing before it; each row to come will.
    return count > 0 && measuredRowHeight > 0 ? int(count) * (measuredRowHeight + rowColumn_->spacing()) : 0;
}

void UniversityAdminCard::keepRoom(int room)
{
    if (pendingRoom_->sizeHint().height() == room)
        return;
    pendingRoom_->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    rowColumn_->invalidate();
}

QCoro::Task<> UniversityAdminCard::deleteUniversity()
{
    QPointer<UniversityAdminCard> self(this);
    const QString id = university_.id;
    const QString name = university_.name;
    const qsizetype courses = university_.courses.size();
    const bool confirmed = co_await confirmDialog(this, QStringLiteral("Delete university?"),
        QStringLiteral("Remove ") + name + QStringLiteral(" and its ") + QString::number(courses)
            + QStringLiteral(" courses from the catalogue?"),
        QStringLiteral("Delete"));
    if (!self || !confirmed)
        co_return;
    ActionGuard guard(this, { delete_ });
    if (!co_await guard.run(store_.deleteUniversity(id)))
        co_return;
    showNotice(this, name + QStringLiteral(" deleted."));
}

QCoro::Task<> UniversityAdminCard::deleteCourse(QString slug)
{
    QPointer<UniversityAdminCard> self(this);
    const QString id = university_.id;
    QString courseName;
    for (const Course& course : university_.courses)
        if (course.slug() == slug)
            courseName = course.name;
    const bool confirmed = co_await confirmDialog(this, QStringLiteral("Delete course?"),
        QStringLiteral("Remove ") + courseName + QStringLiteral(" from ") + university_.name + QStringLiteral("?"),
        QStringLiteral("Delete"));
    if (!self || !confirmed)
        co_return;
    ActionGuard guard(this, {});
    co_await guard.run(store_.deleteCourse(slug, id));
}

QCoro::Task<> UniversityAdminCard::importFile(FileKind kind)
{
    QPointer<UniversityAdminCard> self(this);
    ActionGuard guard(this, { importCsv_, importJson_ });
    VelmoraScope* scope = VelmoraScope::find(this);
    FilePicker* picker = scope ? scope->services().find<FilePicker>() : nullptr;
    if (!picker)
        co_return;
    const bool csv = kind == FileKind::Csv;
    const FileFilter filter { csv ? QStringLiteral("Course CSV") : QStringLiteral("Course JSON"),
        { csv ? QStringLiteral("csv") : QStringLiteral("json") } };
    const std::optional<std::optional<PickedFile>> picked = co_await guard.run(picker->pickOne(filter));
    if (!self || !picked || !*picked)
        co_return;

    // Unreadable files and files of the wrong layout are the reader's to explain.
    QCoro::Task<CourseImport> reading
        = csv ? readCourseCsvInSlices((*picked)->bytes) : readCourseJsonInSlices((*picked)->bytes);
    std::optional<CourseImport> read = co_await guard.run(std::move(reading));
    if (!self || !read)
        co_return;
    const CourseImport& imported = *read;
    if (imported.courses.empty()) {
        showSkippedRows(imported.messages);
        const QString fallback = csv ? QStringLiteral("No valid courses were found in the CSV.")
                                     : QStringLiteral("No valid courses were found in the JSON file.");
        showNotice(this, imported.messages.isEmpty() ? fallback : imported.messages.front());
        co_return;
    }

    const QString id = university_.id;
    const std::optional<University> now = store_.universityById(id);
    const QString name = now ? now->name : university_.name;
    QSet<QString> existing;
    if (now)
        for (const Course& course : now->courses)
            existing.insert(course.slug());
    QSet<QString> added;
    QSet<QString> replaced;
    for (const Course& course : imported.courses)
        (existing.contains(course.slug()) ? replaced : added).insert(course.slug());
    if (!replaced.isEmpty()) {
        const QString message = QStringLiteral("This import adds ") + QString::number(added.size())
            + QStringLiteral(" courses to ") + name + QStringLiteral(" and replaces ")
            + QString::number(replaced.size())
            + QStringLiteral(" courses of the same name with the file's version. Live data is overwritten.");
        const bool confirmed = co_await confirmDialog(
            this, QStringLiteral("Replace courses?"), message, QStringLiteral("Import and replace"));
        if (!self || !confirmed)
            co_return;
    }

    const QList<Course> courses(imported.courses.cbegin(), imported.courses.cend());
    const QList<QStringList> carried(imported.carriedFields.cbegin(), imported.carriedFields.cend());
    const qsizetype skipped = imported.messages.size();
    if (!co_await guard.run(store_.upsertCourses(courses, id, true, carried)))
        co_return;
    showSkippedRows(imported.messages);
    if (skipped > 0)
        showNotice(this, QStringLiteral("Imported %1 courses and skipped %2 rows.").arg(courses.size()).arg(skipped));
    else
        showNotice(this,
            QStringLiteral("Imported ") + QString::number(courses.size()) + QStringLiteral(" courses into ") + name
                + QLatin1Char('.'));
}

void UniversityAdminCard::showSkippedRows(const QStringList& messages)
{
    // The notice gives the count; the card keeps which rows and why, so the file can be
    // mended. A file of thousands of bad rows lists the first few.
    QStringList lines = messages.mid(0, kSkippedRowsShown);
    if (messages.size() > kSkippedRowsShown)
        lines.append(QStringLiteral("and %1 more rows skipped.").arg(messages.size() - kSkippedRowsShown));
    skippedRows_->setText(lines.join(QLatin1Char('\n')));
    skippedRows_->setVisible(!lines.isEmpty());
}

} // namespace velmora

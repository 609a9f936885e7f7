/*
 * Builds one explorer result card from a UniversityCardContent and keeps it in step with the
 * store. The constructor lays out every widget once, with the optional ones hidden. applyContent
 * copies in the content's fixed text, decides whether the course box shows, and then calls
 * refresh. refresh reads shortlist, lock, chosen course and loading state from the store that
 * VelmoraScope finds, and setContent sends new values through the same path on a live card.
 * resizeEvent switches the two action buttons between a row and a column.
 */
#include "app/student/discovery/university_card.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/catalogue_search.h"
#include "app/student/discovery/university_detail_route.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace velmora {

namespace {

// Side by side from this width of the actions' row, else one above the other.
constexpr int kActionsSideBySide = 360;

// Background of the matched or similar course box.
const QColor kMatchTint = QColor(0xEA, 0xF3, 0xF1);
// Background of the box that shows the student's own course choice.
const QColor kChoiceTint = QColor(0xF7, 0xF1, 0xE4);

// Text block with a line cap and line height 1.3, in the role's font and ink; weight goes to
// theme::font as given, and is -1 when the caller passes none.
Paragraph* cappedParagraph(theme::TextRole role, int maxLines, int weight = -1)
{
    auto* text = new Paragraph(QString(), TextStyle { theme::font(role, weight), theme::ink(role), 1.3, maxLines });
    return text;
}

// Frame with a rounded tinted background; the selector names the object, so QFrame children placed
// inside do not pick up the same background and radius.
QFrame* tintedBox(const QString& objectName, const QColor& tint)
{
    auto* box = new QFrame;
    box->setObjectName(objectName);
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border-radius: 16px; }").arg(objectName, tint.name()));
    return box;
}

} // namespace

// Every widget pointer is set here before applyContent runs at the end, because applyContent and
// refresh touch each of them without null checks.
UniversityCard::UniversityCard(QString email, UniversityCardContent content, QWidget* parent)
    : QFrame(parent)
    , email_(std::move(email))
    , content_(std::move(content))
{
    setObjectName(QStringLiteral("universityCard"));
    setStyleSheet(QStringLiteral("QFrame#universityCard { background: #FFFFFF; border: 1px solid #EBE4D5; "
                                 "border-radius: 24px; }"));
    // The side margins of 18 + 18 are the 36 that resizeEvent subtracts to get the width inside
    // the card.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(10);

    // Header: destination, name and place on the left, the shortlist chip on the right.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(6);
    destination_ = new QLabel;
    destination_->setObjectName(QStringLiteral("destinationPill"));
    destination_->setStyleSheet(QStringLiteral("background: #F6F1E7; color: #0C4A4E; border-radius: 10px; "
                                               "padding: 3px 10px; font-weight: 600;"));
    identity->addWidget(destination_, 0, Qt::AlignLeft);
    name_ = cappedParagraph(theme::TextRole::TitleMedium, 2, QFont::Bold);
    name_->setObjectName(QStringLiteral("universityName"));
    identity->addWidget(name_);
    place_ = cappedParagraph(theme::TextRole::BodySmall, 1);
    place_->setObjectName(QStringLiteral("universityPlace"));
    identity->addWidget(place_);
    header->addLayout(identity, 1);
    // Hidden until refresh finds the university on the student's shortlist.
    shortlistChip_ = new InfoChip(Icon::Check, QString());
    shortlistChip_->setObjectName(QStringLiteral("shortlistChip"));
    shortlistChip_->hide();
    header->addWidget(shortlistChip_, 0, Qt::AlignTop);
    column->addLayout(header);

    note_ = cappedParagraph(theme::TextRole::BodySmall, 2);
    note_->setObjectName(QStringLiteral("universityNote"));
    column->addWidget(note_);

    // What every university offers, said in words beside icons: nothing here to press.
    auto* chips = new QWidget;
    auto* chipFlow = new FlowLayout(18, 6, chips);
    // The same three chips go on every card, whatever the content says.
    for (const auto& [icon, text] : { std::pair { Icon::Home, QStringLiteral("Accommodation support") },
             std::pair { Icon::Wallet, QStringLiteral("Part-time jobs") },
             std::pair { Icon::Flight, QStringLiteral("Visa guidance") } }) {
        auto* chip = new InfoChip(icon, text);
        chip->setPlain(true);
        chipFlow->addWidget(chip);
    }
    column->addWidget(chips);

    // Shown only when applyContent finds a course to report for the current query.
    courseBox_ = tintedBox(QStringLiteral("courseBox"), kMatchTint);
    auto* courseColumn = new QVBoxLayout(courseBox_);
    courseColumn->setContentsMargins(12, 10, 12, 10);
    courseColumn->setSpacing(4);
    courseBoxTitle_ = theme::label(QString(), theme::TextRole::LabelLarge);
    courseBoxTitle_->setObjectName(QStringLiteral("courseBoxTitle"));
    courseBoxCourse_ = cappedParagraph(theme::TextRole::BodyMedium, 1, QFont::DemiBold);
    courseBoxCourse_->setObjectName(QStringLiteral("courseBoxCourse"));
    courseBoxMore_ = theme::label(QString(), theme::TextRole::BodySmall);
    courseBoxMore_->setObjectName(QStringLiteral("courseBoxMore"));
    courseColumn->addWidget(courseBoxTitle_);
    courseColumn->addWidget(courseBoxCourse_);
    courseColumn->addWidget(courseBoxMore_);
    column->addWidget(courseBox_);

    // Shown only when the store holds a chosen course for this student and university.
    choiceBox_ = tintedBox(QStringLiteral("choiceBox"), kChoiceTint);
    auto* choiceColumn = new QVBoxLayout(choiceBox_);
    choiceColumn->setContentsMargins(12, 10, 12, 10);
    choice_ = cappedParagraph(theme::TextRole::BodyMedium, 2, QFont::DemiBold);
    choice_->setObjectName(QStringLiteral("choiceText"));
    choiceColumn->addWidget(choice_);
    column->addWidget(choiceBox_);

    // refresh shows this only while the catalogue is loading and this university has no courses
    // yet.
    loadingBanner_ = new StatusBanner(
        QStringLiteral("This university is live from the Velmora database. Course details are still loading in the background."),
        theme::color(theme::kWarmTint), Icon::InfoOutline);
    loadingBanner_->setObjectName(QStringLiteral("courseLoadingBanner"));
    column->addWidget(loadingBanner_);

    column->addStretch(1);
    auto* rule = new QFrame;
    rule->setProperty("kind", QStringLiteral("divider"));
    column->addWidget(rule);

    auto* actionsRow = new QWidget;
    // A QBoxLayout rather than a fixed row, so resizeEvent can change its direction.
    actions_ = new QBoxLayout(QBoxLayout::LeftToRight, actionsRow);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(10);
    viewDetails_ = theme::outlinedButton(QStringLiteral("View Details"));
    viewDetails_->setObjectName(QStringLiteral("viewDetailsButton"));
    viewDetails_->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::kSeed)));
    officialWebsite_ = new ExternalResourceButton(QStringLiteral("Official website"), QString(), Icon::Public);
    officialWebsite_->setObjectName(QStringLiteral("officialWebsiteButton"));
    actions_->addWidget(viewDetails_, 1);
    actions_->addWidget(officialWebsite_, 1);
    column->addWidget(actionsRow);

    // The lambda reads content_ when clicked, so after setContent the button opens the new
    // university with the new query.
    connect(viewDetails_, &QPushButton::clicked, this,
        [this] { openUniversityDetail(this, email_, content_.university, detailCourseQuery()); });

    applyContent();
}

// Content is replaced whole, and every visible part is recomputed from it, including the
// store-driven state.
void UniversityCard::setContent(UniversityCardContent content)
{
    content_ = std::move(content);
    applyContent();
}

// The query goes on only when the card is showing matched courses; otherwise the detail page opens
// with an empty search.
QString UniversityCard::detailCourseQuery() const
{
    return content_.showMatchedCourses ? content_.query : QString();
}

// A missing destination hides its pill instead of leaving an empty one.
void UniversityCard::applyContent()
{
    const University& university = content_.university;
    destination_->setText(university.destination);
    destination_->setVisible(!university.destination.isEmpty());
    name_->setText(university.name);
    // City and country are joined as given, so an empty city still leaves the leading ", ".
    place_->setText(university.city + QStringLiteral(", ") + university.country);
    note_->setText(buildStudentFacingUniversityNote(university));
    officialWebsite_->setUrl(buildOfficialUniversitySearchUrl(university));
    // Every card has these two buttons: their names say which university.
    nameForItem(viewDetails_, university.name);
    nameForItem(officialWebsite_, university.name);

    // All three must hold: matched courses turned on, a query that is not only spaces, and at
    // least one visible course, so first() below always has an element.
    const bool showCourse
        = content_.showMatchedCourses && !content_.query.trimmed().isEmpty() && !content_.visibleCourses.isEmpty();
    courseBox_->setVisible(showCourse);
    if (showCourse) {
        const bool direct = content_.isDirectCourseMatch;
        courseBoxTitle_->setText(direct ? QStringLiteral("Matched course") : QStringLiteral("Similar course"));
        courseBoxCourse_->setText(content_.visibleCourses.first().name);
        // With 3 matched courses the line reads "+2 more matching courses"; with 1 it is hidden,
        // though its text is still set to "+0 ...".
        const int more = content_.matchedCourseCount - 1;
        courseBoxMore_->setVisible(content_.matchedCourseCount > 1);
        courseBoxMore_->setText(QStringLiteral("+") + QString::number(more)
            + (direct ? QStringLiteral(" more matching courses") : QStringLiteral(" more similar courses")));
    }
    // Store-driven parts are recomputed after every content change as well as when the owner calls
    // refresh.
    refresh();
}

// Reads the store only; it neither changes it nor signals anyone, so the owner can call it as
// often as the store changes.
void UniversityCard::refresh()
{
    // A card not yet placed under a scope cannot see the store, so all store-driven parts are
    // hidden.
    const VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope) {
        shortlistChip_->hide();
        choiceBox_->hide();
        loadingBanner_->hide();
        return;
    }
    const VelmoraStore& store = scope->store();
    const QString& id = content_.university.id;
    // The lock only changes the chip's wording; a locked university that is not shortlisted shows
    // no chip.
    const bool shortlisted = store.isShortlisted(email_, id);
    const bool locked = store.isApplicationChoiceLocked(email_, id);
    shortlistChip_->setVisible(shortlisted);
    if (shortlisted)
        shortlistChip_->setLabel(locked ? QStringLiteral("Sent to staff") : QStringLiteral("Saved"));

    // The choice box follows the store's chosen course alone, independent of the shortlist.
    const std::optional<Course> chosen = store.selectedCourseForUniversity(email_, id);
    choiceBox_->setVisible(chosen.has_value());
    if (chosen)
        choice_->setText(
            (locked ? QStringLiteral("Locked with staff: ") : QStringLiteral("Selected: ")) + chosen->name);

    // The banner shows only when this university has no courses and the catalogue is still
    // loading.
    loadingBanner_->setVisible(content_.university.courses.isEmpty() && store.catalogLoading);
}

// Chooses row or column for the two action buttons from the card's new width.
void UniversityCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Subtracts the 18 px left and right margins. Example: a 420 px card leaves 384 px; with
    // buttons hinting 170 px and spacing 10, 384 ≥ 360 and 384 ≥ 350, so they sit side by side.
    const int inner = event->size().width() - 36;
    // Side by side the two share the row equally; a label that would not fit its half
    // stacks them instead of being cut.
    const int half = std::max(viewDetails_->sizeHint().width(), officialWebsite_->sizeHint().width());
    // Both tests must pass: at least kActionsSideBySide wide, and room for two halves as wide as
    // the wider button plus the spacing between them.
    const bool sideBySide = inner >= kActionsSideBySide && inner >= 2 * half + actions_->spacing();
    actions_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace velmora

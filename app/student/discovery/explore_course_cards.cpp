/*
 * Builds the two course cards the explorer lists: one for a course the student picked and one for
 * a course staff recommended. Each card is a QFrame with a PressableSurface child. Pressing the
 * surface runs the open callback given to the constructor. Each constructor lays out its fixed
 * widgets once, and setState then fills the text and the surface's accessible name from University
 * and Course records. The selected card also switches between a locked look and a toggle whose
 * callback is swapped on each setState call. The helpers in the anonymous namespace are shared by
 * both cards.
 */
#include "app/student/discovery/explore_course_cards.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Returns an empty Paragraph styled from the theme role. The text comes later through setText. The
// 1.3 and maxLines go into the TextStyle, so longer text is capped at maxLines lines. A weight of
// -1 is passed to theme::font unchanged when the caller gives none.
Paragraph* limitedText(theme::TextRole role, int maxLines, int weight = -1)
{
    return new Paragraph(QString(), TextStyle { theme::font(role, weight), theme::ink(role), 1.3, maxLines });
}

// The pixmap is drawn at the owner's device pixel ratio so the 22 px icon stays sharp inside the
// fixed 40x40 tile on high-DPI screens. The tile is parented to the owner before any layout takes
// it.
QLabel* iconTile(Icon icon, QWidget* owner)
{
    auto* tile = new QLabel(owner);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #E6F0EE; border-radius: 12px;"));
    tile->setPixmap(iconPixmap(icon, 22, theme::color(theme::kSeed), owner->devicePixelRatioF()));
    return tile;
}

void styleCard(QFrame* card, const QString& objectName)
{
    // The explorer names each card after its university; the style follows the kind.
    card->setObjectName(objectName);
    card->setProperty("cardKind", objectName);
    // Uses the same 22 as the stylesheet's border-radius below, so the ring drawn around the card
    // follows its corners.
    PressableSurface::of(card)->setRingRadius(22);
    // The selector matches on the cardKind property rather than the object name, so the rule still
    // applies after the object name is changed. Child widgets without the property do not pick up
    // the border or background.
    card->setStyleSheet(QStringLiteral("QFrame[cardKind=\"%1\"] { background: #FFFFFF; border: 1px solid #EBE4D5; "
                                       "border-radius: 22px; }")
                            .arg(objectName));
}

// Joins level and duration with a bar; for example "Masters" and "1 year" give "Masters | 1 year".
// Empty fields still keep the separator, so two empty fields give " | ".
QString facts(const Course& course)
{
    return course.level + QStringLiteral(" | ") + course.duration;
}

} // namespace

// The surface starts with an empty name, and setState gives it the course and university name.
ExploreSelectedCourseCard::ExploreSelectedCourseCard(std::function<void()> open, QWidget* parent)
    : QFrame(parent)
    , surface_(new PressableSurface(this, QString()))
{
    styleCard(this, QStringLiteral("selectedCourseCard"));
    // The callback is moved into the lambda and checked for null, so a card built with an empty
    // open function ignores presses.
    connect(surface_, &PressableSurface::pressed, this, [open = std::move(open)] {
        if (open)
            open();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(iconTile(Icon::School, this), 0, Qt::AlignTop);
    course_ = limitedText(theme::TextRole::TitleSmall, 3, QFont::Bold);
    course_->setObjectName(QStringLiteral("selectedCourseName"));
    top->addWidget(course_, 1);
    sentChip_ = new InfoChip(Icon::Lock, QStringLiteral("Sent"));
    sentChip_->setObjectName(QStringLiteral("sentChip"));
    top->addWidget(sentChip_, 0, Qt::AlignTop);
    column->addLayout(top);
    university_ = limitedText(theme::TextRole::BodyMedium, 2, QFont::DemiBold);
    column->addWidget(university_);
    facts_ = limitedText(theme::TextRole::BodySmall, 2);
    column->addWidget(facts_);
    column->addStretch(1);
    auto* open_label = theme::label(QStringLiteral("Open selection"), theme::TextRole::LabelLarge);
    open_label->setAlignment(Qt::AlignCenter);
    open_label->setStyleSheet(QStringLiteral("background: #F6F1E7; border-radius: 12px; padding: 6px;"));
    column->addWidget(open_label);
    sentLabel_ = theme::label(QStringLiteral("Already sent to staff"), theme::TextRole::LabelLarge);
    sentLabel_->setObjectName(QStringLiteral("alreadySentLabel"));
    sentLabel_->setAlignment(Qt::AlignCenter);
    sentLabel_->setStyleSheet(QStringLiteral("background: #EAF3F1; border-radius: 12px; padding: 6px;"));
    column->addWidget(sentLabel_);
    toggle_ = theme::outlinedButton(QStringLiteral("Select for proceed"));
    toggle_->setObjectName(QStringLiteral("proceedToggle"));
    toggle_->setCheckable(true);
    column->addWidget(toggle_);
    // The click reads toggleAction_ when it happens, so setState can replace or clear the action
    // without reconnecting the signal.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        if (toggleAction_)
            toggleAction_();
    });
}

// Can be called again for the same card; every field, visibility and the toggle action are
// overwritten each time.
void ExploreSelectedCourseCard::setState(
    const University& university, const Course& course, bool locked, bool included, std::function<void()> toggle)
{
    course_->setText(course.name);
    university_->setText(university.name);
    facts_->setText(facts(course));
    surface_->setName(course.name + QStringLiteral(", ") + university.name);
    // The chip and the "Already sent" label appear only when locked, and the toggle appears only
    // when not locked. Exactly one of the two footers shows.
    sentChip_->setVisible(locked);
    sentLabel_->setVisible(locked);
    toggle_->setVisible(!locked);
    // A locked card drops the given callback, so even a click reaching the hidden button does
    // nothing.
    toggleAction_ = locked ? std::function<void()>() : std::move(toggle);
    // A checkable button flips its own checked state when clicked. This line puts it back to
    // `included` on the next setState call.
    toggle_->setChecked(included);
    toggle_->setText(included ? QStringLiteral("Included for proceed") : QStringLiteral("Select for proceed"));
    // One such button per chosen course: the name says which.
    nameForItem(toggle_, course.name);
    // An empty style sheet clears the highlight left by an earlier included state.
    toggle_->setStyleSheet(included ? QStringLiteral("QPushButton { background: #E6F0EE; }") : QString());
}

// Same frame, surface and open wiring as the selected card, but with no toggle and a fixed "Staff
// pick" chip.
ExploreStaffRecommendationCard::ExploreStaffRecommendationCard(std::function<void()> open, QWidget* parent)
    : QFrame(parent)
    , surface_(new PressableSurface(this, QString()))
{
    styleCard(this, QStringLiteral("staffPickCard"));
    connect(surface_, &PressableSurface::pressed, this, [open = std::move(open)] {
        if (open)
            open();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(iconTile(Icon::Sparkle, this), 0, Qt::AlignTop);
    // The course name is capped at two lines here, against three on the selected card.
    course_ = limitedText(theme::TextRole::TitleSmall, 2, QFont::Bold);
    course_->setObjectName(QStringLiteral("staffPickCourse"));
    top->addWidget(course_, 1);
    top->addWidget(new InfoChip(Icon::Sparkle, QStringLiteral("Staff pick")), 0, Qt::AlignTop);
    column->addLayout(top);
    university_ = limitedText(theme::TextRole::BodyMedium, 2, QFont::DemiBold);
    column->addWidget(university_);
    facts_ = limitedText(theme::TextRole::BodySmall, 2);
    column->addWidget(facts_);
    column->addStretch(1);
    note_ = limitedText(theme::TextRole::BodySmall, 2);
    note_->setObjectName(QStringLiteral("staffPickNote"));
    column->addWidget(note_);
    recommendedBy_ = theme::label(QString(), theme::TextRole::LabelLarge);
    recommendedBy_->setObjectName(QStringLiteral("staffPickBy"));
    column->addWidget(recommendedBy_);
}

void ExploreStaffRecommendationCard::setState(
    const University& university, const Course& course, const StaffCourseRecommendation& recommendation)
{
    course_->setText(course.name);
    university_->setText(university.name);
    facts_->setText(facts(course));
    // The "Staff pick: " prefix lets the accessible name tell this card apart from a selected card
    // for the same course.
    surface_->setName(QStringLiteral("Staff pick: ") + course.name + QStringLiteral(", ") + university.name);
    note_->setText(recommendation.note);
    // The text is set even when hidden. A note of only spaces, such as "  ", hides the paragraph
    // so it leaves no blank line.
    note_->setVisible(!recommendation.note.trimmed().isEmpty());
    // An empty recommender name still shows "Recommended by " with nothing after it.
    recommendedBy_->setText(QStringLiteral("Recommended by ") + recommendation.recommendedByName);
}

} // namespace velmora

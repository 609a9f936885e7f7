/*
 * Builds the listing cards of accommodation search: the full AccommodationCard with photo, price
 * pill, detail lines and a selection button, the compact SelectedAccommodationChoiceCard, and the
 * small text helpers both use. A card copies its listing into labels in fill() and derives its
 * selection button from the store in refresh(), which runs at construction, on setListing, on
 * every show and, once subscribed to the enclosing VelmoraScope, on store changes. Pressing the
 * card or "View details" pushes an AccommodationDetailPage. Pressing the selection button runs
 * toggleSelection as a detached store task, which disables the button until the store has synced.
 */
#include "app/student/discovery/accommodation_cards.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "app/student/discovery/accommodation_image.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace velmora {
namespace {

// The price pill never exceeds this width; a price that does not fit takes a second line.
constexpr int kPricePillWidth = 132;

} // namespace

QString accommodationRoomTypeLine(const AccommodationListing& listing)
{
    // Static, so the pattern is compiled once and then shared by every call.
    static const QRegularExpression separators(QStringLiteral("[·,/]"));
    // Example: roomType "Studio · En-suite/studio" and type "Apartment" give the pieces "Studio",
    // " En-suite", "studio" and "Apartment". The result is "Studio · En-suite · Apartment",
    // because the second "studio" repeats the first when case is ignored.
    QStringList pieces = listing.roomType.split(separators);
    pieces.append(listing.type);
    // kept holds the pieces in first-seen order with their original case; seen holds only their
    // lowercase forms, for the repeat test.
    QStringList kept;
    QSet<QString> seen;
    for (const QString& raw : pieces) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty() || seen.contains(piece.toLower()))
            continue;
        seen.insert(piece.toLower());
        kept.append(piece);
    }
    // All pieces blank gives an empty string, and fill() hides the room row for it.
    return kept.join(QStringLiteral(" · "));
}

QString accommodationAddressLine(const AccommodationListing& listing)
{
    // A blank or whitespace-only address counts as missing, so the walking distance is shown
    // instead.
    if (!listing.address.trimmed().isEmpty())
        return listing.address.trimmed();
    if (!listing.walkingDistance.trimmed().isEmpty())
        return listing.walkingDistance.trimmed();
    return QStringLiteral("Address available in details");
}

QString accommodationChoicePlaceLine(const AccommodationListing& listing)
{
    // Example: city "Leeds" and price "£150/week" give "Leeds · £150/week". With a blank price,
    // the result is "Leeds" and has no trailing separator.
    QStringList parts;
    for (const QString& part : { listing.city.trimmed(), listing.price.trimmed() })
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

AccommodationMetaRow::AccommodationMetaRow(Icon icon, const QString& text, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("metaRow"));
    // The rounded chip background is scoped by object name, so it does not cascade into the icon
    // and text labels inside.
    setStyleSheet(QStringLiteral("#metaRow{background:%1;border-radius:12px;}").arg(theme::color(theme::kChip).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    auto* glyph = new QLabel;
    glyph->setPixmap(iconPixmap(icon, 16, theme::color(theme::kSeed)));
    // The icon stays at the top when the text wraps to its second line.
    row->addWidget(glyph, 0, Qt::AlignTop);
    // cappedText limits the text to two lines of BodySmall; text()/setText() read and write it
    // through this label.
    text_ = theme::cappedText(text, theme::TextRole::BodySmall, 2);
    row->addWidget(text_, 1);
}

QString AccommodationMetaRow::text() const
{
    return text_->text();
}

void AccommodationMetaRow::setText(const QString& text)
{
    text_->setText(text);
}

// The email is stored trimmed and lowercased, so every store lookup uses the same key form; an
// empty email means no student, and refresh() then keeps the selection button disabled.
AccommodationCard::AccommodationCard(
    VelmoraStore& store, HttpClient* http, AccommodationListing listing, QString email, QWidget* parent)
    : QFrame(parent)
    , store_(store)
    , http_(http)
    , listing_(std::move(listing))
    , email_(email.trimmed().toLower())
{
    setObjectName(QStringLiteral("accommodationCard"));
    setStyleSheet(QStringLiteral("#accommodationCard{background:white;border-radius:%1px;border:1px solid %2;}")
                      .arg(theme::kCardRadius)
                      .arg(theme::color(theme::kBorder).name()));
    // The whole card opens the details, from the keyboard too.
    auto* surface = new PressableSurface(this, QString());
    // The focus ring takes the same corner radius as the card border.
    surface->setRingRadius(theme::kCardRadius);
    connect(surface, &PressableSurface::pressed, this, &AccommodationCard::openDetails);
    auto* column = new QVBoxLayout(this);
    // No top or side margins, so the photo runs to the card's edges. The text block adds its own
    // 14 px side margins below.
    column->setContentsMargins(0, 0, 0, 14);
    column->setSpacing(10);
    // The card decode width keeps the decoded photo small; the detail page asks for
    // kDetailDecodeWidth instead.
    photo_ = new AccommodationResolvedImage(store_, http_, listing_, AccommodationResolvedImage::kCardDecodeWidth);
    photo_->setFixedHeight(118);
    column->addWidget(photo_);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(14, 0, 14, 0);
    inner->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    title_ = theme::cappedText(QString(), theme::TextRole::TitleMedium, 2, QFont::Bold);
    place_ = theme::cappedText(QString(), theme::TextRole::BodySmall, 1);
    titles->addWidget(title_);
    titles->addWidget(place_);
    head->addLayout(titles, 1);
    pricePill_ = new QFrame;
    pricePill_->setObjectName(QStringLiteral("pricePill"));
    pricePill_->setStyleSheet(QStringLiteral("#pricePill{background:%1;border-radius:10px;}")
                                  .arg(theme::color(theme::kNavigationIndicator).name()));
    // The pill keeps the width its price asks for, up to its cap, whatever the title wants.
    pricePill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* pill = new QVBoxLayout(pricePill_);
    pill->setContentsMargins(8, 4, 8, 4);
    // Up to two lines, so a price wider than kPricePillWidth wraps inside the pill rather than
    // widening it.
    price_ = theme::cappedText(QString(), theme::TextRole::LabelLarge, 2);
    price_->setAlignment(Qt::AlignHCenter);
    pill->addWidget(price_);
    head->addWidget(pricePill_, 0, Qt::AlignTop);
    inner->addLayout(head);
    summary_ = theme::cappedText(QString(), theme::TextRole::BodyMedium, 3);
    inner->addWidget(summary_);
    address_ = theme::cappedText(QString(), theme::TextRole::BodySmall, 4);
    inner->addWidget(address_);
    roomRow_ = new AccommodationMetaRow(Icon::Bed, QString());
    availabilityRow_ = new AccommodationMetaRow(Icon::Calendar, QString());
    inner->addWidget(roomRow_);
    inner->addWidget(availabilityRow_);

    actions_ = new QWidget;
    // Starts stacked; resizeEvent switches the direction once the card is wide enough.
    actionsLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, actions_);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(10);
    details_ = theme::outlinedButton(QStringLiteral("View details"));
    // Left without text here; refresh() sets its text and icon from the store state.
    select_ = theme::filledButton(QString());
    actionsLayout_->addWidget(details_);
    actionsLayout_->addWidget(select_);
    inner->addWidget(actions_);
    column->addLayout(inner);

    connect(details_, &QPushButton::clicked, this, &AccommodationCard::openDetails);
    // The coroutine is handed to the store to run detached, so the click handler returns at once.
    connect(select_, &QPushButton::clicked, this,
        [this] { store_.detach(toggleSelection(), QStringLiteral("accommodation-selection")); });
    // fill() must run before refresh(), because refresh() names the button after listing_.title.
    fill();
    refresh();
}

void AccommodationCard::setListing(const AccommodationListing& listing)
{
    // shownState_ is kept, so the button is only redrawn if the new listing's state differs from
    // what it shows; fill() still renames both buttons with the new title.
    listing_ = listing;
    photo_->setListing(listing);
    fill();
    refresh();
}

void AccommodationCard::fill()
{
    title_->setText(listing_.title);
    // The card's pressable surface is named by the title, since it was created with an empty name.
    PressableSurface::of(this)->setName(listing_.title);
    // Every card on the page has the same buttons: their names say which stay they act on.
    nameForItem(details_, listing_.title);
    nameForItem(select_, listing_.title);
    place_->setText(listing_.city + QStringLiteral(" · ") + listing_.type);
    price_->setText(listing_.price);
    const QFontMetrics priceMetrics(theme::font(theme::TextRole::LabelLarge));
    // The width is the price's text advance plus 16 px for the pill's 8 px left and right margins
    // plus 8 px more, capped at kPricePillWidth. Example: an advance of 90 px gives 114 px; an
    // advance of 120 px gives 144 px, capped to 132, and the price wraps.
    pricePill_->setFixedWidth(std::min(kPricePillWidth, priceMetrics.horizontalAdvance(listing_.price) + 8 + 16));
    summary_->setText(listing_.summary);
    address_->setText(accommodationAddressLine(listing_));
    const QString roomLine = accommodationRoomTypeLine(listing_);
    // A meta row is hidden when its text is blank, so a listing without room type or availability
    // shows no empty chip.
    roomRow_->setVisible(!roomLine.isEmpty());
    roomRow_->setText(roomLine);
    const QString availability = listing_.availability.trimmed();
    availabilityRow_->setVisible(!availability.isEmpty());
    availabilityRow_->setText(availability);
}

void AccommodationCard::refresh()
{
    const bool hasStudent = !email_.isEmpty();
    // With no student email, both flags stay false without asking the store.
    const bool sent = hasStudent && store_.isAccommodationRequestLocked(listing_.id, email_);
    const bool selected = hasStudent && store_.isAccommodationSelected(listing_.id, email_);
    // A card refreshes on every store change and every time it shows: the button is
    // only redrawn when its state changed.
    const int state = sent ? 2 : selected ? 1 : 0;
    if (state != shownState_) {
        shownState_ = state;
        if (sent) {
            theme::setButtonIcon(select_, Icon::Lock);
            select_->setText(QStringLiteral("Sent to staff"));
        } else if (selected) {
            theme::setButtonIcon(select_, Icon::Check);
            select_->setText(QStringLiteral("Selected to proceed"));
        } else {
            theme::setButtonIcon(select_, Icon::Sparkle);
            select_->setText(QStringLiteral("Select this accommodation"));
        }
        // The button's name is set again after its text changes, in the same way fill() sets it.
        nameForItem(select_, listing_.title);
    }
    // Disabled when no student is known, once the request is locked, and while a toggle is in
    // flight.
    select_->setEnabled(hasStudent && !sent && !selecting_);
}

bool AccommodationCard::actionsSideBySide() const
{
    return actionsLayout_->direction() == QBoxLayout::LeftToRight;
}

void AccommodationCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The actions span the card less its 14 px margins on both sides.
    const bool wide = width() - 28 >= kSideBySideWidth;
    actionsLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void AccommodationCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Subscribing lets store changes call refresh() on this card; without an enclosing scope, the
    // card updates only on show and on its own calls.
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

void AccommodationCard::openDetails()
{
    if (Navigator* navigator = Navigator::find(this))
        navigator->push(new AccommodationDetailPage(store_, http_, listing_, email_));
}

QCoro::Task<> AccommodationCard::toggleSelection()
{
    // Re-entry guard: a second press while storing, or a press with no student, does nothing.
    if (selecting_ || email_.isEmpty())
        co_return;
    // The store, the listing and the email are copied into locals before the first suspension,
    // because the card may be deleted while the sync runs. self becomes null in that case, and
    // only the copies are used afterwards.
    const QPointer<AccommodationCard> self(this);
    VelmoraStore& store = store_;
    const AccommodationListing listing = listing_;
    const QString email = email_;
    selecting_ = true;
    // The button is disabled while the choice is stored; the focus waits beside it
    // rather than moving on to the next card.
    FocusKeeper focus(parentWidget() ? parentWidget() : this, { select_ });
    // Shows the disabled button at once, since selecting_ is now true.
    refresh();
    std::exception_ptr failure;
    try {
        co_await store.toggleAccommodationSelectionAndSync(listing, email);
    } catch (...) {
        // The failure is kept rather than rethrown, so the card is re-enabled before the error is
        // reported.
        failure = std::current_exception();
    }
    // If the card was deleted during the sync, nothing is left to update or to announce on.
    if (!self)
        co_return;
    self->selecting_ = false;
    self->refresh();
    focus.restore();
    // The page may have grown above the card meanwhile.
    showFocusedControlLater(self);
    if (failure) {
        showNotice(self, failureNoticeText(failure));
        co_return;
    }
    // The notice reads the selection state after the sync, so it reports what the store now holds
    // rather than assuming that the toggle flipped it.
    showNotice(self,
        listing.title
            + (store.isAccommodationSelected(listing.id, email)
                    ? QStringLiteral(" added to your selected accommodations.")
                    : QStringLiteral(" removed from your selected accommodations.")));
}

// sent picks the chip's text and colour and suppresses the Remove button. open and remove are the
// caller's actions for the two buttons.
SelectedAccommodationChoiceCard::SelectedAccommodationChoiceCard(const AccommodationListing& listing, bool sent,
    std::function<void()> open, std::function<void()> remove, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("choiceCard"));
    setStyleSheet(QStringLiteral("#choiceCard{background:white;border-radius:18px;border:1px solid %1;}")
                      .arg(theme::color(theme::kBorder).name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(theme::cappedText(listing.title, theme::TextRole::TitleSmall, 2, QFont::Bold));
    titles->addWidget(theme::cappedText(accommodationChoicePlaceLine(listing), theme::TextRole::BodySmall, 1));
    head->addLayout(titles, 1);
    chip_ = new QLabel(sent ? QStringLiteral("Sent to staff") : QStringLiteral("Selected"));
    chip_->setStyleSheet(sent ? QStringLiteral("background:%1;border-radius:10px;padding:3px 10px;")
                                    .arg(theme::color(theme::kWarmTint).name())
                              : QStringLiteral("background:#DDF1E6;border-radius:10px;padding:3px 10px;"));
    head->addWidget(chip_, 0, Qt::AlignTop);
    column->addLayout(head);
    if (!listing.roomType.trimmed().isEmpty())
        column->addWidget(theme::cappedText(listing.roomType, theme::TextRole::BodySmall, 2));
    auto* buttons = new QHBoxLayout;
    details_ = theme::outlinedButton(QStringLiteral("View details"));
    // An empty open callback makes the button a no-op instead of calling an empty std::function.
    connect(details_, &QPushButton::clicked, this, [open] {
        if (open)
            open();
    });
    nameForItem(details_, listing.title);
    buttons->addWidget(details_);
    // Remove appears only for a choice not yet sent to staff and only when a remove action was
    // given; otherwise remove_ stays null.
    if (!sent && remove) {
        remove_ = theme::outlinedButton(QStringLiteral("Remove"));
        nameForItem(remove_, listing.title);
        connect(remove_, &QPushButton::clicked, this, [remove] { remove(); });
        buttons->addWidget(remove_);
    }
    // The stretch keeps the buttons packed to the left instead of spread across the card.
    buttons->addStretch();
    column->addLayout(buttons);
}

QString SelectedAccommodationChoiceCard::chipText() const
{
    return chip_->text();
}

} // namespace velmora

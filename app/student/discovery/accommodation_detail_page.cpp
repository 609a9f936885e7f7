/*
 * Shows one accommodation listing in full: a photo, a hero summary, an overview card with chips,
 * facts and features, and one bullet section per non-empty list. For a known student email, the
 * overview also holds two buttons: one toggles the listing's selection through the store, and the
 * other opens an accommodation support case. refresh() derives both buttons from the store and
 * runs at construction, on show and on store changes once subscribed to the VelmoraScope. Each
 * action sets its own in-flight flag, and refresh() keeps the matching button disabled until that
 * flag clears. The support case summary ends in a "Listing ID:" marker that
 * accommodationSupportRequested reads back, so the support button reports "Support requested"
 * while such a case stays open.
 */
#include "app/student/discovery/accommodation_detail_page.h"

#include "app/records/support_format.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// Returns true when an open accommodation case names this listing. The category test ignores
// surrounding spaces and case, and cases that isClosedSupportStatus reports closed are skipped.
bool accommodationSupportRequested(const QList<SupportCase>& cases, const QString& listingId)
{
    static const QString marker = QStringLiteral("Listing ID: ");
    for (const SupportCase& supportCase : cases) {
        if (supportCase.category.trimmed().toLower() != u"accommodation" || isClosedSupportStatus(supportCase.status))
            continue;
        // Uses the last marker, so earlier text in the summary cannot match by mistake. Example:
        // "Accommodation help requested for Oak House in Leeds. Listing ID: abc123." yields
        // "abc123" once the single trailing period is chopped.
        const qsizetype at = supportCase.summary.lastIndexOf(marker);
        if (at < 0)
            continue;
        QString named = supportCase.summary.mid(at + marker.size());
        if (named.endsWith(u'.'))
            named.chop(1);
        // The comparison is exact and case-sensitive, against the id as requestSupport wrote it.
        if (named == listingId)
            return true;
    }
    return false;
}

namespace {

SectionCard* bulletSection(const QString& title, const QStringList& entries)
{
    // One DetailBullet for each entry, in list order.
    QList<QWidget*> bullets;
    for (const QString& entry : entries)
        bullets.append(new DetailBullet(entry));
    return sectionCard(title, bullets);
}

} // namespace

AccommodationDetailPage::AccommodationDetailPage(
    VelmoraStore& store, HttpClient* http, AccommodationListing listing, QString email, QWidget* parent)
    : ScreenPage(listing.title, parent)
    , store_(store)
    , listing_(std::move(listing))
    , email_(email.trimmed().toLower())
{
    QVBoxLayout* column = scrollColumn();
    auto* photo
        = new AccommodationResolvedImage(store_, http, listing_, AccommodationResolvedImage::kDetailDecodeWidth);
    photo->setFixedHeight(220);
    column->addWidget(photo);

    // The subtitle joins city, type and price with " | ", whether or not they are blank. Only the
    // lease falls back to "Check listing" when it is empty.
    hero_ = new HeroSummary(listing_.title,
        listing_.city + QStringLiteral(" | ") + listing_.type + QStringLiteral(" | ") + listing_.price,
        { { QStringLiteral("Distance"), listing_.walkingDistance }, { QStringLiteral("Room"), listing_.roomType },
            { QStringLiteral("Lease"),
                listing_.leaseDuration.isEmpty() ? QStringLiteral("Check listing") : listing_.leaseDuration } });
    column->addWidget(hero_);

    QList<QWidget*> overview;
    auto* summary = new QLabel(listing_.summary);
    summary->setWordWrap(true);
    theme::styleLabel(summary, theme::TextRole::BodyLarge);
    overview.append(summary);
    auto* chips = new QWidget;
    auto* chipFlow = new FlowLayout(8, 8, chips);
    const std::pair<Icon, QString> chipTexts[] = {
        { Icon::Home, listing_.address },
        { Icon::Flag, listing_.country },
        { Icon::Wallet, listing_.deposit },
        { Icon::Calendar, listing_.availability },
        { Icon::Schedule, listing_.leaseDuration },
    };
    // Each empty field gets no chip.
    for (const auto& [icon, text] : chipTexts)
        if (!text.isEmpty())
            chipFlow->addWidget(new InfoChip(icon, text));
    // The booking-support chip is added without the emptiness test the other chips get.
    chipFlow->addWidget(new InfoChip(Icon::VerifiedUser, listing_.bookingSupport));
    overview.append(chips);
    for (const QString& fact : listing_.facts)
        overview.append(new DetailBullet(fact));
    for (const QString& feature : listing_.features)
        overview.append(new DetailBullet(feature));
    // Without a student email, no buttons are built and select_/support_ stay null; refresh() then
    // returns early.
    if (!email_.isEmpty()) {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        select_ = theme::filledButton(QString());
        support_ = theme::outlinedButton(QString());
        row->addWidget(select_);
        row->addWidget(support_);
        row->addStretch();
        overview.append(buttons);
        connect(select_, &QPushButton::clicked, this,
            [this] { store_.detach(toggleSelection(), QStringLiteral("accommodation-selection")); });
        connect(support_, &QPushButton::clicked, this,
            [this] { store_.detach(requestSupport(), QStringLiteral("accommodation-support")); });
    }
    column->addWidget(sectionCard(QStringLiteral("Overview"), overview));

    const std::pair<QString, QStringList> lists[] = {
        { QStringLiteral("Nearby campuses and city"), listing_.distances },
        { QStringLiteral("Room and tenancy options"), listing_.unitOptions },
        { QStringLiteral("Common amenities"), listing_.commonAmenities },
        { QStringLiteral("Room amenities"), listing_.roomAmenities },
        { QStringLiteral("Bills included"), listing_.billsIncluded },
    };
    // A section appears only when its list has entries, in the order of the table above.
    for (const auto& [title, entries] : lists)
        if (!entries.isEmpty())
            column->addWidget(bulletSection(title, entries));
    column->addStretch();
    // Paints the button texts and states before the page is first shown.
    refresh();
}

void AccommodationDetailPage::showEvent(QShowEvent* event)
{
    ScreenPage::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

void AccommodationDetailPage::refresh()
{
    if (!select_)
        return;
    const bool sent = store_.isAccommodationRequestLocked(listing_.id, email_);
    const bool selected = store_.isAccommodationSelected(listing_.id, email_);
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
    // Unlike the card, this has no email test, because the button exists only when an email is
    // known.
    select_->setEnabled(!sent && !selecting_);

    // Looks for an open accommodation case whose summary names this listing id, as written by
    // requestSupport.
    const bool requested = accommodationSupportRequested(store_.supportCasesForStudent(email_), listing_.id);
    theme::setButtonIcon(support_, requested ? Icon::Check : Icon::Home);
    support_->setText(requested ? QStringLiteral("Support requested") : QStringLiteral("Request support"));
    // The support button stays disabled once a case is open, and while the request is in flight.
    support_->setEnabled(!requested && !requesting_);
}

QCoro::Task<> AccommodationDetailPage::toggleSelection()
{
    // Re-entry guard while a toggle is pending. The email is not checked here, since select_
    // exists only when it is known.
    if (selecting_)
        co_return;
    // The locals outlive the page if it is popped during the sync; afterwards, only self is used
    // to touch the page.
    const QPointer<AccommodationDetailPage> self(this);
    VelmoraStore& store = store_;
    const AccommodationListing listing = listing_;
    const QString email = email_;
    selecting_ = true;
    // The button is disabled while the choice is stored; the focus stays with it.
    FocusKeeper focus(this, { select_ });
    refresh();
    std::exception_ptr failure;
    try {
        co_await store.toggleAccommodationSelectionAndSync(listing, email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->selecting_ = false;
    self->refresh();
    focus.restore();
    if (failure) {
        showNotice(self, failureNoticeText(failure));
        co_return;
    }
    // The notice reads the selection state after the sync rather than inverting the earlier state.
    const bool selected = store.isAccommodationSelected(listing.id, email);
    showNotice(self,
        listing.title
            + (selected ? QStringLiteral(" added to your selected accommodations.")
                        : QStringLiteral(" removed from your selected accommodations.")));
}

QCoro::Task<> AccommodationDetailPage::requestSupport()
{
    if (requesting_)
        co_return;
    const QPointer<AccommodationDetailPage> self(this);
    VelmoraStore& store = store_;
    const AccommodationListing listing = listing_;
    const QString email = email_;
    // Set before refresh(), so the support button is disabled for the whole request.
    requesting_ = true;
    refresh();
    std::exception_ptr failure;
    try {
        // The last argument ends in "Listing ID: <id>.", which is the format
        // accommodationSupportRequested parses to detect this request later.
        co_await store.createSupportCaseAndSync(QStringLiteral("Accommodation"),
            QStringLiteral("Velmora opened a housing support case for ") + listing.title
                + QStringLiteral(". Your advisor can now help with room options, availability, and booking support."),
            QStringLiteral("Accommodation support opened"),
            QStringLiteral("Your accommodation support request for ") + listing.title
                + QStringLiteral(" was sent to staff."),
            QStringLiteral("Accommodation request sent"), email,
            QStringLiteral("Accommodation help requested for ") + listing.title + QStringLiteral(" in ") + listing.city
                + QStringLiteral(". Listing ID: ") + listing.id + QStringLiteral("."));
    } catch (...) {
        failure = std::current_exception();
    }
    // If the page was destroyed during the request, neither flag nor notice is touched.
    if (!self)
        co_return;
    self->requesting_ = false;
    self->refresh();
    if (failure)
        showNotice(
            self, QStringLiteral("Could not send the accommodation request right now: ") + failureNoticeText(failure));
    else
        showNotice(self, QStringLiteral("Accommodation support request sent to staff."));
}

} // namespace velmora

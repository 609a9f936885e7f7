/*
 * Builds the student's post-arrival support page and holds its static guide data. It has three
 * sections: a hero summary, a feature grid, and a travel section where a region menu and a
 * two-button mode switch pick which option cards are shown. Last comes a grid of arrival topic
 * cards, each with a button that sends a staff help request. The region guides, railcard options
 * and support items are function-local statics built on first use and returned by reference. Both
 * the page and postArrivalGuideKeys read them. Guide link buttons hold only a key, and
 * openGuideLink resolves that key through DeploymentSettings when clicked, so the addresses live
 * in settings rather than in this data.
 */
#include "app/student/discovery/post_arrival_support_page.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/workspace_cards.h"
#include "app/student/workspace/workspace_icons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Caps the region field's width. The field can still shrink below this when the card is narrower.
constexpr int kRegionMenuWidth = 320;
// Topic cards show only this many steps and links, so every topic tile keeps room for the same
// content at a fixed grid height.
constexpr int kTopicStepsShown = 2;
constexpr int kTopicLinksShown = 2;

// Railcard mode shows this text in place of a region summary, because the railcard options are the
// same for every region.
const QString kRailcardBanner = QStringLiteral(
    "Railcards are useful for national train travel across the UK. Choose the right railcard type based on age or "
    "eligibility and use the official Railcard links to apply.");

// Builds a region card option with one link and the last two fields left empty. optionCard
// therefore shows no chip row for it.
TravelCardOption local(const QString& name, const QString& description, QStringList steps, GuideLink link)
{
    return { name, description, std::move(steps), { std::move(link) }, {}, {} };
}

// Same as local, but fills the last two fields with fixed text, so each railcard option gets the
// chip row in optionCard.
TravelCardOption railcard(const QString& name, const QString& description, QStringList steps, GuideLink link)
{
    return { name, description, std::move(steps), { std::move(link) }, QStringLiteral("National trains"),
        QStringLiteral("1/3 off train fares") };
}

// Copies the theme label's font before setting bold, so the role's size and family are kept.
QLabel* strongLabel(const QString& text, theme::TextRole role)
{
    QLabel* label = theme::label(text, role);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// WA_StyledBackground is needed for a plain QWidget to paint a stylesheet background and border.
// The id selector keeps those rules on the card itself. Child widgets with other object names do
// not inherit them.
QWidget* roundedCard(const QString& objectName)
{
    auto* card = new QWidget;
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 20px; }")
                            .arg(objectName, QColor(theme::kFieldFill).name(), QColor(theme::kBorder).name()));
    return card;
}

QWidget* optionCard(const TravelCardOption& option)
{
    QWidget* card = roundedCard(QStringLiteral("travelOptionCard"));
    // Records which option the card shows as a dynamic property readable through
    // QObject::property.
    card->setProperty("optionName", option.name);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(strongLabel(option.name, theme::TextRole::TitleSmall));
    column->addWidget(theme::label(option.description, theme::TextRole::BodyMedium));
    // The chip row exists only when one of the two extra fields is set. The "Recommended" chip is
    // therefore added only in that case and not on region-specific cards.
    if (!option.saving.isEmpty() || !option.coverage.isEmpty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("optionChips"));
        auto* flow = new FlowLayout(8, 8, chips);
        if (!option.saving.isEmpty())
            flow->addWidget(new InfoChip(Icon::Wallet, option.saving));
        if (!option.coverage.isEmpty())
            flow->addWidget(new InfoChip(Icon::Flight, option.coverage));
        flow->addWidget(new InfoChip(Icon::CheckCircle, QStringLiteral("Recommended")));
        column->addWidget(chips);
    }
    // One bullet widget per step, in the order the steps are listed.
    for (QWidget* bullet : detailBullets(option.steps))
        column->addWidget(bullet);
    // Each link gets its own row with a trailing stretch, so the button keeps its natural width
    // and sits at the left.
    for (const GuideLink& link : option.links) {
        auto* row = new QHBoxLayout;
        row->addWidget(new GuideLinkButton(link));
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

// Picks the topic's icon by its position in postArrivalSupportItems. An index past the list gives
// the fallback icon instead of failing, so adding a topic without an icon still draws.
AnyIcon topicIcon(int index)
{
    static const QList<AnyIcon> icons { Icon::Wallet, WorkspaceIcon::ChatBubble, Icon::VerifiedUser, Icon::Badge,
        WorkspaceIcon::Savings, Icon::Flight };
    // QList::value returns the default given for an index out of range.
    return icons.value(index, Icon::InfoOutline);
}

} // namespace

// Each entry holds, in order, the region name shown in the menu, the operator chip label, the
// summary for the banner, the payment chip label and the region's option cards. The list order is
// the menu order, and the first entry is the fallback for any name not found. Each link pairs a
// button label with a key that openGuideLink looks up in settings. The last entry has a single
// card instead of two.
const QList<TravelRegionGuide>& travelRegionGuides()
{
    static const QList<TravelRegionGuide> guides {
        { QStringLiteral("London"), QStringLiteral("TfL"),
            QStringLiteral(
                "London students can use Oyster, student photocard options, or contactless depending on their "
                "age and travel needs."),
            QStringLiteral("Contactless bank card / Apple Pay"),
            { local(QStringLiteral("Oyster card"),
                  QStringLiteral("All ages. Covers Tube, Bus, Train, and Tram travel across the TfL network."),
                  { QStringLiteral("Create or use a TfL account if needed."),
                      QStringLiteral("Buy an Oyster card or set up pay as you go through the official TfL route."),
                      QStringLiteral("Top up the card or load the right Travelcard for your travel pattern.") },
                  { QStringLiteral("Oyster pay as you go"), QStringLiteral("oysterPayAsYouGo") }),
                local(QStringLiteral("16+ Oyster Photocard"),
                    QStringLiteral("For eligible 16+ students using London public transport with age-based discounted "
                                   "travel support."),
                    { QStringLiteral("Check the official TfL eligibility rules for the 16+ photocard."),
                        QStringLiteral("Apply with the required student and identity details."),
                        QStringLiteral("Use the photocard for the travel discounts you qualify for.") },
                    { QStringLiteral("16+ Oyster photocard"), QStringLiteral("oyster16Plus") }),
                local(QStringLiteral("18+ Student Oyster photocard"),
                    QStringLiteral("For eligible students who want discounted travel in London during their studies."),
                    { QStringLiteral("Check that your course and London living arrangements meet TfL eligibility."),
                        QStringLiteral("Apply through the official TfL student photocard process."),
                        QStringLiteral(
                            "Wait for approval, then use the photocard for discounted student travel products.") },
                    { QStringLiteral("18+ Student Oyster photocard"), QStringLiteral("oysterStudent18Plus") }) } },
        { QStringLiteral("Greater Manchester"), QStringLiteral("Bee Network"),
            QStringLiteral(
                "Manchester students can use Bee Network and wider regional travelcards depending on whether "
                "they travel by bus, tram, train, or a mix of all three."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("System One Travelcard"),
                  QStringLiteral("All ages. Covers Bus, Tram, and Train travel for students who need multi-mode travel "
                                 "across Greater Manchester."),
                  { QStringLiteral("Review the available Bee Network and System One travel products."),
                      QStringLiteral("Choose the pass that matches your travel zones and transport type."),
                      QStringLiteral("Buy the travelcard through the official Bee Network route.") },
                  { QStringLiteral("Bee Network smart cards"), QStringLiteral("beeNetworkSmartCards") }),
                local(QStringLiteral("Student travel passes"),
                    QStringLiteral("Student-focused travel passes for regular travel by bus, tram, or train in Greater "
                                   "Manchester."),
                    { QStringLiteral("Check what student discount or pass type fits your route."),
                        QStringLiteral("Prepare student proof if required."),
                        QStringLiteral("Buy through the official Bee Network or linked travel provider channels.") },
                    { QStringLiteral("Bee Network tickets and passes"), QStringLiteral("beeNetworkTickets") }) } },
        { QStringLiteral("West Midlands / Birmingham"), QStringLiteral("West Midlands Transport"),
            QStringLiteral(
                "Students around Birmingham and the West Midlands often use Swift and related student season "
                "products for local travel."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("Swift card"),
                  QStringLiteral("All ages. Covers Bus, Tram, and Train travel options in the West Midlands network."),
                  { QStringLiteral("Review the available Swift card types on the official site."),
                      QStringLiteral("Choose the product that matches your bus, tram, or season-ticket needs."),
                      QStringLiteral("Create a Swift account or order the right card through the official process.") },
                  { QStringLiteral("About Swift"), QStringLiteral("swiftAbout") }),
                local(QStringLiteral("Student season tickets"),
                    QStringLiteral("Student-focused season tickets for regular travel in Birmingham and the wider West "
                                   "Midlands."),
                    { QStringLiteral("Check the available student ticket options in your area."),
                        QStringLiteral("Match the ticket to your bus, tram, or train pattern."),
                        QStringLiteral("Apply or buy through the official Swift or West Midlands transport route.") },
                    { QStringLiteral("Swift tickets"), QStringLiteral("swiftTickets") }) } },
        { QStringLiteral("Cambridge"), QStringLiteral("Stagecoach"),
            QStringLiteral(
                "Cambridge students often rely on bus travel, so local Stagecoach student passes are usually "
                "the most practical option."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("Bus Pass / Tiger Pass"),
                  QStringLiteral("All ages. Covers Bus travel and can suit students commuting regularly in and around "
                                 "Cambridge."),
                  { QStringLiteral("Check the local Stagecoach student travel products."),
                      QStringLiteral("Compare the available pass type with your weekly travel pattern."),
                      QStringLiteral("Buy the pass through the official Stagecoach route.") },
                  { QStringLiteral("Stagecoach student travel"), QStringLiteral("stagecoachStudent") }),
                local(QStringLiteral("Student bus pass discounts"),
                    QStringLiteral("Student-focused bus discounts that may be better for regular bus users than pay as "
                                   "you go fares."),
                    { QStringLiteral("Check the latest student discount options for Cambridge routes."),
                        QStringLiteral("Prepare student proof if required."),
                        QStringLiteral("Ask staff if you want help comparing pass value against contactless travel.") },
                    { QStringLiteral("Stagecoach tickets"), QStringLiteral("stagecoachTickets") }) } },
        { QStringLiteral("Leeds"), QStringLiteral("West Yorkshire Metro"),
            QStringLiteral("Leeds students often mix bus and rail, so MCard products are a useful starting point."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("MCard"),
                  QStringLiteral("All ages. Covers Bus and Train travel depending on the product chosen."),
                  { QStringLiteral("Review the official MCard ticket types."),
                      QStringLiteral("Choose a product based on bus-only or bus-and-rail travel."),
                      QStringLiteral("Buy or top up through the official MCard route.") },
                  { QStringLiteral("MCard"), QStringLiteral("mcard") }),
                local(QStringLiteral("Student MCard"),
                    QStringLiteral("Student-focused travel support for regular transport use across West Yorkshire."),
                    { QStringLiteral("Check whether the student option fits your institution and travel area."),
                        QStringLiteral("Prepare student details if verification is needed."),
                        QStringLiteral("Buy the ticket through the official MCard or local travel route.") },
                    { QStringLiteral("MCard tickets"), QStringLiteral("mcardTickets") }) } },
        { QStringLiteral("Liverpool"), QStringLiteral("Merseytravel"),
            QStringLiteral("Liverpool students may need bus, train, and sometimes ferry coverage, so Merseytravel "
                           "products are the right place to start."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("Walrus Card"),
                  QStringLiteral(
                      "All ages. Covers Bus, Train, and Ferry options depending on the travel product loaded."),
                  { QStringLiteral("Check the official Walrus and Merseytravel ticket options."),
                      QStringLiteral("Choose the ticket that matches your routes and travel frequency."),
                      QStringLiteral("Set up the card through the official Merseytravel route.") },
                  { QStringLiteral("Merseytravel tickets"), QStringLiteral("merseytravelTickets") }),
                local(QStringLiteral("Student travel passes"),
                    QStringLiteral("Student-focused options for regular travel in and around Liverpool."),
                    { QStringLiteral("Review student travel support for your route and study location."),
                        QStringLiteral("Prepare student proof if requested."),
                        QStringLiteral("Buy through the official Merseytravel route.") },
                    { QStringLiteral("Merseytravel"), QStringLiteral("merseytravel") }) } },
        { QStringLiteral("Glasgow"), QStringLiteral("SPT"),
            QStringLiteral(
                "Glasgow students may combine bus, rail, and subway travel, so multi-network products can be "
                "useful."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("ZoneCard / Smartcard"),
                  QStringLiteral("All ages. Covers Bus, Train, and Subway depending on the zones and products chosen."),
                  { QStringLiteral("Review SPT and local operator ticketing choices."),
                      QStringLiteral("Choose the right zones and transport modes for your regular routes."),
                      QStringLiteral("Apply or buy through the official transport provider route.") },
                  { QStringLiteral("SPT tickets"), QStringLiteral("sptTickets") }),
                local(QStringLiteral("Student discounts"),
                    QStringLiteral("Discount opportunities vary, so staff can help students compare local transport "
                                   "products in Glasgow."),
                    { QStringLiteral("Check the local student discount offers that apply to your travel type."),
                        QStringLiteral("Compare value against contactless and local operator products."),
                        QStringLiteral("Ask staff if you want help choosing the best option.") },
                    { QStringLiteral("ScotRail tickets"), QStringLiteral("scotrailTickets") }) } },
        { QStringLiteral("Other UK cities"), QStringLiteral("Local transport authority"),
            QStringLiteral("Different places in the UK use different transport systems, so students outside the listed "
                           "cities should start with the local authority and National Rail where needed."),
            QStringLiteral("Contactless"),
            { local(QStringLiteral("Local bus, tram, and rail products"),
                QStringLiteral("Travel cards vary by city, so the best starting point is the local transport authority "
                               "and rail provider."),
                { QStringLiteral("Tell staff which city or borough you live in."),
                    QStringLiteral("Check the official local transport operator for student travel products."),
                    QStringLiteral("Use National Rail for wider regional or intercity travel planning.") },
                { QStringLiteral("National Rail"), QStringLiteral("nationalRail") }) } },
    };
    // A function-local static is built once, on the first call, and every later call returns a
    // reference to the same list.
    return guides;
}

// Shown in place of the region's own cards when the second mode button is checked, whatever region
// is selected.
const QList<TravelCardOption>& railcardOptions()
{
    static const QList<TravelCardOption> options {
        railcard(QStringLiteral("16-25 Railcard"),
            QStringLiteral("A national rail discount card for eligible students and young adults aged 16 to 25."),
            { QStringLiteral("Check that you meet the age or eligibility requirements."),
                QStringLiteral("Apply through the official Railcard website."),
                QStringLiteral("Add the Railcard to your train booking flow and, where possible, connect it to local "
                               "student travel products.") },
            { QStringLiteral("16-25 Railcard"), QStringLiteral("railcard16To25") }),
        railcard(QStringLiteral("26-30 Railcard"),
            QStringLiteral("A national rail discount card for eligible travellers aged 26 to 30."),
            { QStringLiteral("Check your age eligibility."),
                QStringLiteral("Apply through the official Railcard website."),
                QStringLiteral("Use it when buying train tickets and ask staff if you want help combining it with "
                               "local transport discounts.") },
            { QStringLiteral("26-30 Railcard"), QStringLiteral("railcard26To30") }),
        railcard(QStringLiteral("Disabled Railcard"),
            QStringLiteral("A national rail discount card for eligible disabled travellers."),
            { QStringLiteral("Check the official eligibility criteria and evidence requirements."),
                QStringLiteral("Apply through the official Railcard website."),
                QStringLiteral("Use the Railcard when booking eligible rail travel in the UK.") },
            { QStringLiteral("Disabled Railcard"), QStringLiteral("railcardDisabled") }),
    };
    return options;
}

// Each item is a title, a description, steps and guide links. The first two have no links, so
// their topic cards show no link buttons. The order here also picks each card's icon through
// topicIcon.
const QList<PostArrivalSupportItem>& postArrivalSupportItems()
{
    static const QList<PostArrivalSupportItem> items {
        { QStringLiteral("Bank account setup"),
            QStringLiteral("We can guide students on the documents commonly needed for UK bank accounts and help "
                           "compare practical options."),
            { QStringLiteral("Prepare passport, visa evidence, proof of address, and student-status documents."),
                QStringLiteral("Ask staff which account options may suit you best as a new international student."),
                QStringLiteral("Keep your UK address and phone number ready before applying.") },
            {} },
        { QStringLiteral("SIM card and mobile setup"),
            QStringLiteral("We help students choose a practical UK SIM option, understand pay-as-you-go vs monthly "
                           "plans, and get connected quickly after arrival."),
            { QStringLiteral("Ask staff which networks work well in your university city."),
                QStringLiteral("Decide whether a pay-as-you-go or contract-style SIM makes more sense for you."),
                QStringLiteral("Keep your passport and UK address details ready in case they are needed.") },
            {} },
        { QStringLiteral("Register with a GP"),
            QStringLiteral("We help students understand how NHS GP registration works and what to prepare when signing "
                           "up locally."),
            { QStringLiteral("Find a GP practice near where you live."),
                QStringLiteral("Take your address details and any ID you have available."),
                QStringLiteral("Ask staff if you are unsure which surgery is best near your university.") },
            { { QStringLiteral("NHS GP registration guidance"), QStringLiteral("gpRegistration") } } },
        { QStringLiteral("National Insurance number"),
            QStringLiteral("We can guide students through NI number preparation and when it may be needed for work in "
                           "the UK."),
            { QStringLiteral("Check whether your work situation requires a National Insurance number."),
                QStringLiteral("Prepare identity and immigration documents before applying."),
                QStringLiteral("Ask staff if you need help understanding the process.") },
            { { QStringLiteral("Apply for NI number"), QStringLiteral("nationalInsurance") } } },
        { QStringLiteral("Beneficial membership cards"),
            QStringLiteral("We help students set up useful beneficial membership cards and student-verification "
                           "platforms that can unlock offers, services, and practical savings."),
            { QStringLiteral("Set up free student-verification memberships after you arrive."),
                QStringLiteral("Keep your university email and student proof ready for account approval."),
                QStringLiteral("Ask staff which free memberships are the most useful for your city and daily needs.") },
            { { QStringLiteral("UNiDAYS"), QStringLiteral("unidays") },
                { QStringLiteral("Student Beans"), QStringLiteral("studentBeans") },
                { QStringLiteral("TOTUM"), QStringLiteral("totum") } } },
        { QStringLiteral("Travel advice in the UK"),
            QStringLiteral("We provide staff guidance on travelling safely and cost-effectively between your "
                           "accommodation, university, and nearby cities."),
            { QStringLiteral("Ask staff which travel apps, routes, and timings are easiest in your area."),
                QStringLiteral("Use Railcard or Oyster discounts where available."),
                QStringLiteral("Plan late-evening and airport journeys carefully if you are new to the city.") },
            { { QStringLiteral("National Rail"), QStringLiteral("nationalRail") },
                { QStringLiteral("TfL journey planning"), QStringLiteral("tflJourneyPlanning") } } },
    };
    return items;
}

// Linear search by exact region text. A name not in the list, including an empty one, gives the
// first guide, so callers always get a valid reference.
const TravelRegionGuide& travelGuideFor(const QString& region)
{
    for (const TravelRegionGuide& guide : travelRegionGuides()) {
        if (guide.region == region)
            return guide;
    }
    return travelRegionGuides().first();
}

// Collects every guide link key used by the static data, in order of first appearance: region
// cards first, then railcards, then support items. A key used in several places appears once.
QStringList postArrivalGuideKeys()
{
    QStringList keys;
    auto collect = [&keys](const QList<GuideLink>& links) {
        for (const GuideLink& link : links) {
            // contains keeps the list free of duplicates; the lists are small, so a linear check
            // per key is enough.
            if (!keys.contains(link.key))
                keys.append(link.key);
        }
    };
    for (const TravelRegionGuide& guide : travelRegionGuides()) {
        for (const TravelCardOption& option : guide.cards)
            collect(option.links);
    }
    for (const TravelCardOption& option : railcardOptions())
        collect(option.links);
    for (const PostArrivalSupportItem& item : postArrivalSupportItems())
        collect(item.links);
    return keys;
}

// from and key are taken by value into the coroutine frame, so they stay readable after the
// co_await below.
QCoro::Task<> openGuideLink(QWidget* from, QString key)
{
    // A key missing from the settings gives an empty string, which makes the URL invalid and leads
    // to the notice below. StrictMode makes parsing reject malformed input rather than repair it.
    const QUrl url(DeploymentSettings::current().officialGuideLinks.value(key).trimmed(), QUrl::StrictMode);
    // The scheme is lowercased, so "HTTPS" and "https" both pass the check.
    const QString scheme = url.scheme().toLower();
    // The addresses are settings, so one that is missing or of another kind is refused
    // the way the launcher refuses a page it cannot open.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // The notice is skipped when the screen that asked for the link is already gone.
        if (!isScreenGone(from))
            showNotice(from, kLinkFailedNotice);
        co_return;
    }
    // Only a URL with a host and an http or https scheme reaches the launcher.
    co_await openExternalLink(from, url.toString(), LaunchPurpose::StoredDataLink);
}

GuideLinkButton::GuideLinkButton(const GuideLink& link, QWidget* parent)
    : ElidedButton(link.label, parent)
    , key_(link.key)
{
    setObjectName(QStringLiteral("guideLinkButton"));
    setProperty("kind", QStringLiteral("outlined"));
    setCursor(Qt::PointingHandCursor);
    setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::kSeed)));
    setIconSize(QSize(18, 18));
    setMinimumHeight(42);
    // The coroutine is detached into the scope so it keeps running after the click handler
    // returns, and is labelled "Guide link" there.
    connect(this, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(openGuideLink(this, key_), QStringLiteral("Guide link")); });
}

// The widgets built here without a parent are parented later when layouts and section cards take
// them.
PostArrivalSupportPage::PostArrivalSupportPage(QString studentEmail, QWidget* parent)
    : QWidget(parent)
    , studentEmail_(std::move(studentEmail))
    , scroll_(new QScrollArea(this))
    , regionMenu_(new QComboBox)
    , modes_(new QButtonGroup(this))
    , travelSegment_(new QPushButton(QStringLiteral("Travel cards")))
    , railSegment_(new QPushButton(QStringLiteral("Railcards")))
    , banner_(new StatusBanner(QString(), QColor(theme::kNavigationIndicator), Icon::InfoOutline))
    , chips_(new QWidget)
    , operatorChip_(new InfoChip(Icon::Flight, QString()))
    , paymentChip_(new InfoChip(Icon::Wallet, QString()))
{
    setObjectName(QStringLiteral("postArrivalSupportPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    // Holds all sections; setWidgetResizable lets it follow the viewport width while the
    // horizontal bar stays off.
    auto* body = new ScrollContent;
    scroll_->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 32);
    column->setSpacing(18);

    // The hero's three label and value pairs are fixed strings, not counted from the data below.
    column->addWidget(new HeroSummary(QStringLiteral("UK arrival and student life support"),
        QStringLiteral("Velmora continues supporting students after arrival with practical setup help, trusted links, "
                       "and staff guidance for everyday UK essentials."),
        { { QStringLiteral("Arrival topics"), QStringLiteral("7") },
            { QStringLiteral("Official links"), QStringLiteral("UK") },
            { QStringLiteral("Staff support"), QStringLiteral("Available") } }));

    column->addWidget(sectionCard(QStringLiteral("What we help with"),
        { new AdaptiveWrapGrid(
            { new PremiumFeatureTile(Icon::Wallet, QStringLiteral("Travel cards and Railcards"),
                  QStringLiteral(
                      "Guidance based on the UK area the student is living in, with official application routes.")),
                new PremiumFeatureTile(WorkspaceIcon::Savings, QStringLiteral("Banking setup"),
                    QStringLiteral("Clear next steps on opening an account and what documents to prepare first.")),
                new PremiumFeatureTile(Icon::VerifiedUser, QStringLiteral("GP and NI support"),
                    QStringLiteral("Help with registration essentials so students settle in properly after arrival.")),
                new PremiumFeatureTile(Icon::SupportAgent, QStringLiteral("Post-arrival staff support"),
                    QStringLiteral("Practical travel, arrival, and everyday support whenever students need it.")) },
            240, 196, 12, 12) }));

    // Travel section.
    regionMenu_->setObjectName(QStringLiteral("regionMenu"));
    // Menu entries follow travelRegionGuides order, and showTravel finds the guide again by the
    // entry's text.
    for (const TravelRegionGuide& guide : travelRegionGuides())
        regionMenu_->addItem(guide.region);
    // Set before the signal is connected below, so it does not trigger showTravel; the constructor
    // calls showTravel itself at the end.
    regionMenu_->setCurrentIndex(0);
    QWidget* regionField = theme::labelledField(QStringLiteral("Where in the UK?"), regionMenu_);
    // 320 px wide where there is room; a phone-sized window narrows it with the card.
    regionField->setMaximumWidth(kRegionMenuWidth);

    auto* segments = new QWidget;
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    travelSegment_->setObjectName(QStringLiteral("travelCardsSegment"));
    travelSegment_->setIcon(makeIcon(Icon::Wallet, theme::color(theme::kSeed)));
    railSegment_->setObjectName(QStringLiteral("railcardsSegment"));
    railSegment_->setIcon(makeIcon(Icon::Flight, theme::color(theme::kSeed)));
    // Both segments are made checkable with the outlined look, side by side with no gap.
    for (QPushButton* segment : { travelSegment_, railSegment_ }) {
        segment->setCheckable(true);
        segment->setProperty("kind", QStringLiteral("outlined"));
        segment->setCursor(Qt::PointingHandCursor);
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    // Exclusive, so exactly one mode is checked. Ids 0 and 1 are what showTravel reads, with 1
    // meaning railcards.
    modes_->setExclusive(true);
    modes_->addButton(travelSegment_, 0);
    modes_->addButton(railSegment_, 1);
    // The page opens on the region travel cards.
    travelSegment_->setChecked(true);

    banner_->setObjectName(QStringLiteral("travelBanner"));
    chips_->setObjectName(QStringLiteral("operatorChips"));
    // The operator and payment chips start empty; showTravel fills them from the selected guide.
    auto* chipFlow = new FlowLayout(8, 8, chips_);
    chipFlow->addWidget(operatorChip_);
    chipFlow->addWidget(paymentChip_);
    chipFlow->addWidget(new InfoChip(Icon::VerifiedUser, QStringLiteral("Recommended")));

    // optionColumn_ is the only part of the travel section rebuilt after construction.
    auto* options = new QWidget;
    optionColumn_ = new QVBoxLayout(options);
    optionColumn_->setContentsMargins(0, 0, 0, 0);
    optionColumn_->setSpacing(12);

    column->addWidget(sectionCard(QStringLiteral("Travel cards by place in the UK"),
        { theme::label(QStringLiteral("Different parts of the UK use different travel cards and systems. Choose the "
                                      "area the student is living in to see the right card options, steps, and "
                                      "official links."),
              theme::TextRole::BodyMedium),
            regionField, segments, banner_, chips_, options }));

    // Arrival topics.
    QList<QWidget*> topics;
    const QList<PostArrivalSupportItem>& items = postArrivalSupportItems();
    // Uses an index loop because the position i picks the card's icon.
    for (int i = 0; i < items.size(); ++i) {
        const PostArrivalSupportItem& item = items[i];
        QWidget* card = roundedCard(QStringLiteral("arrivalTopicCard"));
        card->setProperty("topicTitle", item.title);
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 16, 16, 16);
        cardColumn->setSpacing(8);
        auto* head = new QHBoxLayout;
        auto* iconBox = new QLabel;
        iconBox->setFixedSize(48, 48);
        iconBox->setAlignment(Qt::AlignCenter);
        iconBox->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 14px;").arg(QColor(theme::kNavigationIndicator).name()));
        // Drawn at the page's device pixel ratio so the 26 px icon stays sharp in the 48x48 box.
        iconBox->setPixmap(anyIconPixmap(topicIcon(i), 26, theme::color(theme::kSeed), devicePixelRatioF()));
        head->addWidget(iconBox, 0, Qt::AlignTop);
        // The tiles are all one height: title and description keep to two lines each
        // and end in an ellipsis when they need more.
        head->addWidget(theme::cappedText(item.title, theme::TextRole::TitleSmall, 2, QFont::Bold), 1);
        cardColumn->addLayout(head);
        cardColumn->addWidget(theme::cappedText(item.description, theme::TextRole::BodyMedium, 2));
        // mid returns only the steps that exist, so an item with fewer than two steps shows what
        // it has.
        for (QWidget* bullet : detailBullets(item.steps.mid(0, kTopicStepsShown)))
            cardColumn->addWidget(bullet);
        // The stretch pushes the links and the help button to the bottom, so they line up across
        // tiles of the same height.
        cardColumn->addStretch(1);
        // At most two link buttons; the item with three links shows only the first two.
        for (const GuideLink& link : item.links.mid(0, kTopicLinksShown))
            cardColumn->addWidget(new GuideLinkButton(link));
        QPushButton* help = theme::filledButton(QStringLiteral("Ask Staff for Help"));
        help->setObjectName(QStringLiteral("askStaffForHelp"));
        help->setIcon(makeIcon(Icon::SupportAgent, Qt::white));
        help->setMinimumHeight(44);
        // Every card has the same "Ask Staff for Help" text, so the topic title is what tells the
        // buttons apart.
        nameForItem(help, item.title);
        cardColumn->addWidget(help);
        // The item is captured by value so the request keeps its own copy. The button is passed so
        // the guard can hold it during the request.
        connect(help, &QPushButton::clicked, this, [this, help, item] {
            VelmoraScope::of(this).detach(askForHelp(help, item), QStringLiteral("UK life help request"));
        });
        topics.append(card);
        // topicCards_ keeps the cards in topic order.
        topicCards_.append(card);
    }
    // The topic cards go into the wrap grid in the same order as postArrivalSupportItems.
    column->addWidget(new AdaptiveWrapGrid(topics, 340, 432, 12, 12));
    column->addStretch(1);

    // A region change and a mode click both rebuild the travel section from scratch.
    connect(regionMenu_, &QComboBox::currentIndexChanged, this, [this] { showTravel(); });
    connect(modes_, &QButtonGroup::idClicked, this, [this] { showTravel(); });
    // Fills the banner, chips and cards for the default region and mode, since no signal has fired
    // yet.
    showTravel();
}

void PostArrivalSupportPage::showTravel()
{
    // Id 1 is the railcards segment as registered above; any other checked id shows region cards.
    const bool railcards = modes_->checkedId() == 1;
    // Looks the guide up by menu text; a text not in the list falls back to the first guide.
    const TravelRegionGuide& guide = travelGuideFor(regionMenu_->currentText());
    banner_->setMessage(railcards ? kRailcardBanner : guide.summary);
    // In railcard mode the chips are hidden but still relabelled, so switching back shows the
    // right operator at once.
    chips_->setVisible(!railcards);
    operatorChip_->setLabel(guide.operatorName);
    paymentChip_->setLabel(guide.payment);
    // Empties the column before rebuilding. Each widget is deleted through deleteLater, so its
    // deletion waits for the event loop. Each layout item is deleted directly.
    while (QLayoutItem* item = optionColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old cards are about to be deleted, so their pointers are dropped before the new ones are
    // added.
    optionCards_.clear();
    // Railcard mode shows the same three options for any region; otherwise the chosen guide's own
    // cards are shown.
    for (const TravelCardOption& option : railcards ? railcardOptions() : guide.cards) {
        QWidget* card = optionCard(option);
        optionColumn_->addWidget(card);
        optionCards_.append(card);
    }
}

// The topic is taken by value so its title stays valid across the co_await.
QCoro::Task<> PostArrivalSupportPage::askForHelp(QPushButton* button, PostArrivalSupportItem topic)
{
    // The guard takes the clicked button for the length of the request.
    ActionGuard guard(this, { button });
    VelmoraStore& store = VelmoraScope::of(this);
    // The lowercased title is spliced into the messages; for example "Bank account setup" gives
    // "Your bank account setup request was sent to" followed by the staff name.
    const QString lower = topic.title.toLower();
    const QString title = QStringLiteral("UK life support requested");
    // The same title string is passed in two argument positions. A false result from the guard
    // returns early, so the success notice appears only after the request completes.
    if (!co_await guard.run(store.createSupportCaseAndSync(QStringLiteral("UK life"),
            QStringLiteral("Velmora staff are reviewing your ") + lower
                + QStringLiteral(" question and will help you next."),
            title, QStringLiteral("Your ") + lower + QStringLiteral(" request was sent to Velmora staff."), title,
            studentEmail_,
            QStringLiteral("Student requested staff help with UK arrival support for ") + topic.title
                + QStringLiteral("."))))
        co_return;
    // The notice keeps the topic's original capitalisation, unlike the messages passed to the
    // store.
    showNotice(
        this, QStringLiteral("A staff request for ") + topic.title + QStringLiteral(" has been created for you."));
}

} // namespace velmora

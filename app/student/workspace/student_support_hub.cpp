/*
 * Builds the student's Support tab: a hero with three counts, a private-chat section, five fixed
 * visa steps, a grid of open support cases, a searchable knowledge base, upcoming events that can
 * be booked, and a community section shown only on wide windows. showEvent subscribes the hub to
 * the enclosing VelmoraScope once and then calls refresh, which rebuilds cases and events from the
 * store before it recomputes the hero counts. Each section keeps a list of string keys from its
 * last build and replaces its tiles only when that list changes, so repeated refreshes leave
 * existing widgets alone. Event cards only emit toggleRequested, and the hub runs the booking as a
 * detached coroutine that marks the event busy until the store sync ends.
 */
#include "app/student/workspace/student_support_hub.h"

#include "app/records/date_format.h"
#include "app/records/deployment_settings.h"
#include "app/records/support_format.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/window_width.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/workspace/standalone_route.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/workspace_cards.h"
#include "app/student/workspace/workspace_icons.h"
#include "platform/core/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Background of the pills on case, guide and event tiles; the same colour is written in hex in the
// case tile's icon square.
const QColor kPillTint = QColor(0xEA, 0xF3, 0xF1);

// A luggage case, for pre-departure events.
const QString kLuggageBody = QStringLiteral(
    R"(<rect x="5" y="7" width="14" height="13" rx="2"/><path d="M9 7V4.5h6V7M9 11v5M15 11v5M8 20v1.5M16 20v1.5"/>)");

// The pixmap is in device pixels, so dividing by its ratio gives the logical size: a 48×48 pixmap
// at ratio 2 makes a 24×24 label.
QLabel* iconLabel(const QPixmap& pixmap)
{
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size() / pixmap.devicePixelRatio());
    return label;
}

// The ID selector matches only the widget with this object name, so border and radius do not
// spread to child widgets; WA_StyledBackground lets a plain QWidget paint the style-sheet
// background.
QWidget* whiteTile(const char* name)
{
    auto* tile = new QWidget;
    tile->setObjectName(QString::fromLatin1(name));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #EBE4D5; border-radius: 18px; }")
                            .arg(QString::fromLatin1(name)));
    return tile;
}

// Takes the TitleSmall role and restyles it with the ink colour at ExtraBold weight, the heading
// style shared by tiles and step cards.
QLabel* boldLabel(const QString& text)
{
    QLabel* label = theme::label(text, theme::TextRole::TitleSmall);
    theme::styleLabel(label, theme::TextRole::TitleSmall, theme::color(theme::kInk), QFont::ExtraBold);
    return label;
}

// One open case: icon square and status pill on the top row, then category, the assignee's visible
// name and the summary, with a stretch pushing content up inside an equal-height grid cell.
QWidget* caseTile(const SupportCase& supportCase, const QString& assignee)
{
    QWidget* tile = whiteTile("supportCaseTile");
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* square = iconLabel(iconPixmap(Icon::SupportAgent, 24, theme::color(theme::kSeed), tile->devicePixelRatioF()));
    // Replaces the pixmap-sized fixed size set by iconLabel, so the 24-pixel glyph sits centred in
    // a 40×40 tinted square.
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(QStringLiteral("background: #EAF3F1; border-radius: 12px;"));
    top->addWidget(square);
    top->addStretch(1);
    QLabel* status = workspacePill(supportCase.status, kPillTint, theme::color(theme::kInk));
    // The object name lets the status pill be found inside a tile by name.
    status->setObjectName(QStringLiteral("caseStatus"));
    top->addWidget(status, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(boldLabel(supportCase.category));
    column->addWidget(theme::label(QStringLiteral("Assigned to ") + assignee, theme::TextRole::BodyMedium));
    auto* summary = new Paragraph(supportCase.summary,
        TextStyle { theme::font(theme::TextRole::BodyMedium), theme::ink(theme::TextRole::BodyMedium), 1.35, 3 });
    column->addWidget(summary);
    column->addStretch(1);
    return tile;
}

// One guide: category pill, title, summary, at most the first two bullets and, only when the
// article has links, a framed row of at most two link buttons.
QWidget* guideTile(const KnowledgeArticle& article)
{
    QWidget* tile = whiteTile("guideTile");
    // Stores the article id on the tile so the tile can be matched back to its guide.
    tile->setProperty("guideId", article.id);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(workspacePill(article.category, kPillTint, theme::color(theme::kSeed)), 0, Qt::AlignLeft);
    column->addWidget(boldLabel(article.title));
    column->addWidget(new Paragraph(article.summary,
        TextStyle { theme::font(theme::TextRole::BodyMedium), theme::ink(theme::TextRole::BodyMedium), 1.35, 3 }));
    for (QWidget* bullet : detailBullets(article.bullets.mid(0, 2)))
        column->addWidget(bullet);
    column->addStretch(1);
    // Articles with no links get no frame at all; the visa guide has a link only when the
    // deployment settings supply a visa page.
    if (!article.links.isEmpty()) {
        auto* frame = new QWidget;
        frame->setObjectName(QStringLiteral("guideLinks"));
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(
            QStringLiteral("#guideLinks { background: #FBF8F2; border: 1px solid #EBE4D5; border-radius: 14px; }"));
        auto* links = new FlowLayout(8, 8, frame);
        links->setContentsMargins(10, 10, 10, 10);
        for (const ResourceLink& link : article.links.mid(0, 2))
            links->addWidget(new ExternalResourceButton(link.label, link.url));
        column->addWidget(frame);
    }
    return tile;
}

// Plain body text used as the intro line of several section cards.
QWidget* textSection(const QString& text)
{
    return theme::label(text, theme::TextRole::BodyMedium);
}

} // namespace

// ---- Knowledge base -------------------------------------------------------------------

QList<KnowledgeArticle> knowledgeBase()
{
    // An absent key and an empty value both leave visaLinks empty, so the visa guide then renders
    // without its link frame.
    const QString visaPage = DeploymentSettings::current().officialGuideLinks.value(QStringLiteral("visa"));
    QList<ResourceLink> visaLinks;
    if (!visaPage.isEmpty())
        visaLinks.append({ QStringLiteral("UK student visa overview"), visaPage });
    // Seven fixed articles in display order; their ids drive refreshGuides' change check, and the
    // hero's Guides count is the size of this list, 7.
    return {
        { QStringLiteral("kb-visa-readiness"), QStringLiteral("Visa"), QStringLiteral("Visa readiness checklist"),
            QStringLiteral("Use this guide to stay clear on the usual visa-preparation steps before submission."),
            { QStringLiteral("Check offer stage, CAS timing, passport validity, and financial evidence early."),
                QStringLiteral("Keep documents consistent across names, dates, and course details before upload."),
                QStringLiteral("Ask Velmora to review unclear gaps before you submit anything important.") },
            visaLinks },
        { QStringLiteral("kb-accommodation"), QStringLiteral("Accommodation"),
            QStringLiteral("Accommodation planning basics"),
            QStringLiteral("Compare university and private options with distance, budget, and move-in timing in mind."),
            { QStringLiteral("Check whether bills, deposit, contract length, and transport costs are included."),
                QStringLiteral("Try to align accommodation choices with your university city and arrival date."),
                QStringLiteral("Use Velmora support if you want a second check before paying or confirming.") },
            {} },
        { QStringLiteral("kb-jobs"), QStringLiteral("Jobs"), QStringLiteral("Student jobs and work-readiness"),
            QStringLiteral("Build a practical picture of part-time work expectations before and after arrival."),
            { QStringLiteral("Prepare a simple CV, local phone access, and the right work-readiness documents."),
                QStringLiteral("Focus on realistic local roles near your university and schedule."),
                QStringLiteral("Ask staff to guide you if you are unsure about eligibility or timing.") },
            {} },
        { QStringLiteral("kb-banking"), QStringLiteral("Banking"), QStringLiteral("Banking and money setup"),
            QStringLiteral("Plan how you will manage funds, living costs, and proof-of-address needs after arrival."),
            { QStringLiteral("Keep identity documents, immigration evidence, and UK address details ready."),
                QStringLiteral(
                    "Compare practical student-friendly account options rather than rushing into the first one."),
                QStringLiteral(
                    "Track tuition, living, deposit, and visa costs in your planner before making payments.") },
            {} },
        { QStringLiteral("kb-arrival"), QStringLiteral("Arrival"), QStringLiteral("Arrival and settling in"),
            QStringLiteral("Use this guide to organize the first practical tasks after reaching the UK."),
            { QStringLiteral("Plan accommodation check-in, SIM setup, GP registration, and local travel cards early."),
                QStringLiteral("Keep important documents accessible during travel and first-week appointments."),
                QStringLiteral(
                    "Use the arrival checklist in your profile so staff can see what still needs support.") },
            {} },
        { QStringLiteral("kb-documents"), QStringLiteral("Documents"),
            QStringLiteral("Document quality and upload guidance"),
            QStringLiteral("Upload documents in safer approved formats and make sure names, dates, and clarity are "
                           "visible."),
            { QStringLiteral("PDF, JPG, JPEG, PNG, DOC, and DOCX are the supported student upload formats."),
                QStringLiteral("Executable and archive files stay blocked for security and case-quality reasons."),
                QStringLiteral("Name files clearly so Velmora can route them to the right review checklist faster.") },
            {} },
        { QStringLiteral("kb-budget"), QStringLiteral("Budgeting"), QStringLiteral("Scholarship and budget planning"),
            QStringLiteral("Use the planner to estimate your study budget and highlight funding gaps early."),
            { QStringLiteral("Track tuition, living, accommodation, deposit, visa, and monthly spending together."),
                QStringLiteral("Set a scholarship target so you can see the remaining funding gap clearly."),
                QStringLiteral("Always confirm final amounts on official university and government pages.") },
            {} },
    };
}

// Case-insensitive substring search over title, category, summary and every bullet, but not links;
// an empty or all-space query matches every article, and input order is kept.
QList<KnowledgeArticle> matchingGuides(const QString& query)
{
    // Trimming and lower-casing make "  VISA " search as "visa", which matches the visa guide by
    // category and the banking and budgeting guides through bullets that mention visa costs.
    const QString needle = query.trimmed().toLower();
    QList<KnowledgeArticle> matching;
    for (const KnowledgeArticle& article : knowledgeBase()) {
        bool matches = needle.isEmpty() || article.title.toLower().contains(needle)
            || article.category.toLower().contains(needle) || article.summary.toLower().contains(needle);
        for (const QString& bullet : article.bullets)
            matches = matches || bullet.toLower().contains(needle);
        if (matches)
            matching.append(article);
    }
    return matching;
}

// ---- Step card ----------------------------------------------------------------------------

SupportStep::SupportStep(const QString& number, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    // A numbered step card: a gradient tile holding the number, beside a bold title and a
    // description.
    setObjectName(QStringLiteral("supportStep"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#supportStep { background: white; border: 1px solid #EBE4D5; border-radius: 18px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* tile = new QLabel(number);
    tile->setObjectName(QStringLiteral("stepNumber"));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: 800; font-size: 16px; border-radius: 12px; "
                                       "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #0A3A3D, "
                                       "stop:1 #17635F); }"));
    // Top alignment keeps the number tile level with the title when the description wraps to
    // several lines.
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(boldLabel(title));
    texts->addWidget(theme::label(description, theme::TextRole::BodyMedium));
    // Stretch factor 1 gives the text column all width left beside the fixed 40-pixel tile.
    row->addLayout(texts, 1);
}

// ---- Event card ---------------------------------------------------------------------------

SupportEventCard::SupportEventCard(const EventWebinarRecord& event, QWidget* parent)
    : QWidget(parent)
    , eventId_(event.id)
    , eventTitle_(event.title)
    , count_(workspacePill(QString(), kPillTint, theme::color(theme::kInk)))
    , book_(theme::filledButton(QStringLiteral("Book")))
{
    // Builds the card once from the event; booking counts and the button state arrive later
    // through setState, which the hub calls on each refresh.
    setObjectName(QStringLiteral("supportEventCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#supportEventCard { background: white; border: 1px solid #EBE4D5; border-radius: 18px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    const QColor ink = theme::color(theme::kSeed);
    const qreal ratio = devicePixelRatioF();
    QPixmap glyph;
    // The icon follows the exact category text: "Visa briefing" gets the flight icon,
    // "Pre-departure" the luggage drawing, and any other category the calendar.
    if (event.category == QLatin1String("Visa briefing"))
        glyph = iconPixmap(Icon::Flight, 24, ink, ratio);
    else if (event.category == QLatin1String("Pre-departure"))
        glyph = renderLineIcon(kLuggageBody, 24, ink, ratio);
    else
        glyph = iconPixmap(Icon::Calendar, 24, ink, ratio);
    QLabel* icon = iconLabel(glyph);
    icon->setObjectName(QStringLiteral("eventIcon"));
    // Records which of the three icons was chosen as a plain string, so it can be read without
    // comparing pixmaps.
    icon->setProperty("glyph",
        event.category == QLatin1String("Visa briefing")       ? QStringLiteral("flight")
            : event.category == QLatin1String("Pre-departure") ? QStringLiteral("luggage")
                                                               : QStringLiteral("calendar"));
    column->addWidget(icon);
    column->addWidget(boldLabel(event.title));
    // Category, calendar date and location joined by middle dots into one small line.
    QLabel* line = theme::label(event.category + QStringLiteral(" · ") + formatCalendarDate(event.startsAt)
            + QStringLiteral(" · ") + event.location,
        theme::TextRole::BodySmall);
    line->setObjectName(QStringLiteral("eventLine"));
    column->addWidget(line);
    column->addWidget(new Paragraph(event.summary,
        TextStyle { theme::font(theme::TextRole::BodyMedium), theme::ink(theme::TextRole::BodyMedium), 1.35, 3 }));
    // Notes that are empty or only whitespace add no label.
    if (!event.notes.trimmed().isEmpty()) {
        QLabel* notes = theme::label(event.notes, theme::TextRole::LabelSmall);
        theme::styleLabel(notes, theme::TextRole::LabelSmall, theme::color(theme::kMutedInk));
        column->addWidget(notes);
    }
    column->addStretch(1);

    // The pill and button start empty and "Book"; the pill text stays empty until the first
    // setState.
    auto* actions = new FlowLayout(8, 8);
    actions->setContentsMargins(0, 0, 0, 0);
    count_->setObjectName(QStringLiteral("bookedCount"));
    book_->setObjectName(QStringLiteral("bookEvent"));
    actions->addWidget(count_);
    actions->addWidget(book_);
    // The link button appears only for a non-blank meeting URL and opens the trimmed URL.
    if (!event.meetingUrl.trimmed().isEmpty()) {
        auto* link = new ExternalResourceButton(QStringLiteral("Open link"), event.meetingUrl.trimmed());
        nameForItem(link, event.title);
        actions->addWidget(link);
    }
    column->addLayout(actions);

    // The card never changes a booking itself; it sends its event id and the hub decides and later
    // calls setState.
    connect(book_, &QPushButton::clicked, this, [this] { emit toggleRequested(eventId_); });
}

// Sets the count pill and button from store state; booked 3 with capacity 10 shows "3/10 booked".
void SupportEventCard::setState(int booked, qint64 capacity, bool isBooked, bool busy)
{
    const QString count = QString::number(booked) + u'/' + QString::number(capacity) + QStringLiteral(" booked");
    // Texts are set only when they differ, so a refresh that changes nothing leaves both widgets
    // untouched.
    if (count_->text() != count)
        count_->setText(count);
    const QString caption = isBooked ? QStringLiteral("Cancel") : QStringLiteral("Book");
    if (book_->text() != caption)
        book_->setText(caption);
    // Applied again each call because the caption may have just switched between Book and Cancel.
    nameForItem(book_, eventTitle_);
    // Disabled while a toggle is running; a booked student can always cancel, even when full,
    // while an unbooked one can book only below capacity: 10/10 unbooked is disabled, 10/10 booked
    // stays enabled, and capacity 0 is never bookable.
    book_->setEnabled(!busy && (isBooked || booked < capacity));
}

// ---- Hub ----------------------------------------------------------------------------------

StudentSupportHub::StudentSupportHub(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(email.trimmed().toLower())
    , hero_(new HeroSummary(QStringLiteral("Support from Velmora staff"),
          QStringLiteral("Open a private chat with our team, review your support cases, and use trusted guides for "
                         "visas, documents, accommodation, jobs, budgeting, and UK arrival questions."),
          {}))
    , chat_(theme::filledButton(QStringLiteral("Open private chat")))
    , casesPill_(workspacePill(QString(), kPillTint, theme::color(theme::kInk)))
    , caseGrid_(new AdaptiveWrapGrid({}, 280, 206, 12, 12))
    , noCases_(theme::label(QStringLiteral("No open support cases yet. When you ask Velmora staff for help, your "
                                           "active cases will appear here."),
          theme::TextRole::BodyMedium))
    , search_(new QLineEdit)
    , guideGrid_(new AdaptiveWrapGrid({}, 300, 356, 12, 12))
    , noGuide_(theme::label(QStringLiteral("No guide matches that search yet. Try a broader term like visa, banking, "
                                           "jobs, or arrival."),
          theme::TextRole::BodyMedium))
    , eventGrid_(new AdaptiveWrapGrid({}, 340, 304, 12, 12))
    , noEvents_(theme::label(QStringLiteral("Open days, visa briefings, and pre-departure events will appear here "
                                            "once Velmora publishes them."),
          theme::TextRole::BodyMedium))
    , community_(nullptr)
{
    // The email was trimmed and lower-cased in the initialiser, so store lookups use the
    // normalised form; below, all sections stack in one vertical scroll area with horizontal
    // scrolling turned off.
    setObjectName(QStringLiteral("studentSupportHub"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* body = new ScrollContent;
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(hero_);

    chat_->setObjectName(QStringLiteral("openPrivateChat"));
    chat_->setIcon(makeIcon(Icon::SupportAgent, Qt::white));
    casesPill_->setObjectName(QStringLiteral("openCasesPill"));
    auto* chatRow = new QWidget;
    auto* chatFlow = new FlowLayout(12, 8, chatRow);
    chatFlow->setContentsMargins(0, 0, 0, 0);
    chatFlow->addWidget(chat_);
    chatFlow->addWidget(casesPill_);
    column->addWidget(sectionCard(QStringLiteral("Private chat with Velmora staff"),
        { textSection(QStringLiteral("Message the Velmora team directly when you want a human reply about "
                                     "applications, accommodation, documents, arrival planning, or general student "
                                     "support.")),
            chatRow }));

    // The five visa steps are fixed text, built once here and never refreshed.
    const struct {
        const char* number;
        const char* title;
        const char* description;
    } steps[] = {
        { "1", "Offer and CAS planning",
            "Confirm the university offer and prepare the documents required before CAS issuance." },
        { "2", "Financial evidence",
            "Prepare funds, statements, and supporting documents to match student visa requirements." },
        { "3", "Visa application", "Submit the online application with correct details and all supporting files." },
        { "4", "Biometrics and follow-up",
            "Complete biometrics, track updates, and respond if the embassy requires more information." },
        { "5", "Travel preparation", "Plan accommodation, arrival, and document checks before departure to the UK." },
    };
    auto* stepBox = new QWidget;
    auto* stepColumn = new QVBoxLayout(stepBox);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(12);
    for (const auto& step : steps)
        stepColumn->addWidget(new SupportStep(
            QString::fromUtf8(step.number), QString::fromUtf8(step.title), QString::fromUtf8(step.description)));
    column->addWidget(sectionCard(QStringLiteral("Visa process"), { stepBox }));

    noCases_->setObjectName(QStringLiteral("noOpenCases"));
    // The grid and its empty message share one card; refreshCases toggles the message, and the
    // grid gets its tiles on the first refresh.
    column->addWidget(sectionCard(QStringLiteral("Open support cases"), { caseGrid_, noCases_ }));

    search_->setObjectName(QStringLiteral("guideSearch"));
    search_->setPlaceholderText(QStringLiteral("Search guides"));
    search_->addAction(makeIcon(Icon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    noGuide_->setObjectName(QStringLiteral("noGuideMatch"));
    column->addWidget(sectionCard(QStringLiteral("Knowledge base"),
        { textSection(QStringLiteral("Use Velmora guides for visa, accommodation, jobs, banking, budgeting, and "
                                     "arrival questions before or after you speak with a counselor.")),
            theme::labelledField(QStringLiteral("Search guides"), search_), guideGrid_, noGuide_ }));

    noEvents_->setObjectName(QStringLiteral("noEvents"));
    column->addWidget(sectionCard(QStringLiteral("Events and webinars"), { eventGrid_, noEvents_ }));

    auto* open = theme::outlinedButton(QStringLiteral("Open Community"));
    open->setObjectName(QStringLiteral("openCommunity"));
    open->setIcon(makeWorkspaceIcon(WorkspaceIcon::Group, theme::color(theme::kSeed)));
    auto* openRow = new QWidget;
    auto* openLine = new QHBoxLayout(openRow);
    openLine->setContentsMargins(0, 0, 0, 0);
    openLine->addWidget(open);
    openLine->addStretch(1);
    // Kept as a member because applyWidth hides this whole section on narrow windows.
    community_ = sectionCard(QStringLiteral("Student community"),
        { textSection(QStringLiteral("Join moderated group communities by university and place of origin. No private "
                                     "student-to-student messaging and no personal contact sharing are allowed.")),
            openRow });
    community_->setObjectName(QStringLiteral("communitySection"));
    column->addWidget(community_);
    column->addStretch(1);

    // Every keystroke stores the query and re-filters; tiles are rebuilt only when the set of
    // matching ids changes.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        refreshGuides();
    });
    // Without a scope the click does nothing; with one, the chat coroutine is handed to the store
    // to run detached under this tag.
    connect(chat_, &QPushButton::clicked, this, [this] {
        if (VelmoraScope* scope = VelmoraScope::find(this))
            scope->store().detach(openStaffChat(), QStringLiteral("StudentSupportHub"));
    });
    connect(open, &QPushButton::clicked, this, &StudentSupportHub::openCommunity);
    // The first run has an empty query, so the grid starts with all seven guides.
    refreshGuides();
}

// Subscribes only once per scope, so repeated shows never register the hub twice, then refreshes
// so the page is current whenever it appears.
void StudentSupportHub::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this))
        scope->subscribe(this);
    refresh();
}

// Width can cross the narrow threshold on any resize, so the community section's visibility is
// re-evaluated each time.
void StudentSupportHub::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void StudentSupportHub::applyWidth()
{
    community_->setVisible(!isNarrowWindow(this));
}

// Returns null for an id that is not among the currently listed events, including past events and
// those beyond the listing limit.
SupportEventCard* StudentSupportHub::eventCard(const QString& eventId) const
{
    const auto found = events_.find(eventId);
    return found == events_.end() ? nullptr : found->second;
}

// Does nothing until the hub sits under a VelmoraScope; the width check is repeated here because
// it is not run when the page is built.
void StudentSupportHub::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    VelmoraStore& store = scope->store();
    applyWidth();
    // Events must be refreshed before the counts below, because the Events count reads
    // eventOrder_, which refreshEvents rebuilds.
    refreshCases(store);
    refreshEvents(store);

    // Counts every case whose status is not closed, the same rule refreshCases uses for its tiles.
    int openCases = 0;
    for (const SupportCase& supportCase : store.supportCasesForStudent(email_))
        openCases += isClosedSupportStatus(supportCase.status) ? 0 : 1;
    const QList<SummaryStat> stats { { QStringLiteral("Open cases"), QString::number(openCases) },
        { QStringLiteral("Guides"), QString::number(knowledgeBase().size()) },
        { QStringLiteral("Events"), QString::number(eventOrder_.size()) } };
    // The hero is reset only when a label or value differs from what it shows, keeping its
    // existing title and subtitle.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);
}

// Lists the student's non-closed cases in store order; each key joins the shown fields with
// newlines so a change to any of them triggers a rebuild.
void StudentSupportHub::refreshCases(VelmoraStore& store)
{
    QList<SupportCase> open;
    QStringList keys;
    for (const SupportCase& supportCase : store.supportCasesForStudent(email_)) {
        if (isClosedSupportStatus(supportCase.status))
            continue;
        open.append(supportCase);
        keys.append(QStringList { supportCase.id, supportCase.status, supportCase.category,
            supportCase.assignedStaffEmail, supportCase.summary }
                        .join(u'\n'));
    }
    const int count = int(open.size());
    // Pill and empty message are updated on every call, even when the tiles are kept: 1 gives "1
    // support case open", 2 gives "2 support cases open", and 0 hides the pill.
    casesPill_->setVisible(count > 0);
    casesPill_->setText(QString::number(count) + QStringLiteral(" support case")
        + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" open"));
    noCases_->setVisible(open.isEmpty());
    // Compares the whole ordered key list, so a reorder, an added case or an edited field each
    // replaces all tiles.
    if (keys == caseKeys_)
        return;
    caseKeys_ = keys;
    QList<QWidget*> tiles;
    for (const SupportCase& supportCase : open)
        tiles.append(
            caseTile(supportCase, store.visibleStaffName(supportCase.assignedStaffEmail, QStringLiteral("our team"))));
    caseGrid_->setTiles(tiles);
}

// Filters the fixed guides by the current query and rebuilds the grid only when the ordered list
// of matching ids changes.
void StudentSupportHub::refreshGuides()
{
    const QList<KnowledgeArticle> matching = matchingGuides(query_);
    QStringList ids;
    for (const KnowledgeArticle& article : matching)
        ids.append(article.id);
    noGuide_->setVisible(matching.isEmpty());
    // guidesShown_ forces the first build even when nothing matches, since an empty id list would
    // otherwise equal the initial empty shownGuides_.
    if (guidesShown_ && ids == shownGuides_)
        return;
    guidesShown_ = true;
    shownGuides_ = ids;
    QList<QWidget*> tiles;
    for (const KnowledgeArticle& article : matching)
        tiles.append(guideTile(article));
    guideGrid_->setTiles(tiles);
}

// Lists published events in store order, skipping any that already started by the clock's current
// time and stopping once kListedEvents are collected.
void StudentSupportHub::refreshEvents(VelmoraStore& store)
{
    const QDateTime now = Clock::current().now();
    QList<EventWebinarRecord> listed;
    for (const EventWebinarRecord& event : store.publishedEvents()) {
        if (event.startsAt < now)
            continue;
        listed.append(event);
        if (listed.size() == kListedEvents)
            break;
    }
    // Keys hold only the fields drawn on a card; counts and booking state are left out because
    // setState applies them on every call without a rebuild.
    QStringList keys;
    for (const EventWebinarRecord& event : listed)
        keys.append(QStringList { event.id, event.title, event.category, event.startsAt.toString(Qt::ISODate),
            event.location, event.summary, event.notes, event.meetingUrl }
                        .join(u'\n'));
    noEvents_->setVisible(listed.isEmpty());
    // A rebuild replaces both the id map and the order list and wires each new card's toggle
    // request to toggleBooking.
    if (keys != eventKeys_) {
        eventKeys_ = keys;
        events_.clear();
        eventOrder_.clear();
        QList<QWidget*> tiles;
        for (const EventWebinarRecord& event : listed) {
            auto* card = new SupportEventCard(event);
            connect(card, &SupportEventCard::toggleRequested, this, [this](const QString& id) {
                if (VelmoraScope* scope = VelmoraScope::find(this))
                    scope->store().detach(toggleBooking(id), QStringLiteral("StudentSupportHub"));
            });
            events_.emplace(event.id, card);
            eventOrder_.append(card);
            tiles.append(card);
        }
        eventGrid_->setTiles(tiles);
    }
    // Runs after any rebuild, so every listed id has a card here; this pushes booked count,
    // capacity, the student's own booking and the busy flag.
    for (const EventWebinarRecord& event : listed)
        events_[event.id]->setState(store.bookedStudentCountForEvent(event.id), event.capacity,
            store.isBookedIntoEvent(event.id, email_), busyEvents_.contains(event.id));
}

// Toggles the student's booking for one event; without a scope, or while a toggle for the same
// event is still running, a second request is ignored.
QCoro::Task<> StudentSupportHub::toggleBooking(QString eventId)
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope || busyEvents_.contains(eventId))
        co_return;
    VelmoraStore& store = scope->store();
    QPointer<StudentSupportHub> self(this);
    // Marking busy and refreshing first disables the card's button before the store call starts.
    busyEvents_.insert(eventId);
    refreshEvents(store);
    {
        // The guard's scope ends right after the awaited sync, before the busy flag is cleared.
        ActionGuard guard(this, {});
        co_await guard.run(store.toggleEventBookingAndSync(eventId, email_));
    }
    // The hub may be destroyed while awaiting, so the QPointer is checked before any member is
    // touched.
    if (!self)
        co_return;
    // Clearing busy and refreshing again re-enables the button and shows the new count and
    // caption.
    busyEvents_.remove(eventId);
    refreshEvents(store);
}

// Looks up the student's display name (empty when the student is not found) to pass to the chat
// page.
QCoro::Task<> StudentSupportHub::openStaffChat()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        co_return;
    VelmoraStore& store = scope->store();
    const StudentRecord* student = store.findStudent(email_);
    const QString name = student ? student->name : QString();
    std::optional<SupportCase> opened;
    {
        // Done before the chat opens: the button has the focus again, and the chat gives
        // it back to the button when it closes.
        ActionGuard guard(this, { chat_ });
        opened = co_await guard.run(store.ensureSharedStaffChatCaseAndSync(email_));
    }
    // When no shared staff-chat case comes back, no chat page is pushed.
    if (!opened)
        co_return;
    // Pushes the chat page for this email onto the nearest navigator.
    Navigator::of(this).push(buildStudentChatPage(email_, name));
}

// Pushes the community page for this email as a standalone route titled "Community"; wired to the
// section's button.
void StudentSupportHub::openCommunity()
{
    Navigator::of(this).push(
        buildStudentStandaloneRoute(new StudentCommunityPage(email_), QStringLiteral("Community")));
}

} // namespace velmora

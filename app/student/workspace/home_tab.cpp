/*
 * Builds the student's home tab: a dark hero with a greeting, a strip of six metric cards, a Start
 * here card with a next-step panel, a progress panel and five task tiles, and a private-chat
 * preview. Widgets are built once; refresh() reads the store through the nearest VelmoraScope,
 * rewrites their values, picks the first unfinished task as next and rebuilds the chat rows.
 * StartHereTaskCard paints its own tile and forwards presses of its PressableSurface to its
 * resolved action. applyWidths reshapes the layout on the tab's resizes and, through the event
 * filter, on resizes of the overview and the next-step holder.
 */
#include "app/student/workspace/home_tab.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/date_format.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/window_width.h"
#include "app/shell/machinery/navigator.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/workspace_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// Margin and spacing of the scrolled column that holds the three sections.
constexpr int kOuterPadding = 20;
constexpr int kSectionGap = 20;
// Fill of the hero and the progress panel; kNextHighlight marks the border and pill of the next
// task tile.
constexpr QRgb kDarkPanel = 0xFF0C4A4E;
constexpr QRgb kNextHighlight = 0xFFE7C790;

// A plain widget that paints a rounded fill behind its layout.
class HomePanel : public QWidget {
public:
    // A border with zero alpha draws no outline, as used for the dark panels.
    HomePanel(QColor fill, QColor border, double radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , fill_(fill)
        , border_(border)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border_.alpha() ? QPen(border_, 1) : QPen(Qt::NoPen));
        p.setBrush(fill_);
        // The half-pixel inset keeps a 1 px antialiased border inside the widget so its edge isn't
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

private:
    QColor fill_;
    QColor border_;
    double radius_;
};

QLabel* whiteLabel(const QString& text, theme::TextRole role, int weight = -1)
{
    // Built with the theme role, then restyled white for text on the dark panels.
    auto* label = theme::label(text, role);
    theme::styleLabel(label, role, Qt::white, weight);
    return label;
}

struct TileFamily {
    QColor fill;
    QColor accent;
};

// Done tasks take the done family; otherwise the lower-cased title is matched in this order and
// the first match wins, e.g. "Send documents to staff" contains "document" and takes that family
// before the staff check. No match gives the neutral family.
TileFamily familyFor(const StudentSetupTask& task)
{
    if (task.isDone)
        return { QColor::fromRgb(0xFFEAF3F1), QColor::fromRgb(0xFF2F7D5B) };
    const QString title = task.title.toLower();
    if (title.contains(QLatin1String("profile")))
        return { QColor::fromRgb(0xFFF0F5F3), QColor::fromRgb(0xFF3E7A6D) };
    if (title.contains(QLatin1String("univers")) || title.contains(QLatin1String("course")))
        return { QColor::fromRgb(0xFFF7F1E4), QColor::fromRgb(0xFFB5873A) };
    if (title.contains(QLatin1String("document")))
        return { QColor::fromRgb(0xFFEFF3F6), QColor::fromRgb(0xFF5F8091) };
    if (title.contains(QLatin1String("consult")))
        return { QColor::fromRgb(0xFFF8EEEA), QColor::fromRgb(0xFFA56B55) };
    if (title.contains(QLatin1String("staff")) || title.contains(QLatin1String("send")))
        return { QColor::fromRgb(0xFFEEF4F4), QColor::fromRgb(0xFF2D6465) };
    return { QColor::fromRgb(0xFFF5F4F0), QColor::fromRgb(0xFF6B7256) };
}

} // namespace

// ---- Task tile ----------------------------------------------------------------------------

StartHereTaskCard::StartHereTaskCard(QWidget* parent)
    : QWidget(parent)
    , surface_(new PressableSurface(this, QString()))
{
    setObjectName(QStringLiteral("startHereTask"));
    // Starts inactive with an empty name; setTask activates it only when the action has a run
    // callback.
    surface_->setActive(false);
    surface_->setRingRadius(20);
    // A press does nothing unless an action with a callable run is set.
    connect(surface_, &PressableSurface::pressed, this, [this] {
        if (action_ && action_->run)
            action_->run();
    });
}

// Stores the task, the next flag and the action, then names the surface with title plus bottom
// text and describes it with status plus description, e.g. "Next. " followed by the task text.
void StartHereTaskCard::setTask(const StudentSetupTask& task, bool isNext, std::optional<ResolvedTaskAction> action)
{
    task_ = task;
    next_ = isNext;
    action_ = std::move(action);
    surface_->setName(task_.title + QStringLiteral(": ") + bottomText());
    surface_->setDescription(statusText() + QStringLiteral(". ") + task_.description);
    surface_->setActive(action_ && action_->run);
    update();
}

// Done wins over next: a finished task reads "Done" even if flagged as next.
QString StartHereTaskCard::statusText() const
{
    if (task_.isDone)
        return QStringLiteral("Done");
    return next_ ? QStringLiteral("Next") : QStringLiteral("Pending");
}

// With an action its caption wins, an empty caption falls back to the task's actionLabel and then
// "Open step"; without an action a done task reads "Completed" and others "Open step".
QString StartHereTaskCard::bottomText() const
{
    if (action_)
        return action_->caption.isEmpty() ? task_.actionLabel.value_or(QStringLiteral("Open step")) : action_->caption;
    return task_.isDone ? QStringLiteral("Completed") : QStringLiteral("Open step");
}

void StartHereTaskCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TileFamily family = familyFor(task_);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Highlighted only when next and unfinished; the border then uses kNextHighlight at 1.6 px
    // instead of 1 px.
    const bool highlighted = next_ && !task_.isDone;
    p.setPen(QPen(
        highlighted ? theme::color(kNextHighlight) : theme::mix(family.accent, Qt::white, 0.7), highlighted ? 1.6 : 1));
    p.setBrush(family.fill);
    p.drawRoundedRect(box, 20, 20);

    const double pad = 14;
    // Icon tile and status pill.
    const QRectF iconRect(box.left() + pad, box.top() + pad, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::mix(family.accent, Qt::white, 0.82));
    p.drawRoundedRect(iconRect, 12, 12);
    // A done task shows a check instead of its own icon.
    const AnyIcon glyph = task_.isDone ? AnyIcon(Icon::Check) : task_.icon;
    p.drawPixmap(
        QPointF(iconRect.left() + 9, iconRect.top() + 9), anyIconPixmap(glyph, 22, family.accent, devicePixelRatioF()));

    const QString status = statusText();
    QFont pillFont = theme::font(theme::TextRole::LabelSmall, QFont::Bold);
    // The pill is the status text's width plus 20 px, 10 on each side, and is right-aligned inside
    // the padding.
    const double pillWidth = QFontMetricsF(pillFont).horizontalAdvance(status) + 20;
    const QRectF pill(box.right() - pad - pillWidth, box.top() + pad + 8, pillWidth, 24);
    p.setBrush(highlighted ? QColor::fromRgb(0xFFFFF4DD) : theme::mix(family.accent, Qt::white, 0.85));
    p.setPen(highlighted ? QPen(theme::color(kNextHighlight), 1) : QPen(Qt::NoPen));
    p.drawRoundedRect(pill, 12, 12);
    p.setPen(highlighted ? QColor::fromRgb(0xFF9A6B08) : family.accent);
    p.setFont(pillFont);
    p.drawText(pill, Qt::AlignCenter, status);

    const double textWidth = box.width() - 2 * pad;
    double y = iconRect.bottom() + 12;
    TextStyle titleStyle { theme::font(theme::TextRole::TitleSmall, QFont::Bold), theme::color(theme::kInk), 0, 2 };
    // drawTextBlock's returned height, plus 4 px, moves y so the description starts below the
    // title.
    y += drawTextBlock(p, QPointF(box.left() + pad, y), task_.title, titleStyle, textWidth) + 4;
    TextStyle bodyStyle { theme::font(theme::TextRole::BodySmall), theme::color(theme::kBodyInk), 0, 2 };
    drawTextBlock(p, QPointF(box.left() + pad, y), task_.description, bodyStyle, textWidth);

    TextStyle bottomStyle { theme::font(theme::TextRole::LabelLarge, QFont::DemiBold),
        action_ ? family.accent : theme::color(theme::kMutedInk), 0, 1 };
    // Reserves 22 px at the right for the 18 px arrow, only when an action exists.
    const double arrow = action_ ? 22 : 0;
    // The bottom line is anchored to the box's bottom by the height of one measured line, not
    // placed after the description.
    const double bottomY = box.bottom() - pad - textHeight(QStringLiteral("X"), bottomStyle, textWidth);
    drawTextBlock(p, QPointF(box.left() + pad, bottomY), bottomText(), bottomStyle, textWidth - arrow);
    if (action_)
        p.drawPixmap(QPointF(box.right() - pad - 18, bottomY),
            iconPixmap(Icon::ArrowForward, 18, family.accent, devicePixelRatioF()));
}

// ---- Home tab -------------------------------------------------------------------------------

RatioTileGrid::Shape StudentHomeTab::taskGridShape(double width)
{
    // Picks columns and ratio by width: e.g. 900 px gives 3 columns at 1.28, 500 px gives 2 at
    // 1.18, and under 420 px one column at 1.42.
    if (width >= 1240)
        return { 4, 1.28 };
    if (width >= 860)
        return { 3, 1.28 };
    if (width >= 420)
        return { 2, 1.18 };
    return { 1, 1.42 };
}

StudentHomeTab::StudentHomeTab(QString email, StudentHomeActions actions, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("studentHomeTab"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling, so the content is laid out to the viewport's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ScrollContent;
    content->setObjectName(QStringLiteral("homeColumn"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kOuterPadding, kOuterPadding, kOuterPadding, kOuterPadding);
    column->setSpacing(kSectionGap);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(buildOverview());
    column->addWidget(buildStartHere());
    column->addWidget(buildChatCard());
    scroll->setWidget(content);
    // Installed after the builders have set overview_ and nextStepHolder_, which eventFilter
    // compares against.
    overview_->installEventFilter(this);
    nextStepHolder_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

QWidget* StudentHomeTab::buildOverview()
{
    overview_ = new QWidget;
    auto* column = new QVBoxLayout(overview_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* hero = new HomePanel(theme::color(kDarkPanel), Qt::transparent, 26);
    hero->setObjectName(QStringLiteral("homeHero"));
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(24, 24, 24, 24);
    heroBlock_ = new QWidget;
    auto* block = new QVBoxLayout(heroBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    block->addWidget(
        workspacePill(QStringLiteral("Student home"), QColor(255, 255, 255, 38), Qt::white), 0, Qt::AlignLeft);
    // Empty until refresh() writes the greeting with the first name.
    greeting_ = whiteLabel(QString(), theme::TextRole::HeadlineSmall, QFont::Bold);
    greeting_->setObjectName(QStringLiteral("homeGreeting"));
    block->addWidget(greeting_);
    block->addWidget(whiteLabel(QStringLiteral("A calm overview of your student journey, saved choices, documents, "
                                               "consultations, and application support in one place."),
        theme::TextRole::BodyMedium));
    heroRow->addWidget(heroBlock_, 1);
    // The stretch takes up the space left when applyWidths caps the hero block's width.
    heroRow->addStretch(0);
    column->addWidget(hero);

    auto* box = new HomePanel(QColor::fromRgb(0xFFFFFCF6), theme::color(theme::kBorder), 24);
    box->setObjectName(QStringLiteral("workspaceOverview"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(18, 18, 18, 18);
    boxColumn->setSpacing(12);
    boxColumn->addWidget(theme::label(QStringLiteral("Workspace overview"), theme::TextRole::TitleMedium));
    metricStrip_ = new MetricStrip;
    // The order here must match the values list in refresh(), which fills metrics_ by index.
    const struct {
        const char* label;
        AnyIcon icon;
    } cards[] = {
        { "Profile", WorkspaceIcon::Account },
        { "Saved choices", WorkspaceIcon::TravelExplore },
        { "Applications", WorkspaceIcon::Checklist },
        { "Next consultation", Icon::Calendar },
        { "Documents ready", Icon::Folder },
        { "Assigned counsellor", WorkspaceIcon::PersonSearch },
    };
    for (const auto& card : cards) {
        auto* metric = new HomeWorkspaceMetricCard(QString::fromLatin1(card.label), QString(), card.icon);
        metrics_.append(metric);
        metricStrip_->addCard(metric);
    }
    boxColumn->addWidget(metricStrip_);
    column->addWidget(box);
    return overview_;
}

QWidget* StudentHomeTab::buildStartHere()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(theme::label(
        QStringLiteral("Use this setup flow to keep your profile, choices, and documents ready for faster support."),
        theme::TextRole::BodyMedium));

    nextStepHolder_ = new QWidget;
    // A QBoxLayout rather than a fixed direction, so applyWidths can switch between stacked and
    // side by side.
    nextStep_ = new QBoxLayout(QBoxLayout::TopToBottom, nextStepHolder_);
    nextStep_->setContentsMargins(0, 0, 0, 0);
    nextStep_->setSpacing(14);

    auto* left = new HomePanel(Qt::white, theme::color(theme::kBorder), 22);
    left->setObjectName(QStringLiteral("nextStepPanel"));
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(18, 18, 18, 18);
    leftColumn->setSpacing(8);
    nextIcon_ = new QLabel;
    leftColumn->addWidget(nextIcon_);
    leftColumn->addWidget(workspacePill(QStringLiteral("Recommended next step"), QColor::fromRgb(0xFFFFF4DD),
                              QColor::fromRgb(0xFF9A6B08)),
        0, Qt::AlignLeft);
    nextTitle_ = theme::label(QString(), theme::TextRole::TitleLarge);
    nextTitle_->setObjectName(QStringLiteral("nextStepTitle"));
    leftColumn->addWidget(nextTitle_);
    nextDescription_ = theme::label(QString(), theme::TextRole::BodyMedium);
    nextDescription_->setObjectName(QStringLiteral("nextStepDescription"));
    leftColumn->addWidget(nextDescription_);
    leftColumn->addStretch(1);

    auto* right = new HomePanel(theme::color(kDarkPanel), Qt::transparent, 22);
    right->setObjectName(QStringLiteral("setupProgressPanel"));
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(18, 18, 18, 18);
    rightColumn->setSpacing(8);
    rightColumn->addWidget(whiteLabel(QStringLiteral("Setup progress"), theme::TextRole::TitleSmall));
    progressPercent_ = whiteLabel(QString(), theme::TextRole::HeadlineMedium, QFont::ExtraBold);
    progressPercent_->setObjectName(QStringLiteral("progressPercent"));
    rightColumn->addWidget(progressPercent_);
    progressCount_ = whiteLabel(QString(), theme::TextRole::BodyMedium);
    progressCount_->setObjectName(QStringLiteral("progressCount"));
    rightColumn->addWidget(progressCount_);
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("setupProgressBar"));
    // A 0 to 1000 range gives per-mille steps; refresh() sets lround(fraction * 1000).
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(8);
    progressBar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,50); border: none; "
                                               "border-radius: 4px; } QProgressBar::chunk { background: #D8A84E; "
                                               "border-radius: 4px; }"));
    rightColumn->addWidget(progressBar_);
    nextButton_ = theme::filledButton(QString());
    nextButton_->setObjectName(QStringLiteral("nextStepButton"));
    nextButton_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #0C4A4E; }"));
    rightColumn->addWidget(nextButton_);
    rightColumn->addStretch(1);
    // Runs the next action only when refresh() resolved one with a callable run.
    connect(nextButton_, &QPushButton::clicked, this, [this] {
        if (nextAction_ && nextAction_->run)
            nextAction_->run();
    });

    // Stretch 7 to 4 gives the next-step panel the wider share when side by side.
    nextStep_->addWidget(left, 7);
    nextStep_->addWidget(right, 4);
    column->addWidget(nextStepHolder_);

    taskGrid_ = new RatioTileGrid(&StudentHomeTab::taskGridShape);
    taskGrid_->setObjectName(QStringLiteral("startHereGrid"));
    // Five tiles; refresh() fills them by index up to the smaller of this count and the task
    // count.
    for (int i = 0; i < 5; ++i) {
        auto* tile = new StartHereTaskCard;
        taskCards_.append(tile);
        taskGrid_->addTile(tile);
    }
    column->addWidget(taskGrid_);

    readyChip_ = new InfoChip(Icon::Flag, QString());
    readyChip_->setObjectName(QStringLiteral("readyChip"));
    auto* card = new SectionCard(QStringLiteral("Start here"), body, readyChip_);
    card->setObjectName(QStringLiteral("startHereCard"));
    return card;
}

QWidget* StudentHomeTab::buildChatCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    chatIntro_ = theme::label(QString(), theme::TextRole::BodyMedium);
    chatIntro_->setObjectName(QStringLiteral("chatIntro"));
    column->addWidget(chatIntro_);
    chatRows_ = new QVBoxLayout;
    chatRows_->setSpacing(8);
    column->addLayout(chatRows_);
    openChat_ = theme::filledButton(QStringLiteral("Open Private Chat"));
    openChat_->setObjectName(QStringLiteral("openPrivateChatButton"));
    openChat_->setIcon(makeWorkspaceIcon(WorkspaceIcon::ChatBubble, Qt::white));
    auto* holder = new QHBoxLayout;
    holder->addWidget(openChat_);
    holder->addStretch(1);
    column->addLayout(holder);
    connect(openChat_, &QPushButton::clicked, this, [this] {
        // The student is looked up at click time, so the chat page gets the current name, or an
        // empty one when the student isn't loaded.
        const StudentRecord* student = VelmoraScope::find(this)->store().findStudent(email_);
        Navigator::of(this).push(buildStudentChatPage(email_, student ? student->name : QString()));
    });
    chatCard_ = new SectionCard(QStringLiteral("Private chat with Velmora"), body);
    chatCard_->setObjectName(QStringLiteral("privateChatCard"));
    return chatCard_;
}

void StudentHomeTab::refresh()
{
    const VelmoraStore& store = VelmoraScope::of(this);
    const StudentRecord* found = store.findStudent(email_);
    // A missing student falls back to unloadedStudent(email_), so figures and tasks still have a
    // record to read.
    const StudentRecord student = found ? *found : unloadedStudent(email_);
    const QList<ConsultationRecord> consultations = store.consultationsForStudent(email_);

    const StudentHomeFigures figures = studentHomeFigures(store, student, consultations);
    greeting_->setText(QStringLiteral("Welcome back, ") + figures.firstName);
    // Six values in the order of the cards array; the profile figure shows out of 5, e.g. "3/5".
    const QStringList values
        = { QString::number(figures.profile) + QStringLiteral("/5"), QString::number(figures.savedChoices),
              QString::number(figures.applications), figures.nextConsultation, figures.documents, figures.counsellor };
    for (int i = 0; i < metrics_.size(); ++i)
        metrics_[i]->setValue(values[i]);

    const QList<StudentSetupTask> tasks = buildStudentSetupTasks(student, consultations);
    int done = 0;
    int next = -1;
    // next becomes the index of the first unfinished task and stays -1 when all are done or there
    // are none.
    for (int i = 0; i < tasks.size(); ++i) {
        if (tasks[i].isDone)
            ++done;
        else if (next < 0)
            next = i;
    }
    // e.g. 3 of 5 done gives 0.6, shown as 60% with bar value 600; an empty task list gives 0%.
    const double fraction = tasks.isEmpty() ? 0 : double(done) / double(tasks.size());
    const int percent = int(std::lround(fraction * 100));
    readyChip_->setLabel(QString::number(percent) + QStringLiteral("% ready"));
    progressPercent_->setText(QString::number(percent) + QStringLiteral("%"));
    progressCount_->setText(QStringLiteral("%1/%2 done").arg(done).arg(tasks.size()));
    progressBar_->setValue(int(std::lround(fraction * 1000)));
    if (next >= 0) {
        const StudentSetupTask& task = tasks[next];
        nextIcon_->setPixmap(anyIconPixmap(task.icon, 28, theme::color(theme::kSeed), devicePixelRatioF()));
        nextTitle_->setText(task.title);
        nextDescription_->setText(task.description);
        // The action may resolve to nothing, which hides the button below.
        nextAction_ = resolveTaskAction(task, actions_);
    } else {
        nextIcon_->setPixmap(
            workspaceIconPixmap(WorkspaceIcon::CheckCircle, 28, theme::color(theme::kSeed), devicePixelRatioF()));
        nextTitle_->setText(QStringLiteral("Setup complete"));
        nextDescription_->setText(
            QStringLiteral("You have completed the key setup steps. Review your profile and continue where needed."));
        nextAction_.reset();
    }
    nextButton_->setVisible(nextAction_.has_value());
    if (nextAction_) {
        nextButton_->setText(nextAction_->caption);
        // tasks[next] is valid here because nextAction_ is set only when next is non-negative.
        nextButton_->setIcon(makeAnyIcon(tasks[next].icon, theme::color(theme::kSeed)));
    }
    for (int i = 0; i < taskCards_.size() && i < tasks.size(); ++i)
        taskCards_[i]->setTask(tasks[i], i == next, resolveTaskAction(tasks[i], actions_));

    // The conversation preview: the latest three messages, oldest of them first.
    const bool narrow = isNarrowWindow(this);
    // Hidden on narrow windows; applyWidths repeats this on resizes.
    chatCard_->setVisible(!narrow);
    const QList<DirectMessage>& messages = student.directMessages;
    chatIntro_->setText(messages.isEmpty()
            ? QStringLiteral("No direct staff messages yet.")
            : QStringLiteral("Chat directly with your assigned staff member about documents, offers, and next steps."));
    // takeAt(0) returns null once the layout is empty, ending the loop; widget and item are
    // deleted separately.
    while (QLayoutItem* item = chatRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Starts three from the end, e.g. 5 messages show indices 2, 3 and 4; with fewer than three it
    // starts at 0.
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - 3); i < messages.size(); ++i) {
        const DirectMessage& m = messages[i];
        auto* row = new HomePanel(Qt::white, theme::color(theme::kBorder), 16);
        row->setObjectName(QStringLiteral("chatPreviewRow"));
        // The sender-and-text string read back by chatPreview().
        row->setProperty("preview", m.senderName + QStringLiteral(": ") + m.text);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(10);
        auto* icon = new QLabel;
        icon->setPixmap(iconPixmap(
            m.fromStaff ? Icon::SupportAgent : Icon::Person, 20, theme::color(theme::kSeed), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* sender = theme::label(m.senderName, theme::TextRole::LabelLarge);
        texts->addWidget(sender);
        texts->addWidget(theme::label(m.text, theme::TextRole::BodySmall));
        line->addLayout(texts, 1);
        auto* time = theme::label(formatLastSeen(m.createdAt), theme::TextRole::LabelSmall);
        // No wrapping, so the time stays on one line beside the message.
        time->setWordWrap(false);
        line->addWidget(time, 0, Qt::AlignTop);
        chatRows_->addWidget(row);
    }
    applyWidths();
}

QStringList StudentHomeTab::chatPreview() const
{
    QStringList result;
    // Reads each row's preview property in layout order; items without a widget are skipped.
    for (int i = 0; i < chatRows_->count(); ++i)
        if (QWidget* row = chatRows_->itemAt(i)->widget())
            result.append(row->property("preview").toString());
    return result;
}

void StudentHomeTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Narrowness depends on the window, so it is rechecked on every resize of the tab.
    applyWidths();
}

bool StudentHomeTab::eventFilter(QObject* watched, QEvent* event)
{
    // The hero block and the next-step panel follow their own widths, known only once
    // the column has placed them.
    if (event->type() == QEvent::Resize && (watched == overview_ || watched == nextStepHolder_))
        applyWidths();
    // The event is never consumed; it always continues to the base filter.
    return QWidget::eventFilter(watched, event);
}

void StudentHomeTab::applyWidths()
{
    const bool narrow = isNarrowWindow(this);
    metricStrip_->setNarrow(narrow);
    for (HomeWorkspaceMetricCard* card : metrics_)
        card->setCompact(narrow);
    chatCard_->setVisible(!narrow);
    const int panelWidth = overview_->width();
    // e.g. a 1000 px overview caps the hero block at min(680, 720) = 680 px and an 800 px one at
    // 576 px; under 760 px there is no cap.
    heroBlock_->setMaximumWidth(panelWidth >= 760 ? std::min(680, int(panelWidth * 0.72)) : QWIDGETSIZE_MAX);
    // At 760 px or wider the two next-step panels sit side by side; below that they stack.
    nextStep_->setDirection(nextStepHolder_->width() >= 760 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace velmora

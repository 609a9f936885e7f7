/*
 * Builds the student community page: a join view with suggested groups, a nickname field and a
 * consent box, and a member view with group chips, a post composer, load status rows and the
 * chosen group's feed. The constructor builds both views once, and refresh reads the store reached
 * through VelmoraScope and shows exactly one of them. Chips and post cards are rebuilt only when a
 * key list made from their shown text changes. Buttons start coroutines that the store detaches;
 * each runs its store call under an ActionGuard and shows a notice on success or refusal.
 */
#include "app/student/discovery/student_community_page.h"

#include "app/records/date_format.h"
#include "app/records/student_record.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/wrapping_check_box.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/store/community_nickname.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/workspace_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Only this many suggested groups get chips; the hero's Suggested count still counts all of them.
constexpr int kSuggestionChips = 4;
// Bounds, in text lines, for the height of the post field.
constexpr int kPostFieldMinLines = 1;
constexpr int kPostFieldMaxLines = 3;

// Sizes the post field to its text: it takes the document's height in lines and shows between one
// and three of them, with a scroll bar only past three.
void fitPostFieldToLines(QPlainTextEdit* field)
{
    // The plain-text layout measures its document in lines, wrapped lines included.
    const int needed = int(std::ceil(field->document()->documentLayout()->documentSize().height()));
    // A text the field grows to hold needs no scroll bar.
    field->setVerticalScrollBarPolicy(needed > kPostFieldMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A five-line message gives needed 5, a scroll bar as needed and three visible lines; an empty
    // field still shows one line.
    showLines(field, std::clamp(needed, kPostFieldMinLines, kPostFieldMaxLines));
}

// Notices shown after join, Not now, a refused post, a report and leaving.
const QString kJoined = QStringLiteral("You joined the optional Velmora community. Group-only posting is on, staff can "
                                       "review posts, and private contact sharing stays blocked.");
const QString kNotNow = QStringLiteral("No problem. You can join the Velmora community later whenever you are ready.");
const QString kPostBlocked
    = QStringLiteral("Post blocked. Community is group-only and personal contact details are not allowed.");
const QString kReported = QStringLiteral("Reported to Velmora staff for review.");
const QString kLeft = QStringLiteral("You left the student community.");

// A pill that only displays a group: the "origin" kind gets the public icon, any other kind the
// school icon, and the label goes into the chipText property as well as onto the pill.
QWidget* suggestionChip(const CommunityGroup& group)
{
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("suggestionChip"));
    chip->setProperty("chipText", group.label);
    // Lets the stylesheet's background and rounded corners paint on this plain widget.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#suggestionChip { background: #EAF3F1; border-radius: 12px; }"));
    // Maximum width makes the chip hug its content inside the flow layout.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(group.kind == QLatin1String("origin") ? Icon::Public : Icon::School, 16,
        theme::color(theme::kSeed), chip->devicePixelRatioF()));
    row->addWidget(icon);
    auto* text = new QLabel(group.label);
    // Plain text so a label with markup-like characters shows as typed.
    text->setTextFormat(Qt::PlainText);
    theme::styleLabel(text, theme::TextRole::LabelLarge, theme::color(theme::kInk), QFont::DemiBold);
    row->addWidget(text);
    return chip;
}

// Builds one feed card around a report button made by the caller; the card takes that button into
// its layout, so deleting the card deletes the button too.
QWidget* postCard(const CommunityPost& post, QPushButton* report)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("communityPostCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#communityPostCard { background: white; border: 1px solid #EBE4D5; border-radius: 18px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel* author = theme::label(post.authorLabel, theme::TextRole::TitleSmall);
    theme::styleLabel(author, theme::TextRole::TitleSmall, theme::color(theme::kInk), QFont::Bold);
    author->setObjectName(QStringLiteral("postAuthor"));
    top->addWidget(author);
    if (post.isPinned) {
        auto* pinned = new QLabel(QStringLiteral("Pinned"));
        pinned->setObjectName(QStringLiteral("pinnedChip"));
        pinned->setStyleSheet(QStringLiteral("QLabel { background: #F7F1E4; color: #16302B; border-radius: 10px; "
                                             "padding: 2px 10px; font-size: 12px; font-weight: 700; }"));
        top->addWidget(pinned);
    }
    // The stretch pushes the post's age to the right edge, after the author and the optional
    // Pinned badge.
    top->addStretch(1);
    QLabel* age = theme::label(formatLastSeen(post.createdAt), theme::TextRole::BodySmall);
    // The age stays on one line so a narrow card wraps the text below, not the age.
    age->setWordWrap(false);
    top->addWidget(age);
    column->addLayout(top);
    QLabel* text = theme::label(post.text, theme::TextRole::BodyMedium);
    text->setObjectName(QStringLiteral("postText"));
    column->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(report);
    column->addLayout(actions);
    return card;
}

} // namespace

// Every member widget is made here; suggestionFlow_ and feed_ start null and are set in the body,
// and the email is trimmed and lowercased before any store lookup uses it.
StudentCommunityPage::StudentCommunityPage(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(email.trimmed().toLower())
    , hero_(new HeroSummary(QStringLiteral("Moderated student community"),
          QStringLiteral("Join only if you want to. Students can post in shared groups for the same university or "
                         "place of origin, but there is no personal student-to-student messaging and Velmora staff can "
                         "review all content."),
          {}))
    , joinView_(new QWidget)
    , suggestionBox_(new QWidget)
    , suggestionHeading_(
          theme::label(QStringLiteral("You would be added to groups like:"), theme::TextRole::TitleSmall))
    , suggestionFlow_(nullptr)
    , noSuggestions_(new StatusBanner(QStringLiteral("Add your university choices or place of origin in your profile "
                                                     "first, and we will suggest the right groups for you here."),
          theme::color(theme::kWarmTint)))
    , nickname_(new QLineEdit)
    , consent_(new WrappingCheckBox(QStringLiteral("I understand this is optional, staff-moderated, and does not allow "
                                            "personal contact sharing or private student-to-student messaging.")))
    , join_(theme::filledButton(QStringLiteral("Accept and Join")))
    , notNow_(theme::textButton(QStringLiteral("Not now")))
    , memberView_(new QWidget)
    , noGroups_(theme::label(QStringLiteral("Add your university choices or place of origin in your profile to unlock "
                                            "relevant community groups."),
          theme::TextRole::BodyMedium))
    , chipBox_(new QWidget)
    , chipFlow_(new FlowLayout(8, 8, chipBox_))
    , composer_(new QWidget)
    , groupDescription_(theme::label(QString(), theme::TextRole::BodyMedium))
    , postField_(new QPlainTextEdit)
    , post_(theme::filledButton(QStringLiteral("Post")))
    , leave_(theme::outlinedButton(QStringLiteral("Leave Community")))
    , loading_(new StatusBanner(QStringLiteral("Loading community posts..."), theme::color(theme::kWarmTint)))
    , failure_(new QWidget)
    , retry_(theme::outlinedButton(QStringLiteral("Retry")))
    , feed_(nullptr)
    , feedColumn_(new QVBoxLayout)
    , noPosts_(
          theme::label(QStringLiteral("No posts yet. Start the conversation with a question or a tip for the group."),
              theme::TextRole::BodyMedium))
{
    setObjectName(QStringLiteral("studentCommunityPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page scrolls only vertically, so its content wraps to the window's width.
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
    column->addWidget(new StatusBanner(QStringLiteral("Community is optional. We only add you if you accept, contact "
                                                      "details stay hidden, and Velmora staff can review the space for "
                                                      "safety."),
        theme::color(theme::kWarmTint), Icon::VerifiedUser));

    // ---- Member view ----
    auto* memberColumn = new QVBoxLayout(memberView_);
    // The member view is added above the join view; refresh keeps exactly one of the two visible.
    memberColumn->setContentsMargins(0, 0, 0, 0);
    memberColumn->setSpacing(16);
    memberView_->setObjectName(QStringLiteral("communityMemberView"));
    noGroups_->setObjectName(QStringLiteral("noGroups"));
    chipFlow_->setContentsMargins(0, 0, 0, 0);
    auto* composerColumn = new QVBoxLayout(composer_);
    composerColumn->setContentsMargins(0, 0, 0, 0);
    composerColumn->setSpacing(10);
    composerColumn->addWidget(groupDescription_);
    postField_->setObjectName(QStringLiteral("postField"));
    // One line when empty, growing with the message up to three, then scrolling.
    fitPostFieldToLines(postField_);
    // Refitting on every document size change keeps the height following the text, wrapped lines
    // included; the field is the connection's context, so the link ends with it.
    connect(postField_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, postField_,
        [field = postField_] { fitPostFieldToLines(field); });
    composerColumn->addWidget(theme::labelledField(QStringLiteral("Share a message with this group"), postField_));
    post_->setObjectName(QStringLiteral("postButton"));
    auto* postRow = new QHBoxLayout;
    postRow->addWidget(post_);
    postRow->addStretch(1);
    composerColumn->addLayout(postRow);
    leave_->setObjectName(QStringLiteral("leaveCommunity"));
    leave_->setIcon(makeWorkspaceIcon(WorkspaceIcon::Logout, theme::color(theme::kSeed)));
    auto* leaveRow = new QWidget;
    auto* leaveLine = new QHBoxLayout(leaveRow);
    leaveLine->setContentsMargins(0, 0, 0, 0);
    leaveLine->addWidget(leave_);
    leaveLine->addStretch(1);
    memberColumn->addWidget(
        sectionCard(QStringLiteral("Your community groups"), { noGroups_, chipBox_, composer_, leaveRow }));
    // The loading banner, failure row and feed have their visibility set by refreshMemberView on
    // each refresh.
    loading_->setObjectName(QStringLiteral("communityLoading"));
    memberColumn->addWidget(loading_);
    failure_->setObjectName(QStringLiteral("communityFailure"));
    retry_->setObjectName(QStringLiteral("communityRetry"));
    auto* failureRow = new QHBoxLayout(failure_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->addWidget(
        theme::label(QStringLiteral("Community posts could not be loaded right now."), theme::TextRole::BodyMedium), 1);
    failureRow->addWidget(retry_);
    memberColumn->addWidget(failure_);
    auto* feedBody = new QWidget;
    feedColumn_->setContentsMargins(0, 0, 0, 0);
    feedColumn_->setSpacing(10);
    feedBody->setLayout(feedColumn_);
    noPosts_->setObjectName(QStringLiteral("noPosts"));
    // The feed card starts untitled; refreshMemberView gives it the chosen group's name.
    feed_ = sectionCard(QString(), { noPosts_, feedBody });
    feed_->setObjectName(QStringLiteral("communityFeed"));
    memberColumn->addWidget(feed_);
    column->addWidget(memberView_);

    // ---- Join view ----
    joinView_->setObjectName(QStringLiteral("communityJoinView"));
    auto* joinColumn = new QVBoxLayout(joinView_);
    joinColumn->setContentsMargins(0, 0, 0, 0);
    auto* suggestionColumn = new QVBoxLayout(suggestionBox_);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(8);
    suggestionColumn->addWidget(suggestionHeading_);
    // refreshJoinView empties and refills this flow whenever the shown suggestions change.
    auto* suggestionChips = new QWidget;
    suggestionFlow_ = new FlowLayout(8, 8, suggestionChips);
    suggestionFlow_->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->addWidget(suggestionChips);
    nickname_->setObjectName(QStringLiteral("nicknameField"));
    nickname_->setPlaceholderText(QStringLiteral("Nickname or first name"));
    nickname_->addAction(makeIcon(Icon::Badge, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    consent_->setObjectName(QStringLiteral("consentBox"));
    join_->setObjectName(QStringLiteral("joinButton"));
    join_->setIcon(makeWorkspaceIcon(WorkspaceIcon::Group, Qt::white));
    notNow_->setObjectName(QStringLiteral("notNowButton"));
    auto* buttons = new QWidget;
    // A flow layout lets Join and Not now wrap onto two lines on a narrow page.
    auto* buttonFlow = new FlowLayout(8, 8, buttons);
    buttonFlow->setContentsMargins(0, 0, 0, 0);
    buttonFlow->addWidget(join_);
    buttonFlow->addWidget(notNow_);
    QList<QWidget*> joinContent { theme::label(QStringLiteral("This is completely optional. If you accept, we will "
                                                              "place you into relevant student groups based on your "
                                                              "university choices or place of origin."),
        theme::TextRole::BodyMedium) };
    joinContent.append(detailBullets({ QStringLiteral("You will only appear in Velmora groups if you accept."),
        QStringLiteral("Other students will only see your first name or nickname, never your email or phone number."),
        QStringLiteral("Private student-to-student messaging is not available in the community."),
        QStringLiteral("Velmora staff can review, pin, or remove misleading or unsafe content.") }));
    joinContent.append({ suggestionBox_, noSuggestions_,
        theme::labelledField(QStringLiteral("Nickname or first name"), nickname_), consent_, buttons });
    joinColumn->addWidget(sectionCard(QStringLiteral("Would you like to join the Velmora community?"), joinContent));
    column->addWidget(joinView_);
    column->addStretch(1);

    // Join is enabled only with a non-blank nickname and consent, so both inputs recheck it on
    // each change.
    connect(nickname_, &QLineEdit::textChanged, this, &StudentCommunityPage::updateJoinEnabled);
    connect(consent_, &QCheckBox::toggled, this, &StudentCommunityPage::updateJoinEnabled);
    // Hands an action's coroutine to the store to run detached; with no scope nothing is detached,
    // and each action itself sees no store and returns at once.
    const auto run = [this](QCoro::Task<> task) {
        if (VelmoraStore* s = store())
            s->detach(std::move(task), QStringLiteral("StudentCommunityPage"));
    };
    connect(join_, &QPushButton::clicked, this, [this, run] { run(acceptAndJoin()); });
    // Not now changes nothing stored; the join view stays where it is.
    connect(notNow_, &QPushButton::clicked, this, [this] { showNotice(this, kNotNow); });
    connect(post_, &QPushButton::clicked, this, [this, run] { run(postMessage()); });
    connect(leave_, &QPushButton::clicked, this, [this, run] { run(leaveCommunity()); });
    connect(retry_, &QPushButton::clicked, this, [this, run] { run(retryLoad()); });
    // Join starts disabled, since the nickname is empty until refresh prefills it.
    updateJoinEnabled();
}

// The store comes from the nearest VelmoraScope found from this widget; it is null when none is
// found, and every caller checks it.
VelmoraStore* StudentCommunityPage::store() const
{
    VelmoraScope* scope = VelmoraScope::find(this);
    return scope ? &scope->store() : nullptr;
}

void StudentCommunityPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    // The isSubscribed check keeps repeated shows from subscribing the page more than once.
    if (!scope->isSubscribed(this))
        scope->subscribe(this);
    // Opening the page is a visit: it loads the posts, or tries again after a failed
    // load. Redraws never do.
    if (!std::exchange(loadRequested_, true))
        scope->store().detach(scope->store().retryCommunityLoad(), QStringLiteral("StudentCommunityPage"));
    // Drawing from the current store state here means the page shows at once while the posts load.
    refresh();
}

// Works out membership from communityOptIn, picks the current group and sets the hero stats before
// filling whichever view is shown.
void StudentCommunityPage::refresh()
{
    VelmoraStore* s = store();
    if (!s)
        return;
    VelmoraStore& store = *s;
    const StudentRecord* student = store.findStudent(email_);
    const bool member = student && student->communityOptIn;
    const QList<CommunityGroup> suggestions = store.communityGroupSuggestions(email_);
    const QList<CommunityGroup> groups = store.recommendedCommunityGroups(email_);

    // The current group is chosen afresh each time: the group whose id was last clicked, else the
    // first group, else none; a clicked group that is no longer offered falls back to the first.
    currentGroup_ = CommunityGroup();
    for (const CommunityGroup& group : groups)
        if (group.id == chosenGroupId_)
            currentGroup_ = group;
    if (currentGroup_.id.isEmpty() && !groups.isEmpty())
        currentGroup_ = groups.first();
    // With no current group the Posts stat is 0.
    const qsizetype posts = currentGroup_.id.isEmpty() ? 0 : store.communityPostsForGroup(currentGroup_.id).size();

    QList<SummaryStat> stats;
    // Members see how many groups they are in; others see how many groups are suggested.
    stats.append(member ? SummaryStat { QStringLiteral("Groups"), QString::number(groups.size()) }
                        : SummaryStat { QStringLiteral("Suggested"), QString::number(suggestions.size()) });
    stats.append({ QStringLiteral("Posts"), QString::number(posts) });
    stats.append({ QStringLiteral("Safety"), QStringLiteral("Staff reviewed") });
    // Compares label and value pairwise so setContent runs only when a stat actually differs.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    memberView_->setVisible(member);
    joinView_->setVisible(!member);
    // Prefilling runs for members too, so leaving and returning to the join view finds a nickname
    // ready.
    prefillNickname(store);
    if (member)
        refreshMemberView(store, groups);
    else
        refreshJoinView(store, suggestions);
}

// Fills the nickname field only while it is empty, so typed text is never overwritten.
void StudentCommunityPage::prefillNickname(VelmoraStore& store)
{
    if (!nickname_->text().isEmpty())
        return;
    const StudentRecord* student = store.findStudent(email_);
    if (!student)
        return;
    // A stored nickname the store would refuse is never offered again.
    QString nickname = student->communityNickname;
    // Without a usable stored nickname the first word of the name is used: "First Last" gives
    // "First"; a name starting with a space gives an empty first word, and the field stays empty.
    if (nickname.isEmpty() || communityNicknameRefusal(nickname))
        nickname = student->name.section(u' ', 0, 0);
    if (!nickname.isEmpty())
        nickname_->setText(nickname);
}

// Join stays disabled during a running join and when the nickname is only spaces.
void StudentCommunityPage::updateJoinEnabled()
{
    join_->setEnabled(!joining_ && !nickname_->text().trimmed().isEmpty() && consent_->isChecked());
}

// Shows up to kSuggestionChips chips, rebuilding them only when the kind and label of the shown
// groups change.
void StudentCommunityPage::refreshJoinView(VelmoraStore&, const QList<CommunityGroup>& suggestions)
{
    const QList<CommunityGroup> shown = suggestions.mid(0, kSuggestionChips);
    QStringList keys;
    for (const CommunityGroup& group : shown)
        keys.append(group.kind + u'\n' + group.label);
    // Visibility is set before the early return so it stays correct even when the chips are
    // unchanged.
    suggestionBox_->setVisible(!suggestions.isEmpty());
    noSuggestions_->setVisible(suggestions.isEmpty());
    if (keys == suggestionKeys_)
        return;
    suggestionKeys_ = keys;
    suggestionLabels_.clear();
    // Takes each item out of the flow and deletes its chip along with the layout item.
    while (QLayoutItem* item = suggestionFlow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityGroup& group : shown) {
        suggestionFlow_->addWidget(suggestionChip(group));
        // suggestionChipLabels returns this list, which always matches the chips in the flow.
        suggestionLabels_.append(group.label);
    }
}

// Fills the member view: placeholders, group chips, load status and the current group's feed, each
// rebuilt only when its key list changes.
void StudentCommunityPage::refreshMemberView(VelmoraStore& store, const QList<CommunityGroup>& groups)
{
    noGroups_->setVisible(groups.isEmpty());
    chipBox_->setVisible(!groups.isEmpty());
    // The leave button sits in its own row widget, so hiding that parent hides the whole row when
    // there are no groups.
    leave_->parentWidget()->setVisible(!groups.isEmpty());
    composer_->setVisible(!currentGroup_.id.isEmpty());

    QStringList keys;
    for (const CommunityGroup& group : groups)
        keys.append(group.id + u'\n' + group.label);
    // Chips are keyed on id and label; a new, removed or renamed group rebuilds them all.
    if (keys != groupKeys_) {
        groupKeys_ = keys;
        // Deleting a chip also removes it from chipFlow_.
        qDeleteAll(groupChips_);
        groupChips_.clear();
        for (const CommunityGroup& group : groups) {
            auto* chip = new QPushButton(group.label);
            chip->setObjectName(QStringLiteral("groupChip"));
            chip->setProperty("groupId", group.id);
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(QStringLiteral(
                "QPushButton { background: white; color: #16302B; border: 1px solid #D4E6E2; border-radius: 14px; "
                "padding: 6px 14px; font-weight: 600; } QPushButton:checked { background: #0C4A4E; color: white; "
                "border-color: #0C4A4E; }"));
            const QString id = group.id;
            // A click records the group's id and redraws, which moves the checked chip,
            // description and feed to that group.
            connect(chip, &QPushButton::clicked, this, [this, id] {
                chosenGroupId_ = id;
                refresh();
            });
            chipFlow_->addWidget(chip);
            groupChips_.append(chip);
        }
        // Tab order follows the chips in display order.
        followTilesInTabOrder(chipBox_, QList<QWidget*>(groupChips_.begin(), groupChips_.end()));
    }
    // Checked state is set on every refresh, since the current group can change without a rebuild.
    for (QPushButton* chip : groupChips_)
        chip->setChecked(chip->property("groupId").toString() == currentGroup_.id);
    if (groupDescription_->text() != currentGroup_.description)
        groupDescription_->setText(currentGroup_.description);

    // The loading banner shows only before the first successful load; the failure row hides while
    // a retry is loading.
    const bool loading = store.communityLoading && !store.communityLoaded;
    loading_->setVisible(loading);
    failure_->setVisible(store.communityLoadFailed && !store.communityLoading);

    feed_->setVisible(!currentGroup_.id.isEmpty());
    if (currentGroup_.id.isEmpty())
        return;
    feed_->setTitle(currentGroup_.label + QStringLiteral(" feed"));
    // The feed is keyed on each post's id, author, text, pinned flag and formatted age, so a
    // change in the shown age also rebuilds the cards.
    const QList<CommunityPost> posts = store.communityPostsForGroup(currentGroup_.id);
    noPosts_->setVisible(posts.isEmpty());
    QStringList feedKeys;
    QStringList ids;
    for (const CommunityPost& post : posts) {
        feedKeys.append(QStringList {
            post.id, post.authorLabel, post.text, post.isPinned ? "1" : "0", formatLastSeen(post.createdAt) }
                            .join(u'\n'));
        ids.append(post.id);
    }
    if (feedKeys == feedKeys_)
        return;
    feedKeys_ = feedKeys;
    feedIds_ = ids;
    // The old report buttons are cleared before their cards are deleted, so reportButton never
    // returns a deleted button.
    reportButtons_.clear();
    while (QLayoutItem* item = feedColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityPost& post : posts) {
        QPushButton* report = theme::textButton(QStringLiteral("Report post"));
        report->setObjectName(QStringLiteral("reportPost"));
        report->setIcon(makeIcon(Icon::Flag, theme::color(theme::kSeed)));
        const QString id = post.id;
        // The lambda captures the post id, and reportPost looks the button up again by that id.
        connect(report, &QPushButton::clicked, this, [this, id] {
            if (VelmoraStore* s = this->store())
                s->detach(reportPost(id), QStringLiteral("StudentCommunityPage"));
        });
        reportButtons_.append({ post.id, report });
        feedColumn_->addWidget(postCard(post, report));
    }
    // The cards' tab order follows their order in the feed.
    QList<QWidget*> cards;
    for (int i = 0; i < feedColumn_->count(); ++i)
        cards.append(feedColumn_->itemAt(i)->widget());
    followTilesInTabOrder(feedColumn_->parentWidget(), cards);
}

QStringList StudentCommunityPage::suggestionChipLabels() const
{
    return suggestionLabels_;
}

// Linear search over the current feed's report buttons; null when the post is not in the shown
// feed.
QPushButton* StudentCommunityPage::reportButton(const QString& postId) const
{
    for (const auto& [id, button] : reportButtons_)
        if (id == postId)
            return button;
    return nullptr;
}

// Rechecks the Join button's conditions, since a click can arrive after they changed.
QCoro::Task<> StudentCommunityPage::acceptAndJoin()
{
    VelmoraStore* s = store();
    if (!s || nickname_->text().trimmed().isEmpty() || !consent_->isChecked() || joining_)
        co_return;
    // The QPointer tells whether the page still exists after the await, before any member is
    // touched.
    QPointer<StudentCommunityPage> self(this);
    joining_ = true;
    ActionGuard guard(this, { join_ });
    const bool joined = co_await guard.run(s->updateCommunityPreferenceAndSync(true, nickname_->text(), email_));
    if (!self)
        co_return;
    joining_ = false;
    // On a refused or failed join the join view stays, with the nickname and consent as they were.
    if (!joined)
        co_return;
    // The member view takes the join view's place now, not on the next redraw, so the
    // focus can move on from the hidden button to the post field.
    refresh();
    guard.handFocusTo(postField_);
    showNotice(this, kJoined);
}

// Posts the trimmed message to the current group; a blank message or no current group does
// nothing.
QCoro::Task<> StudentCommunityPage::postMessage()
{
    VelmoraStore* s = store();
    const QString text = postField_->toPlainText().trimmed();
    if (!s || text.isEmpty() || currentGroup_.id.isEmpty())
        co_return;
    ActionGuard guard(this, { post_ });
    const std::optional<bool> posted = co_await guard.run(s->createCommunityPostAndSync(currentGroup_, email_, text));
    // With no result the text stays in the field and no notice is shown.
    if (!posted)
        co_return;
    // A refused post keeps its text so the student can edit it after the blocked notice.
    if (*posted)
        postField_->clear();
    else
        showNotice(this, kPostBlocked);
}

// Reports one post under a guard on its report button and shows the notice only when the store
// call succeeds.
QCoro::Task<> StudentCommunityPage::reportPost(QString postId)
{
    VelmoraStore* s = store();
    if (!s)
        co_return;
    ActionGuard guard(this, { reportButton(postId) });
    if (!co_await guard.run(s->reportCommunityPostAndSync(postId)))
        co_return;
    showNotice(this, kReported);
}

// Turns the opt-in off and shows a notice once the store call succeeds.
QCoro::Task<> StudentCommunityPage::leaveCommunity()
{
    VelmoraStore* s = store();
    if (!s)
        co_return;
    // The stored nickname stays as it is; leaving never asks to change it.
    const StudentRecord* student = s->findStudent(email_);
    // The field's text is sent only when the store has no record for this email.
    const QString nickname = student ? student->communityNickname : nickname_->text();
    ActionGuard guard(this, { leave_ });
    if (!co_await guard.run(s->updateCommunityPreferenceAndSync(false, nickname, email_)))
        co_return;
    showNotice(this, kLeft);
}

// Retries the posts load and shows no notice; the loading and failure rows read the store's flags
// on the next refresh.
QCoro::Task<> StudentCommunityPage::retryLoad()
{
    VelmoraStore* s = store();
    if (!s)
        co_return;
    ActionGuard guard(this, { retry_ });
    co_await guard.run(s->retryCommunityLoad());
}

} // namespace velmora

/*
 * Builds the staff support tab: a hero of counts, a support inbox column of case cards and a
 * community moderation column of post cards, all redrawn from the store by refresh(). Each refresh
 * reuses the cards kept by id in cases_ and posts_, creates cards for new ids, deletes cards whose
 * ids dropped out, and moves widgets only when the order changed. A card's signals start the
 * changeStatus or moderate coroutines, which mark the id in busyCases_ or busyPosts_ so that
 * refreshes keep the card disabled until the store call ends. The constructor starts a community
 * load; the tab subscribes to its scope on first show.
 */
#include "app/staff/workspace/staff_support_tab.h"

#include "app/records/support_format.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/staff/workspace/staff_support_cards.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Trimming and lower-casing means surrounding spaces or letter case do not keep two spellings of
// one address apart.
QString addressKey(const QString& email)
{
    return email.trimmed().toLower();
}

// ownKey must already be an addressKey result; a case counts as the member's own only when the
// assigned address matches it and the status is not closed.
bool isOwnOpenCase(const SupportCase& supportCase, const QString& ownKey)
{
    return addressKey(supportCase.assignedStaffEmail) == ownKey && !isClosedSupportStatus(supportCase.status);
}

// Puts `widgets` in `column` in that order, moving only when the order changed.
template <typename Card> void placeInOrder(QVBoxLayout* column, const QList<Card*>& order, QList<Card*>& shown)
{
    // Compared element by element: QList's own comparison hands memcmp a null pointer
    // when both lists are empty.
    if (std::equal(order.begin(), order.end(), shown.begin(), shown.end()))
        return;
    // Removing every card and adding them back in order leaves the column holding exactly these
    // cards in the new order; for a card not yet in the column the removal does nothing.
    for (Card* card : order)
        column->removeWidget(card);
    for (Card* card : order) {
        column->addWidget(card);
        card->show();
    }
    // Recording the placed order lets the next call with the same order return at the equality
    // test.
    shown = order;
}

} // namespace

// The widgets are created in the initializer list and only arranged here; refreshInbox and
// refreshModeration later decide which of the empty, loading and failure lines are visible.
StaffSupportTab::StaffSupportTab(VelmoraStore& store, QString staffEmail, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , staffEmail_(std::move(staffEmail))
    , hero_(new HeroSummary(QStringLiteral("Support inbox and staff handoff"),
          QStringLiteral("Review open student support cases, shared staff chat requests, and continue each case "
                         "manually until the student is fully supported."),
          {}))
    , inboxEmpty_(theme::label(QStringLiteral("No escalated cases yet."), theme::TextRole::BodyMedium))
    , caseColumn_(new QVBoxLayout)
    , loading_(theme::label(QStringLiteral("Loading community feed..."), theme::TextRole::BodyMedium))
    , failure_(new QWidget)
    , retry_(theme::outlinedButton(QStringLiteral("Retry")))
    , postsEmpty_(theme::label(QStringLiteral("No community posts yet."), theme::TextRole::BodyMedium))
    , postColumn_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("staffSupportTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);

    inboxEmpty_->setObjectName(QStringLiteral("inboxEmpty"));
    auto* cases = new QWidget;
    caseColumn_->setContentsMargins(0, 0, 0, 0);
    caseColumn_->setSpacing(12);
    cases->setLayout(caseColumn_);
    // The empty line sits above the case column in one section card; refreshInbox shows it only
    // when the inbox list is empty.
    column->addWidget(sectionCard(QStringLiteral("Support inbox"), { inboxEmpty_, cases }));

    loading_->setObjectName(QStringLiteral("communityLoading"));
    postsEmpty_->setObjectName(QStringLiteral("communityEmpty"));
    failure_->setObjectName(QStringLiteral("communityFailure"));
    retry_->setObjectName(QStringLiteral("communityRetry"));
    auto* failureRow = new QHBoxLayout(failure_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(12);
    // The message gets stretch factor 1, so it takes the spare width and Retry stays at the row's
    // right edge.
    failureRow->addWidget(
        theme::label(QStringLiteral("Community posts could not be loaded right now."), theme::TextRole::BodyMedium), 1);
    failureRow->addWidget(retry_, 0, Qt::AlignVCenter);
    auto* posts = new QWidget;
    postColumn_->setContentsMargins(0, 0, 0, 0);
    postColumn_->setSpacing(12);
    posts->setLayout(postColumn_);
    // Loading, failure, empty and the post list share one card and are switched only by
    // visibility.
    column->addWidget(sectionCard(QStringLiteral("Community moderation"), { loading_, failure_, postsEmpty_, posts }));
    column->addStretch(1);

    // Retry goes through retryCommunity, whose guard disables the button while the reload runs;
    // detach lets the coroutine continue after the click handler returns.
    connect(retry_, &QPushButton::clicked, this,
        [this] { store_.detach(retryCommunity(), QStringLiteral("StaffSupportTab")); });
    // Opening the tab is a visit: it loads the community, or tries again after a
    // failure. Redraws never do.
    store_.detach(store_.retryCommunityLoad(), QStringLiteral("StaffSupportTab"));
    // Drawing at once means the tab shows the store's current data before any store change or show
    // event arrives.
    refresh();
}

void StaffSupportTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The tab subscribes only once it is shown inside a VelmoraScope; the isSubscribed test stops
    // repeated shows from subscribing again, and the refresh catches up with changes made before
    // subscribing.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

// Three passes over the store's list. With open cases A (assigned to the member), B (shared chat)
// and C (neither), the result is A, B; if A were not the member's, it would be B, A, C.
QList<SupportCase> StaffSupportTab::inbox(const QList<SupportCase>& cases, const QString& staffEmail)
{
    const QString own = addressKey(staffEmail);
    QList<SupportCase> result;
    QSet<QString> listed;
    for (const SupportCase& supportCase : cases) {
        if (isOwnOpenCase(supportCase, own)) {
            result.append(supportCase);
            listed.insert(supportCase.id);
        }
    }
    // Taken before the shared pass, so shared requests alone never count as the member having
    // their own cases.
    const bool hasOwn = !result.isEmpty();
    QSet<QString> shared;
    for (const SupportCase& supportCase : cases) {
        if (!isSharedStaffChatCase(supportCase) || isClosedSupportStatus(supportCase.status))
            continue;
        // Every open shared case is recorded, even one already listed as the member's, so the
        // third pass skips all of them.
        shared.insert(supportCase.id);
        if (!listed.contains(supportCase.id)) {
            result.append(supportCase);
            listed.insert(supportCase.id);
        }
    }
    // A member with open cases sees only their own and the shared requests.
    if (hasOwn)
        return result;
    for (const SupportCase& supportCase : cases) {
        if (isClosedSupportStatus(supportCase.status) || shared.contains(supportCase.id)
            || listed.contains(supportCase.id))
            continue;
        result.append(supportCase);
        listed.insert(supportCase.id);
    }
    return result;
}

int StaffSupportTab::ownOpenCaseCount(const QList<SupportCase>& cases, const QString& staffEmail)
{
    const QString own = addressKey(staffEmail);
    // Uses the same test as inbox's first pass, so the count equals the number of own cases at the
    // front of the inbox.
    return int(std::count_if(
        cases.begin(), cases.end(), [&](const SupportCase& supportCase) { return isOwnOpenCase(supportCase, own); }));
}

QList<CommunityPost> StaffSupportTab::moderationOrder(QList<CommunityPost> posts)
{
    // The list is taken by value, so sorting never changes the store's copy; stable_sort keeps
    // store order among fully equal posts. Example: a hidden post with 0 reports comes before a
    // visible one with 5; among visible posts 5 reports precede 2; with equal counts a pinned post
    // comes first, then the later createdAt.
    std::stable_sort(posts.begin(), posts.end(), [](const CommunityPost& a, const CommunityPost& b) {
        if (a.isHidden != b.isHidden)
            return a.isHidden;
        if (a.reportCount != b.reportCount)
            return a.reportCount > b.reportCount;
        if (a.isPinned != b.isPinned)
            return a.isPinned;
        return a.createdAt.toMSecsSinceEpoch() > b.createdAt.toMSecsSinceEpoch();
    });
    return posts;
}

SupportInboxCard* StaffSupportTab::inboxCard(const QString& caseId) const
{
    // A null result is expected, for example when a refresh removed the card while its status
    // change was running.
    const auto found = cases_.find(caseId);
    return found == cases_.end() ? nullptr : found->second;
}

ModerationPostCard* StaffSupportTab::postCard(const QString& postId) const
{
    const auto found = posts_.find(postId);
    return found == posts_.end() ? nullptr : found->second;
}

void StaffSupportTab::refresh()
{
    // The stats are rebuilt on every refresh from the store's counts and routing mode.
    const QList<SummaryStat> stats { { QStringLiteral("Open cases"), QString::number(store_.openSupportCasesCount()) },
        { QStringLiteral("Assigned to you"), QString::number(ownOpenCaseCount(store_.supportCases, staffEmail_)) },
        { QStringLiteral("Routing mode"),
            store_.supportAssignmentMode == SupportAssignmentMode::workloadBased ? QStringLiteral("Workload based")
                                                                                 : QStringLiteral("Round robin") } };
    // setContent is called only when a label or value differs, so an unchanged hero is left alone.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    refreshInbox();
    refreshModeration();
}

void StaffSupportTab::refreshInbox()
{
    const QList<SupportCase> entries = inbox(store_.supportCases, staffEmail_);
    inboxEmpty_->setVisible(entries.isEmpty());
    // Each reused card is erased from cases_, so after the loop cases_ holds only cards whose case
    // left the inbox.
    std::map<QString, SupportInboxCard*> kept;
    QList<SupportInboxCard*> order;
    order.reserve(entries.size());
    for (const SupportCase& supportCase : entries) {
        SupportInboxCard* card = nullptr;
        if (auto found = cases_.find(supportCase.id); found != cases_.end()) {
            card = found->second;
            cases_.erase(found);
        } else {
            // Signals are connected only when a card is created; a reused card keeps its
            // connections.
            card = new SupportInboxCard(supportCase.id);
            connect(card, &SupportInboxCard::statusRequested, this, [this](const QString& id, const QString& status) {
                store_.detach(changeStatus(id, status), QStringLiteral("StaffSupportTab"));
            });
            connect(card, &SupportInboxCard::chatRequested, this, &StaffSupportTab::openChat);
        }
        card->refresh(supportCase, store_.visibleStaffName(supportCase.assignedStaffEmail, QStringLiteral("our team")));
        // A refresh can arrive while a status change is pending, so the busy state is restored
        // from busyCases_ instead of being reset.
        card->setBusy(busyCases_.contains(supportCase.id));
        kept.emplace(supportCase.id, card);
        order.append(card);
    }
    // deleteLater defers deletion to the event loop, so a card whose own signal led to this
    // refresh is not destroyed mid-call; it also leaves caseOrder_ so placeInOrder compares only
    // live cards.
    for (auto& [id, card] : cases_) {
        caseColumn_->removeWidget(card);
        card->deleteLater();
        caseOrder_.removeAll(card);
    }
    cases_ = std::move(kept);
    placeInOrder(caseColumn_, order, caseOrder_);
}

void StaffSupportTab::refreshModeration()
{
    const bool loading = store_.communityLoading;
    // Failure shows only when no load is running, so pressing Retry hides the failure row while
    // the reload runs.
    const bool failed = store_.communityLoadFailed && !loading;
    const QList<CommunityPost> ordered = moderationOrder(store_.communityPosts);
    // The loading line appears only while no posts are held, so a reload keeps earlier posts on
    // screen without the line.
    loading_->setVisible(loading && ordered.isEmpty());
    failure_->setVisible(failed);
    postsEmpty_->setVisible(!loading && !failed && ordered.isEmpty());

    std::map<QString, ModerationPostCard*> kept;
    QList<ModerationPostCard*> order;
    // At most kModeratedPosts cards: with 30 posts, the first 24 in moderation order get cards and
    // any card of the other 6 is deleted below.
    const qsizetype shown = std::min<qsizetype>(kModeratedPosts, ordered.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const CommunityPost& post = ordered[i];
        ModerationPostCard* card = nullptr;
        if (auto found = posts_.find(post.id); found != posts_.end()) {
            card = found->second;
            posts_.erase(found);
        } else {
            card = new ModerationPostCard(post.id);
            connect(card, &ModerationPostCard::moderationRequested, this,
                [this](const QString& id, std::optional<bool> isHidden, std::optional<bool> isPinned) {
                    store_.detach(moderate(id, isHidden, isPinned), QStringLiteral("StaffSupportTab"));
                });
        }
        card->refresh(post);
        card->setBusy(busyPosts_.contains(post.id));
        kept.emplace(post.id, card);
        order.append(card);
    }
    for (auto& [id, card] : posts_) {
        postColumn_->removeWidget(card);
        card->deleteLater();
        postOrder_.removeAll(card);
    }
    posts_ = std::move(kept);
    placeInOrder(postColumn_, order, postOrder_);
}

void StaffSupportTab::openChat(const QString& caseId)
{
    // The case is looked up in the store at click time; if it is gone, the click does nothing.
    const auto found = std::find_if(store_.supportCases.begin(), store_.supportCases.end(),
        [&](const SupportCase& supportCase) { return supportCase.id == caseId; });
    if (found == store_.supportCases.end())
        return;
    Navigator::of(this).push(new DirectChatPage(
        found->studentEmail, staffEmail_, store_.visibleStaffName(staffEmail_, QStringLiteral("Velmora Staff")), true));
}

QCoro::Task<> StaffSupportTab::changeStatus(QString caseId, QString status)
{
    // A second request for a case already busy returns without calling the store.
    if (busyCases_.contains(caseId))
        co_return;
    // The tab can be deleted while the store call is awaited; the QPointer turns null then, and
    // neither busyCases_ nor any card may be touched.
    QPointer<StaffSupportTab> self(this);
    busyCases_.insert(caseId);
    if (SupportInboxCard* card = inboxCard(caseId))
        card->setBusy(true);
    {
        ActionGuard guard(this, {});
        co_await guard.run(store_.updateSupportCaseStatus(caseId, status));
    }
    if (!self)
        co_return;
    busyCases_.remove(caseId);
    // The card is looked up again because a refresh during the wait may have replaced or removed
    // it.
    if (SupportInboxCard* card = inboxCard(caseId))
        card->setBusy(false);
}

QCoro::Task<> StaffSupportTab::moderate(QString postId, std::optional<bool> isHidden, std::optional<bool> isPinned)
{
    // Same pattern as changeStatus: one request per post at a time, the busy mark set before the
    // await and cleared afterwards only while the tab still exists.
    if (busyPosts_.contains(postId))
        co_return;
    QPointer<StaffSupportTab> self(this);
    busyPosts_.insert(postId);
    if (ModerationPostCard* card = postCard(postId))
        card->setBusy(true);
    {
        ActionGuard guard(this, {});
        co_await guard.run(store_.moderateCommunityPostAndSync(postId, isHidden, isPinned));
    }
    if (!self)
        co_return;
    busyPosts_.remove(postId);
    if (ModerationPostCard* card = postCard(postId))
        card->setBusy(false);
}

QCoro::Task<> StaffSupportTab::retryCommunity()
{
    // The guard is given retry_, so the button cannot start a second reload while one runs.
    ActionGuard guard(this, { retry_ });
    co_await guard.run(store_.retryCommunityLoad());
}

} // namespace velmora

/*
 * Builds the staff notification page. staffUpdateCases and staffOpenTasks pick what waits for one
 * staff member from the store's data. The page subscribes to its VelmoraScope when it is shown,
 * and refresh rebuilds both section columns from scratch, using UpdateRow widgets for the entries.
 * caseRows_ and taskRows_ mirror the rows placed in each column, and clearColumn empties a column
 * and its list together. Pressing a case row pushes a direct chat with that case's student, with
 * this staff member as the sender.
 */
#include "app/staff/workspace/staff_updates_page.h"

#include "app/records/date_format.h"
#include "app/records/support_format.h"
#include "app/records/user_role.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

// At most this many rows are shown per section. The hero counts use the full lists, so it can read
// 12 open cases while only 8 rows appear.
constexpr int kShownRows = 8;
// Fill for highlighted rows, which are the shared staff-chat requests.
constexpr QRgb kSharedRequestFill = 0xFFFFF3DC;
constexpr QRgb kRowFill = 0xFFFFFDF9;

const QString kNoCases = QStringLiteral("No active support cases or shared live chat requests are waiting right now.");
const QString kNoTasks = QStringLiteral("No open staff tasks are assigned to you right now.");

// Both sides of every address comparison pass through this function, so letter case and
// surrounding spaces never prevent a match.
QString normalized(const QString& email)
{
    return email.trimmed().toLower();
}

// One list entry: a round icon, a bold title over a muted subtitle, and a trailing
// column. A row with an action runs it on a left click, Space or Return.
class UpdateRow : public QFrame {
public:
    // An empty action leaves the row inert, with no pressable surface. A null trailing widget
    // leaves out the right-hand column.
    UpdateRow(Icon icon, const QString& title, const QString& subtitle, QWidget* trailing, bool highlighted,
        std::function<void()> action)
        : action_(std::move(action))
    {
        setObjectName(QStringLiteral("staffUpdateRow"));
        // The property records whether the row was built as a highlighted, shared-request row.
        setProperty("highlighted", highlighted);
        setStyleSheet(QStringLiteral("#staffUpdateRow { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(QColor(highlighted ? kSharedRequestFill : kRowFill).name(),
                              QColor(highlighted ? theme::kGold : theme::kBorder).name()));
        if (action_) {
            auto* surface = new PressableSurface(this, title);
            surface->setDescription(subtitle);
            surface->setRingRadius(16);
            // The surface is a child of the row, so the captured this and action_ outlive every
            // press it can send.
            connect(surface, &PressableSurface::pressed, this, [this] { action_(); });
        }
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* badge = new QLabel(this);
        badge->setFixedSize(40, 40);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 20px;").arg(QColor(theme::kNavigationIndicator).name()));
        badge->setPixmap(iconPixmap(icon, 22, QColor(theme::kSeed), devicePixelRatioF()));
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* heading = theme::label(title, theme::TextRole::TitleSmall, this);
        heading->setObjectName(QStringLiteral("rowTitle"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        texts->addWidget(heading);
        // The subtitle is capped at 3 lines of text.
        auto* detail = theme::cappedText(subtitle, theme::TextRole::BodySmall, 3, -1, this);
        detail->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        if (trailing) {
            // The trailing widget arrives without a parent (caseTrailing builds it that way), and
            // reparenting here makes the row own it.
            trailing->setParent(this);
            row->addWidget(trailing, 0, Qt::AlignTop);
        }
    }

private:
    std::function<void()> action_;
};

// This removes every item in the column, including the empty-state label. deleteLater defers
// destruction to the event loop, so a row whose press handler is still running is not destroyed
// under it.
void clearColumn(QVBoxLayout* column, QList<QWidget*>& rows)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The list is cleared at once because its widgets are already queued for deletion.
    rows.clear();
}

QWidget* caseTrailing(const SupportCase& supportCase)
{
    // The box has no parent until UpdateRow adopts it.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* when = theme::label(formatLastSeen(supportCase.lastActivity()), theme::TextRole::LabelSmall, box);
    when->setObjectName(QStringLiteral("rowActivity"));
    when->setWordWrap(false);
    when->setAlignment(Qt::AlignRight);
    column->addWidget(when);
    auto* open = new QLabel(box);
    open->setPixmap(iconPixmap(Icon::OpenInNew, 16, QColor(theme::kMutedInk), box->devicePixelRatioF()));
    column->addWidget(open, 0, Qt::AlignRight);
    return box;
}

} // namespace

QList<SupportCase> staffUpdateCases(const QList<SupportCase>& cases, const QString& staffEmail)
{
    // Two passes are made: the member's own open cases come first, then the shared staff-chat
    // requests that are still open. The listed set keeps a case that qualifies in both passes from
    // appearing twice.
    const QString own = normalized(staffEmail);
    QList<SupportCase> list;
    QSet<QString> listed;
    for (const SupportCase& supportCase : cases) {
        if (normalized(supportCase.assignedStaffEmail) == own && !isClosedSupportStatus(supportCase.status)) {
            list.append(supportCase);
            listed.insert(supportCase.id);
        }
    }
    for (const SupportCase& supportCase : cases) {
        if (isSharedStaffChatCase(supportCase) && !isClosedSupportStatus(supportCase.status)
            && !listed.contains(supportCase.id)) {
            list.append(supportCase);
            listed.insert(supportCase.id);
        }
    }
    // Sorted newest activity first. The stable sort keeps own cases ahead of shared ones when
    // their last activity is equal.
    std::stable_sort(list.begin(), list.end(),
        [](const SupportCase& a, const SupportCase& b) { return a.lastActivity() > b.lastActivity(); });
    return list;
}

QList<StaffTaskEntry> staffOpenTasks(const QList<StaffTaskEntry>& tasks)
{
    QList<StaffTaskEntry> open;
    for (const StaffTaskEntry& task : tasks) {
        // This uses the same completion test as the bell count: "completed" after trimming and
        // lower-casing.
        if (task.status.trimmed().toLower() != QLatin1String("completed"))
            open.append(task);
    }
    return open;
}

StaffUpdatesPage::StaffUpdatesPage(QString staffEmail, QWidget* parent)
    : ScreenPage(QStringLiteral("Staff notifications"), parent)
    , email_(std::move(staffEmail))
{
    setObjectName(QStringLiteral("staffUpdatesPage"));
    QVBoxLayout* column = scrollColumn();
    hero_ = new HeroSummary(QStringLiteral("Operational alerts"),
        QStringLiteral("Keep track of open support cases, staff tasks, and the latest internal casework activity."),
        {});
    column->addWidget(hero_);
    column->addSpacing(16);

    auto* cases = new QWidget;
    caseColumn_ = new QVBoxLayout(cases);
    caseColumn_->setContentsMargins(0, 0, 0, 0);
    caseColumn_->setSpacing(10);
    column->addWidget(sectionCard(QStringLiteral("Support cases"), { cases }));
    column->addSpacing(16);

    auto* tasks = new QWidget;
    taskColumn_ = new QVBoxLayout(tasks);
    taskColumn_->setContentsMargins(0, 0, 0, 0);
    taskColumn_->setSpacing(10);
    column->addWidget(sectionCard(QStringLiteral("Staff tasks"), { tasks }));
    column->addStretch(1);
}

void StaffUpdatesPage::showEvent(QShowEvent* event)
{
    // The lists follow every change of the store from the moment the page is shown.
    if (VelmoraScope* scope = VelmoraScope::find(this)) {
        // Checking before subscribing makes only the first showing refresh the page directly.
        // Later showings skip it because the page is already subscribed.
        const bool first = !scope->isSubscribed(this);
        scope->subscribe(this);
        if (first)
            refresh();
    }
    ScreenPage::showEvent(event);
}

void StaffUpdatesPage::refresh()
{
    // Without a scope, the page keeps whatever it last showed, which is empty metrics before the
    // first refresh.
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    const VelmoraStore& store = scope->store();
    const QList<SupportCase> cases = staffUpdateCases(store.supportCases, email_);
    const QList<StaffTaskEntry> tasks = staffOpenTasks(store.tasksForAdvisor(email_));

    // The title and subtitle are kept and only the three metrics are replaced.
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Open cases"), QString::number(cases.size()) },
            { QStringLiteral("Open tasks"), QString::number(tasks.size()) },
            { QStringLiteral("Access"),
                isMainAdminEmail(email_) ? QStringLiteral("Admin") : QStringLiteral("Staff") } });

    clearColumn(caseColumn_, caseRows_);
    // With no cases, only the notice is added. The loop below then has nothing to do.
    if (cases.isEmpty()) {
        auto* empty = theme::label(kNoCases, theme::TextRole::BodyMedium);
        empty->setObjectName(QStringLiteral("emptyCases"));
        caseColumn_->addWidget(empty);
    }
    for (const SupportCase& supportCase : cases.mid(0, kShownRows)) {
        const bool shared = isSharedStaffChatCase(supportCase);
        // A privacy case gets the lock icon even when it is a shared request. Otherwise shared
        // requests get the chat icon and the rest get the agent icon.
        const Icon icon = supportCase.category == QLatin1String("Privacy & data rights") ? Icon::Lock
            : shared                                                                     ? Icon::Chat
                                                                                         : Icon::SupportAgent;
        // The student's address is copied so that the action does not refer to the loop's element
        // of the temporary list.
        const QString studentEmail = supportCase.studentEmail;
        auto* row = new UpdateRow(icon, supportCase.studentName + QStringLiteral(" · ") + supportCase.category,
            supportCase.summary + QStringLiteral("\nStatus: ") + supportCase.status, caseTrailing(supportCase), shared,
            [this, studentEmail] { openChat(studentEmail); });
        // The case id is stored on the row so that the rows returned by caseRows can be matched
        // back to their cases.
        row->setProperty("caseId", supportCase.id);
        caseColumn_->addWidget(row);
        caseRows_.append(row);
    }

    clearColumn(taskColumn_, taskRows_);
    if (tasks.isEmpty()) {
        auto* empty = theme::label(kNoTasks, theme::TextRole::BodyMedium);
        empty->setObjectName(QStringLiteral("emptyTasks"));
        taskColumn_->addWidget(empty);
    }
    // Task rows are built with an empty action, so they cannot be pressed.
    for (const StaffTaskEntry& task : tasks.mid(0, kShownRows)) {
        auto* status = theme::label(task.status, theme::TextRole::LabelLarge);
        status->setWordWrap(false);
        // Only a priority of exactly "High" gets the flag icon. Any other value gets the check
        // icon.
        auto* row = new UpdateRow(task.priority == QLatin1String("High") ? Icon::Flag : Icon::CheckCircle, task.title,
            task.detail + QStringLiteral("\nDue ") + formatCalendarDate(task.deadline) + QStringLiteral(" · ")
                + task.priority + QStringLiteral(" priority"),
            status, false, {});
        row->setProperty("taskId", task.id);
        taskColumn_->addWidget(row);
        taskRows_.append(row);
    }
}

void StaffUpdatesPage::openChat(const QString& studentEmail)
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    // The sender name comes from the store, with "Velmora Staff" passed as the fallback.
    const QString senderName = scope->store().visibleStaffName(email_, QStringLiteral("Velmora Staff"));
    // Each press pushes a new chat page onto the navigator.
    Navigator::of(this).push(new DirectChatPage(studentEmail, email_, senderName, true));
}

} // namespace velmora

/*
 * Builds the student workspace pages that so far show only a title and a fixed line of text. Each
 * page except the chat page is tagged with the object name "standIn" and a "standInTitle"
 * property. The tab bodies and the notifications page also carry the student's address in
 * "studentEmail", so code holding only a QWidget can tell which page it has. Tab bodies are bare
 * widgets, while the notifications and profile pages are ScreenPage instances whose scroll column
 * takes the same body. The profile page adds a sign-out button that starts signOut through the
 * enclosing VelmoraScope's store, and the chat page is a DirectChatPage.
 */
#include "app/student/workspace/workspace_stand_ins.h"

#include "app/shell/shared/direct_chat_page.h"

#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/session_router.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/workspace_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kComingSoon = QStringLiteral("This part of your Velmora workspace is being prepared.");

// Stacks the heading and the fixed line at the top with 20 px margins; the stretch takes the spare
// height so they stay at the top of a tall page. The heading's object name lets a lookup find the
// title label.
QWidget* standInBody(const QString& title, QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto* heading = theme::label(title, theme::TextRole::HeadlineSmall, body);
    heading->setObjectName(QStringLiteral("standInTitle"));
    column->addWidget(heading);
    column->addWidget(theme::label(kComingSoon, theme::TextRole::BodyMedium, body));
    column->addStretch(1);
    return body;
}

ScreenPage* pushedStandIn(const QString& title)
{
    auto* page = new ScreenPage(title);
    page->setObjectName(QStringLiteral("standIn"));
    page->setProperty("standInTitle", title);
    // The body is made without a parent; adding it to the scroll column's layout reparents it into
    // the page.
    page->scrollColumn()->addWidget(standInBody(title, nullptr));
    return page;
}

} // namespace

// The email is never shown; it is only stored on the widget as a property.
QWidget* workspaceStandIn(const QString& title, const QString& email)
{
    QWidget* page = standInBody(title, nullptr);
    page->setObjectName(QStringLiteral("standIn"));
    page->setProperty("standInTitle", title);
    page->setProperty("studentEmail", email);
    return page;
}

QWidget* buildSupportHubPage(const QString& email)
{
    return workspaceStandIn(QStringLiteral("Support"), email);
}

QWidget* buildCommunityPage(const QString& email)
{
    return workspaceStandIn(QStringLiteral("Community"), email);
}

QWidget* buildStudentProfilePage(const QString& email)
{
    return new StudentProfileStandIn(email);
}

QWidget* buildStudentNotificationsPage(const QString& email)
{
    ScreenPage* page = pushedStandIn(QStringLiteral("Notifications"));
    page->setProperty("studentEmail", email);
    return page;
}

StudentProfileStandIn::StudentProfileStandIn(QString email, QWidget* parent)
    : ScreenPage(QStringLiteral("Profile"), parent)
    , email_(std::move(email))
    , signOut_(theme::textButton(QStringLiteral("Sign out of student workspace")))
{
    setObjectName(QStringLiteral("standIn"));
    setProperty("standInTitle", QStringLiteral("Profile"));
    QVBoxLayout* column = scrollColumn();
    column->addWidget(standInBody(QStringLiteral("Profile"), nullptr));

    signOut_->setObjectName(QStringLiteral("studentSignOutButton"));
    signOut_->setIcon(makeWorkspaceIcon(WorkspaceIcon::Logout, theme::color(theme::kSeed)));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(signOut_);
    row->addStretch(1);
    // The button sits in a holder row with a trailing stretch, so it keeps its natural width
    // inside the section card instead of filling it.
    column->addWidget(sectionCard(QStringLiteral("Workspace access"), { holder }));

    // The coroutine is handed to the store's detach with a label rather than awaited here. The
    // scope is looked up from this page at click time, so the page must be inside a VelmoraScope
    // by then. Passing the page as the context object ends the connection when the page is
    // destroyed.
    connect(signOut_, &QPushButton::clicked, this,
        [this] { VelmoraScope::find(this)->store().detach(signOut(), QStringLiteral("Student workspace sign-out")); });
}

QCoro::Task<> StudentProfileStandIn::signOut()
{
    // The guard lives across the co_await, so it covers the button for the whole sign-out, until
    // signOutToLaunch finishes.
    ActionGuard guard(this, { signOut_ });
    co_await signOutToLaunch(this);
}

} // namespace velmora

namespace velmora {

QWidget* buildStudentChatPage(const QString& email, const QString& senderName)
{
    // The address is passed as both the thread and the sender.
    return new DirectChatPage(email, email, senderName, false);
}

} // namespace velmora

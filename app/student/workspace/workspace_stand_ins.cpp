#include "app/student/workspace/workspace_stand_ins.h"

#include "app/shell/shared/direct_chat_page.h"

#include "app/shell/kit/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kComingSoon = QStringLiteral("This part of your Velmora workspace is being prepared.");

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

} // namespace

QWidget* workspaceStandIn(const QString& title, const QString& email)
{
    QWidget* page = standInBody(title, nullptr);
    page->setObjectName(QStringLiteral("standIn"));
    page->setProperty("standInTitle", title);
    page->setProperty("studentEmail", email);
    return page;
}

QWidget* buildUkLifePage(const QString& email)
{
    return workspaceStandIn(QStringLiteral("UK Life"), email);
}

} // namespace velmora

namespace velmora {

QWidget* buildStudentChatPage(const QString& email, const QString& senderName)
{
    return new DirectChatPage(email, email, senderName, false);
}

} // namespace velmora

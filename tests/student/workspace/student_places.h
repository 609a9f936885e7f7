#pragma once

// The walk through every place of the student workspace that several tests take: each
// tab, then the app bar's notifications and profile buttons and each More entry, which
// push a page that is popped again once the test has looked at it.

#include "app/student/workspace/student_shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace velmora::test {

struct StudentPlace {
    QString name;        // "tab Home", "notifications", "profile", "More entry …"
    QString tab;         // the tab's label; empty for a pushed page
    bool opened = true;  // false when pressing its button or entry pushed nothing
};

// Presses a tab or app-bar button, by mouse or by key as the test chooses.
using PressButton = std::function<void(QAbstractButton* button, bool isTab)>;

// Shows every place in turn and calls `atPlace` while it is shown, after the work under
// way has settled. A pushed page is popped afterwards, back to the shell.
inline void walkStudentPlaces(ShellHarness& harness, StudentShell* shell, const PressButton& press,
    const std::function<void(const StudentPlace&)>& atPlace)
{
    for (const QString& tab : shell->tabLabels()) {
        QToolButton* button = shell->navigationBar()->button(tab);
        if (!button) {
            ADD_FAILURE() << "no navigation button for the tab " << tab.toStdString();
            continue;
        }
        press(button, true);
        settle();
        atPlace({ QStringLiteral("tab ") + tab, tab, true });
    }

    QWidget* shellTop = harness.navigator().top();
    const auto visitPushed = [&](const QString& name) {
        const bool opened = harness.navigator().top() != shellTop;
        settle();
        atPlace({ name, QString(), opened });
        if (!opened)
            return;
        harness.navigator().pop();
        settle();
        EXPECT_EQ(harness.navigator().top(), shellTop) << "back from " << name.toStdString();
    };
    press(shell->notificationsButton(), false);
    visitPushed(QStringLiteral("notifications"));
    press(shell->profileButton(), false);
    visitPushed(QStringLiteral("profile"));
    for (QAction* entry : shell->moreMenu()->actions()) {
        entry->trigger();
        visitPushed(QStringLiteral("More entry ") + entry->text());
    }
}

// Presses by mouse.
inline void clickButton(QAbstractButton* button, bool)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace velmora::test

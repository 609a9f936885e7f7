#pragma once

// Helpers of the student workspace's widget tests: students placed in the store the
// way a session load leaves them, and finding what a screen shows.

#include "app/shell/kit/hero_summary.h"
#include "app/store/velmora_store.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

namespace velmora::test {

inline const QString& kStudentEmail = kAmara;

// A loaded student record, as the session load leaves it (no notification).
inline StudentRecord& addStudent(
    VelmoraStore& store, const QString& email = kStudentEmail, const QString& name = QStringLiteral("Amara Perera"))
{
    auto record = std::make_shared<StudentRecord>(name, email, QString(), QString(), QString());
    store.students.prepend(record);
    return *record;
}

// The visible button with this text anywhere under `root`.
template <typename T = QAbstractButton> T* buttonWithText(QWidget* root, const QString& text)
{
    for (T* button : root->findChildren<T*>())
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    return nullptr;
}

// The value the page's hero summary shows under `label`; "?" when it shows none.
template <typename Page> QString heroStat(const Page* page, const QString& label)
{
    for (const SummaryStat& s : page->hero()->stats())
        if (s.label == label)
            return s.value;
    return QStringLiteral("?");
}

// Every label text under `root`, one per line, for "shows this text" checks.
inline QString labelTexts(QWidget* root)
{
    QString texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()))
            texts += label->text() + QLatin1Char('\n');
    return texts;
}

} // namespace velmora::test

#pragma once

// The explorer and its cards in one window of the shell, on a store without backend
// whose catalogue the test lays out itself.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/screen_page.h"
#include "app/student/discovery/student_explore_page.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

inline Settings discoverySettings()
{
    Settings settings = shellSettings();
    settings.webSearchUrl = QStringLiteral("https://search.example/?q=");
    settings.courseGuideHosts = { QStringLiteral("guide.example"), QStringLiteral("www.guide.example") };
    return settings;
}

inline Course testCourse(const QString& name, const QString& level = QStringLiteral("Postgraduate"))
{
    Course c;
    c.name = name;
    c.level = level;
    c.duration = QStringLiteral("1 year");
    return c;
}

inline University testUniversity(const QString& id, const QString& name, const QString& city,
    QList<Course> courses = {}, const QString& destination = QStringLiteral("England"))
{
    University u;
    u.id = id;
    u.name = name;
    u.city = city;
    u.country = QStringLiteral("UK");
    u.destination = destination;
    u.courses = std::move(courses);
    return u;
}

// Lets queued refreshes and deferred deletions run.
inline void runQueuedEvents()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the loop until the explorer has made every result card it shows: it makes them
// over the turns after each refresh.
inline bool waitForResultCards(const StudentExplorePage* page)
{
    return waitUntil([page] { return page->resultCardsBuilt(); });
}

template <typename T> T* child(const QWidget* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Picks the entry with that text as a user does: arrow keys on the focused menu, one
// step at a time (each step is a choice, as on a real keyboard).
inline void chooseByKeys(QComboBox* combo, const QString& text)
{
    const int target = combo->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    combo->setFocus();
    while (combo->currentIndex() != target) {
        const int before = combo->currentIndex();
        QTest::keyClick(combo, before < target ? Qt::Key_Down : Qt::Key_Up);
        runQueuedEvents();
        ASSERT_NE(combo->currentIndex(), before) << "the menu did not move";
    }
}

inline QStringList menuTexts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

class DiscoveryTest : public ::testing::Test {
protected:
    static constexpr const char* kEmail = "student@example.com";

    DiscoveryTest()
        : shell(std::make_unique<ShellHarness>(nullptr, QSize(1280, 860)))
        , settings_(discoverySettings())
    {
    }

    void setCatalogue(QList<University> universities)
    {
        shell->store.universities = std::move(universities);
        ++shell->store.catalogRevision;
        shell->store.notify();
        settleExplorer();
    }

    // The queued refreshes, then the explorer's cards, when one is open.
    void settleExplorer()
    {
        runQueuedEvents();
        if (explorer) {
            EXPECT_TRUE(waitForResultCards(explorer)) << "the explorer's cards were not all made";
        }
    }

    StudentRecord& addStudent()
    {
        auto record = std::make_shared<StudentRecord>(QStringLiteral("Amina Test"), QString::fromLatin1(kEmail),
            QStringLiteral("+44"), QStringLiteral("Nigeria"), QStringLiteral("September"));
        shell->store.students.prepend(record);
        return *record;
    }

    StudentExplorePage* openExplorer(QSize size = QSize(1280, 860))
    {
        shell->resize(size);
        auto* page = new ScreenPage();
        explorer = new StudentExplorePage(QString::fromLatin1(kEmail));
        page->bodyLayout()->addWidget(explorer);
        shell->navigator().replaceAll(page);
        settleExplorer();
        return explorer;
    }

    std::unique_ptr<ShellHarness> shell;
    // After the shell's own settings, which it installs too.
    ScopedDeploymentSettings settings_;
    StudentExplorePage* explorer = nullptr;
};

} // namespace velmora::test

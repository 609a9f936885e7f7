// The entry routine: start-up without a backend and the three error routes.

#include "tests/shell/road/road_fixture.h"

#include "app/records/seed_catalogue.h"
#include "app/shell/road/role_gateway_page.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace velmora::test {
namespace {

QCoro::Task<> failLater(QString message)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    throw std::runtime_error(message.toStdString());
}

TEST(ProgramEntry, WithoutBackendTheChooserAppearsOnTheSeedCatalogue)
{
    RoadWindow window(false);
    window.start();
    EXPECT_FALSE(window.store().cloudEnabled);
    EXPECT_FALSE(window.store().universities.isEmpty());
    EXPECT_EQ(window.store().universities.size(), universityRepository().size());
    ASSERT_NE(window.router(), nullptr);
    EXPECT_EQ(window.router()->currentKey(), "launch-experience") << "the launch plays first";
    EXPECT_EQ(window.frame().window()->windowTitle(), "Velmora Global");
    window.settle();
    EXPECT_NE(qobject_cast<RoleGatewayPage*>(window.router()->currentChild()), nullptr);
}

TEST(ProgramEntry, BackendStartFailureMeansNoBackend)
{
    RoadWindow window;
    window.auth->gate().failNext(
        QStringLiteral("unavailable"), QStringLiteral("accounts file locked"), QStringLiteral("open"));
    window.start();
    EXPECT_FALSE(window.store().cloudEnabled);
}

TEST(ProgramEntry, WithBackendTheStoreUsesIt)
{
    RoadWindow window;
    window.start();
    EXPECT_TRUE(window.store().cloudEnabled);
    ASSERT_TRUE(waitUntil([&] { return window.store().sessionReady; }));
}

TEST(ProgramEntry, ExceptionEscapingAnEventHandlerBecomesTheNewestCapturedError)
{
    RoadWindow window(false);
    window.start();
    QTimer::singleShot(0, window.view.get(), [] { throw std::runtime_error("slot exploded"); });
    ASSERT_TRUE(waitUntil([&] {
        return !window.store().appErrors.isEmpty() && window.store().appErrors.front().detail == "slot exploded";
    }));
    const AppErrorRecord& newest = window.store().appErrors.front();
    EXPECT_EQ(newest.title, kFrameworkErrorTitle);
    EXPECT_EQ(newest.source, kFrameworkErrorSource);
    // The run goes on.
    EXPECT_NE(window.router(), nullptr);
}

TEST(ProgramEntry, FailingDetachedTaskBecomesTheNewestCapturedError)
{
    RoadWindow window(false);
    window.start();
    window.store().detach(failLater(QStringLiteral("background step failed")), kGuardedScopeSource);
    ASSERT_TRUE(waitUntil([&] {
        return !window.store().appErrors.isEmpty()
            && window.store().appErrors.front().detail == "background step failed";
    }));
    EXPECT_EQ(window.store().appErrors.front().title, "Uncaught asynchronous error");
}

TEST(ProgramEntry, PlatformWarningsAreCapturedOnceAndTheHooksGoWithTheEntry)
{
    {
        RoadWindow window(false);
        window.start();
        const auto captured = [&](const QString& detail) {
            return std::count_if(window.store().appErrors.begin(), window.store().appErrors.end(),
                [&](const AppErrorRecord& e) { return e.detail == detail; });
        };
        qWarning("display driver hiccup");
        ASSERT_TRUE(waitUntil([&] { return captured("display driver hiccup") > 0; }));
        processEventsFor(50);
        EXPECT_EQ(captured("display driver hiccup"), 1);
        const auto it = std::find_if(window.store().appErrors.begin(), window.store().appErrors.end(),
            [](const AppErrorRecord& e) { return e.detail == "display driver hiccup"; });
        EXPECT_EQ(it->title, "Platform runtime error");
        EXPECT_EQ(it->source, kPlatformErrorSource);
        qDebug("debug lines are not errors");
        processEventsFor(30);
        EXPECT_EQ(captured("debug lines are not errors"), 0);
    }
    // After the entry is gone a warning reaches nothing of it.
    qWarning("after the run");
    processEventsFor(20);
}

} // namespace
} // namespace velmora::test

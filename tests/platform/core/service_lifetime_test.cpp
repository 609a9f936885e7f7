// A service destroyed while a call is in flight: the call fails with "unavailable" on
// a later event-loop turn and never resumes into the destroyed service (the sanitizer
// run is what catches the latter).
#include "platform/auth/embedded_authentication.h"
#include "platform/backend/backend_core.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/await.h"

#include <QDeadlineTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora::test {
namespace {

struct Outcome {
    bool done = false;
    QString code; // "" for success
};

QCoro::Task<> watch(QCoro::Task<> task, Outcome* outcome)
{
    try {
        co_await std::move(task);
    } catch (const ServiceError& error) {
        outcome->code = error.code();
    } catch (...) {
        outcome->code = QStringLiteral("unexpected exception");
    }
    outcome->done = true;
}

// A call's result is dropped in a coroutine of its own, so that the watcher above is
// no template: GCC warns about a template coroutine's frame holding a type of the
// anonymous namespace once this file is compiled inside a batch.
template <typename T> QCoro::Task<> withoutResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

template <typename T> QCoro::Task<> watch(QCoro::Task<T> task, Outcome* outcome)
{
    return watch(withoutResult(std::move(task)), outcome);
}

void spinUntil(const Outcome& outcome)
{
    QDeadlineTimer deadline(20000);
    while (!outcome.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
}

TEST(ServiceLifetime, AuthenticationDestroyedDuringThePasswordCheck)
{
    TempDataDir data;
    Settings settings = cheapSettings();
    // Costly enough that the check is still running when the service goes.
    settings.passwordHash = PasswordHashSettings { 4, 32 * 1024 * 1024 };
    auto auth = std::make_unique<EmbeddedAuthentication>(settings, data.path());
    await(auth->open());
    Outcome outcome;
    auto call = watch(auth->signIn(QStringLiteral("rowan@velmora.co.uk"), QStringLiteral("a guess")), &outcome);
    QCoreApplication::processEvents(); // past the gate, into the password check
    ASSERT_FALSE(outcome.done);
    auth.reset();
    spinUntil(outcome);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.code, QStringLiteral("unavailable"));
}

TEST(ServiceLifetime, ServicesDestroyedWithACallHeldAtTheirGate)
{
    TempDataDir data;
    auto auth = std::make_unique<EmbeddedAuthentication>(cheapSettings(), data.path());
    await(auth->open());
    auto storage = std::make_unique<EmbeddedFileStorage>(data.file(QStringLiteral("storage")));
    await(storage->open());
    auto push = std::make_unique<EmbeddedPushMessaging>(data.path());

    auth->gate().hold();
    storage->gate().hold();
    push->gate().hold();
    Outcome signIn, upload, token, unheld;
    auto signInCall = watch(auth->signIn(QStringLiteral("rowan@velmora.co.uk"), QStringLiteral("a guess")), &signIn);
    auto uploadCall = watch(storage->upload(QStringLiteral("a/b.txt"), QByteArray("x"), std::nullopt), &upload);
    auto tokenCall = watch(push->token(), &token);
    settle();
    ASSERT_EQ(auth->gate().waitingCalls(), 1);
    ASSERT_EQ(storage->gate().waitingCalls(), 1);
    ASSERT_EQ(push->gate().waitingCalls(), 1);
    // A call that has not reached the gate's turn yet goes the same way.
    auto unheldCall = watch(auth->reload(), &unheld);

    auth.reset();
    storage.reset();
    push.reset();
    for (const Outcome* outcome : { &signIn, &upload, &token, &unheld }) {
        spinUntil(*outcome);
        EXPECT_TRUE(outcome->done);
        EXPECT_EQ(outcome->code, QStringLiteral("unavailable"));
    }
}

TEST(ServiceLifetime, DocumentDatabaseDestroyedWithCallsInFlightAndHeld)
{
    TempDataDir data;
    auto db = std::make_unique<EmbeddedDocumentDatabase>(data.path());
    await(db->open());
    await(db->doc("records/a").set({ { "a", 1 } }));
    const std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("held"));
    Outcome held, inFlight, writing;
    auto heldCall = watch(db->doc("held/a").get(), &held);
    settle();
    ASSERT_TRUE(hold->reached());
    auto inFlightCall = watch(db->doc("records/a").get(), &inFlight);
    auto writingCall = watch(db->doc("records/b").set({ { "b", 2 } }), &writing);

    db.reset();
    for (const Outcome* outcome : { &held, &inFlight, &writing }) {
        spinUntil(*outcome);
        EXPECT_TRUE(outcome->done);
        EXPECT_EQ(outcome->code, QStringLiteral("unavailable"));
    }
    hold->release(); // the test letting go afterwards changes nothing
    settle();
}

TEST(ServiceLifetime, ARepeatedBackendInitialisationCompletesOnTheEventLoop)
{
    TempDataDir data;
    EmbeddedDocumentDatabase db(data.path());
    auto core = std::make_unique<EmbeddedBackendCore>(
        std::vector<EmbeddedBackendCore::Opener> { [&db] { return db.open(); } });
    const Settings settings = cheapSettings();
    await(core->initialize(settings.backend));
    Outcome same, other;
    auto sameCall = watch(core->initialize(settings.backend), &same);
    BackendOptions otherOptions = settings.backend;
    otherOptions.projectId = QStringLiteral("another-project");
    auto otherCall = watch(core->initialize(otherOptions), &other);
    EXPECT_FALSE(same.done);
    EXPECT_FALSE(other.done);
    core.reset();
    spinUntil(same);
    spinUntil(other);
    EXPECT_TRUE(same.done);
    EXPECT_EQ(same.code, QString());
    EXPECT_EQ(other.code, QStringLiteral("duplicate-app"));
}

QCoro::Task<> pauseOneTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<> markOpened(bool* opened)
{
    *opened = true;
    co_return;
}

TEST(ServiceLifetime, BackendCoreDestroyedWhileAnOpenerRuns)
{
    bool secondOpened = false;
    auto core = std::make_unique<EmbeddedBackendCore>(std::vector<EmbeddedBackendCore::Opener> {
        [] { return pauseOneTurn(); }, [&secondOpened] { return markOpened(&secondOpened); } });
    Outcome outcome;
    auto call = watch(core->initialize(cheapSettings().backend), &outcome);
    ASSERT_FALSE(outcome.done);
    core.reset();
    EXPECT_TRUE(waitUntil([&outcome] { return outcome.done; }));
    EXPECT_EQ(outcome.code, QStringLiteral("unavailable"));
    EXPECT_FALSE(secondOpened);
}

} // namespace
} // namespace velmora::test

#pragma once

// Two desktops on one shared database, each with its own store, files and session, for
// tests that play out what one desktop's writes do to the other's.

#include "tests/platform/remote/either_database.h"
#include "tests/store/gated_database.h"
#include "tests/store/store_fixture.h"
#include "tests/support/scripted_authentication.h"
#include "tests/support/server_sessions.h"

#include "platform/storage/embedded_file_storage.h"

#include <memory>

namespace velmora::test {

// Who sits at a desktop.
struct Person {
    UserRole role;
    QString email;
};

// One desktop: its own store, its own way into the shared database, its own files;
// with the shared backend, its own session, which its sign-in starts on the server.
struct Desktop {
    ServiceRegistry services;
    GatedDatabase* db = nullptr;
    TempDataDir files;
    TempDataDir sessionDir;
    std::shared_ptr<RemoteSession> session;
    std::unique_ptr<VelmoraStore> store;

    void signIn(UserRole role, const QString& email)
    {
        if (session)
            signInOnServer(*session, email);
        store->currentRole = role;
        store->currentUserEmail = email;
        store->sessionReady = true;
    }
    void signIn(const Person& person) { signIn(person.role, person.email); }
};

// Desktops a and b on a database of `kind`, and the main administrator's way into it.
class TwoDesktopsBase {
protected:
    explicit TwoDesktopsBase(DatabaseKind kind)
        : maker(kind)
    {
        for (Desktop* desktop : { &a, &b })
            connect(*desktop);
    }

    // Gives a desktop its own way into the shared database, its files and its store.
    void connect(Desktop& desktop)
    {
        if (maker.kind() == DatabaseKind::Remote)
            desktop.session = std::make_shared<RemoteSession>(desktop.sessionDir.path());
        auto gated = std::make_unique<GatedDatabase>(maker.open(0, desktop.session));
        desktop.db = gated.get();
        desktop.services.add<DocumentDatabase>(QStringLiteral("database"), std::move(gated));
        auto storage = std::make_unique<EmbeddedFileStorage>(desktop.files.path());
        await(storage->open());
        desktop.services.add<FileStorage>(QStringLiteral("storage"), std::move(storage));
        // A student's deletion also disables their sign-in account.
        desktop.services.add<Authentication>(
            QStringLiteral("authentication"), std::make_unique<ScriptedAuthentication>());
        desktop.store = std::make_unique<VelmoraStore>(true, &desktop.services);
    }

    // Events as staff stored them: a place is booked only while the stored event has one.
    void storeEvents(const QList<EventWebinarRecord>& events)
    {
        for (const EventWebinarRecord& event : events)
            await(administrator->doc(QStringLiteral("events/") + event.id).set(event.toMap()));
    }

    ~TwoDesktopsBase()
    {
        settle();
        a.store.reset();
        b.store.reset();
        settle();
    }

    FixedClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings scopedSettings { officeSettings() };
    DatabaseMaker maker;
    std::unique_ptr<DocumentDatabase> administrator = maker.open();
    Desktop a, b;
};

} // namespace velmora::test

#pragma once

#include "platform/push/embedded_push_messaging.h"
#include "remote/remote_authentication.h"
#include "remote/remote_push_messaging.h"
#include "remote/remote_session.h"
#include "tests/platform/auth/either_auth.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::test {

inline const QString kPushPassword = QStringLiteral("push password 42");

// Makes a student account in the shared backend, as registration would.
inline void addBackendStudent(const QString& email)
{
    AccountsOperator(AuthKind::Remote, QString())
        .insert(operatorAccount(email, kPushPassword, cheapSettings(), true, QDateTime::currentMSecsSinceEpoch()));
}

// One desktop of the shared backend: its data folder, the session its sign-in keeps
// there, and its push messaging, with what arrived in the foreground.
struct PushDesktop {
    explicit PushDesktop(int server = 0, QString dataDir = {})
        : settings(sharedBackend().settingsFor(server))
        , dir(dataDir.isEmpty() ? owned.path() : std::move(dataDir))
        , session(std::make_shared<RemoteSession>(dir))
    {
        auth = std::make_unique<RemoteAuthentication>(settings, session);
        await(auth->open());
        openPush();
    }

    void signIn(const QString& email) { await(auth->signIn(email, kPushPassword)); }

    // The program started again on the same folder.
    void openPush()
    {
        push.reset();
        push = std::make_unique<RemotePushMessaging>(settings, dir, session);
        await(push->open());
        QObject::connect(push.get(), &PushMessaging::foregroundMessage,
            [this](const PushMessage& message) { received.push_back(message); });
    }

    QString token() { return await(push->token()).value_or(QString()); }

    // The bodies of what arrived, in order.
    QStringList bodies() const
    {
        QStringList out;
        for (const PushMessage& message : received)
            out.append(message.data.value(QStringLiteral("body")).toText());
        return out;
    }

    BackendServerSettings settings;
    TempDataDir owned;
    QString dir;
    std::shared_ptr<RemoteSession> session;
    std::unique_ptr<RemoteAuthentication> auth;
    std::unique_ptr<RemotePushMessaging> push;
    std::vector<PushMessage> received;
};

} // namespace velmora::test

#pragma once

#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "app/store/debug_log.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/push/embedded_push_messaging.h"

#include <QStringList>

namespace velmora::test {

// The store fixture with the embedded authentication and push messaging services
// registered beside the database, as the host registers them, and the debug log
// collected into debugLines.
class SessionTest : public StoreTest {
protected:
    SessionTest();

    // An account made the way the operator tool makes one (staff accounts cannot be
    // registered through the application).
    void addAccount(const QString& email, const QString& displayName = {}, bool verified = true);
    // Signs the account in at the authentication service only, as an earlier run left it.
    void signInAtService(const QString& email);
    // Signs in, enrols an authenticator and signs out again; returns the secret key.
    QString enrolAuthenticator(const QString& email);
    // Signs in with the password and the authenticator's current code, so that the
    // session carries the second-factor claim.
    void signInWithSecondFactor(const QString& email, const QString& secretKey);
    // The code an authenticator app shows now for the key.
    QString authenticatorCode(const QString& secretKey) const;

    Settings authSettings;
    EmbeddedAuthentication* auth = nullptr;
    EmbeddedPushMessaging* push = nullptr;
    QStringList debugLines;
    ScopedDebugLogSink debugSink{[this](const QString& line) { debugLines.append(line); }};
};

} // namespace velmora::test

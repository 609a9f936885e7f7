#pragma once

#include "platform/auth/authentication.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The metadata key a call's session token travels in; the server reads the same key.
inline constexpr std::string_view kSessionTokenKey = "velmora-session";

// The session of this desktop with the shared backend: the token the server gave at
// sign-in and the user it signed in, kept in the data folder (owner-only) until
// sign-out, as the embedded service keeps its signed-in user. Every remote client of
// this desktop sends the token with each of its calls. Lives on the UI thread.
class RemoteSession {
public:
    static constexpr const char* kFileName = "remote-session.json";

    // Reads the session kept in the data folder, if any.
    explicit RemoteSession(QString dataDir);

    const std::string& token() const { return token_; }
    const std::optional<AuthUser>& user() const { return user_; }

    // Keeps a new session; fails with "unavailable" when it cannot be written.
    void start(std::string token, AuthUser user);
    // The user's profile read again.
    void update(const AuthUser& user);
    // Ends the session here: nothing is sent from now on and the file is removed.
    void end();
    // The server refused `token` as ended (`disabled`: with its account disabled): the
    // session ends here unless a newer one has started since the call was made.
    void endedByServer(const std::string& token, bool disabled = false);
    // Called when endedByServer ends the session here, with whether the account was
    // disabled.
    void onEndedByServer(std::function<void(bool disabled)> handler) { endedByServer_ = std::move(handler); }

private:
    void write() const;

    QString path_;
    std::string token_;
    std::optional<AuthUser> user_;
    std::function<void(bool disabled)> endedByServer_;
};

} // namespace velmora

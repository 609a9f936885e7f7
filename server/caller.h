#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server {

// Who makes a call, as the server established it from the call's session token.
// The desktop's own word about who it is counts for nothing.
struct Caller {
    enum class Kind { SignedOut, Student, Staff };

    Kind kind = Kind::SignedOut;
    std::string email; // trimmed and lower-cased; empty when signed out
    bool secondFactorProved = false; // the session proved a second factor at sign-in
    bool mainAdministrator = false; // staff only
    // Staff only: the runtime settings, read with the session, require staff to prove
    // a second factor.
    bool secondFactorRequired = false;

    bool operator==(const Caller&) const = default;
};

// Turns the session token a call carries into its caller. A call without a token
// is signed out; a token that is unknown or ended answers nothing, and the call
// fails with "unauthenticated".
class CallerResolver {
public:
    virtual ~CallerResolver() = default;
    virtual std::optional<Caller> resolve(std::string_view sessionToken) const = 0;
    // For a token resolve() answered nothing for: whether its session ended because its
    // account was disabled, which the desktop tells its user in those words.
    virtual bool accountDisabled(std::string_view sessionToken) const
    {
        (void)sessionToken;
        return false;
    }
};

// The metadata key a call's session token travels in.
inline constexpr std::string_view kSessionTokenKey = "velmora-session";

} // namespace velmora::server

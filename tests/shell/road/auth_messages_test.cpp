// Wording of authentication failures and of every other failure.

#include "app/shell/road/auth_messages.h"
#include "platform/core/service_error.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One table covers the known codes, unknown codes, and how a missing or empty message is treated.
// Each row's name is printed when that row fails.
TEST(AuthMessages, KnownCodesUnknownCodesAndMissingMessages)
{
    struct Case {
        const char* name;
        QString code;
        QString message;
        QString expected;
    };
    // The rows pin several rules. Known codes replace the service message ("raw" is ignored).
    // "too-many-requests" keeps the service's message only when it states the wait. Codes match
    // case-sensitively, so "Invalid-Credential" is unknown. An unknown code keeps its message, and
    // a null QString gets the generic sentence while an empty but non-null one stays empty.
    const Case cases[] = {
        { "wrong credentials", "invalid-credential", "raw", "The email or password is incorrect." },
        { "wrong password", "wrong-password", "raw", "The password is incorrect." },
        { "unknown account", "user-not-found", "", "No account was found for this email. Create an account first." },
        { "taken address", "email-already-in-use", "", "This email is already registered. Try logging in instead." },
        { "bad address", "invalid-email", "", "The email address format is invalid." },
        { "weak password", "weak-password", "", "The password is too weak. Use at least 6 characters." },
        { "not allowed", "operation-not-allowed", "",
            "Email/password sign-in is not enabled in the Velmora sign-in service yet." },
        { "offline", "network-request-failed", "", "Network error. Check your internet connection and try again." },
        { "throttled", "too-many-requests", "", "Too many attempts. Please wait a moment and try again." },
        { "throttled without a wait", "too-many-requests", "Try again later.",
            "Too many attempts. Please wait a moment and try again." },
        { "throttled with the wait", "too-many-requests",
            "Too many password reset requests for this address. Try again in 3 minutes.",
            "Too many password reset requests for this address. Try again in 3 minutes." },
        { "codes are case-sensitive", "Invalid-Credential", "Own words", "Own words" },
        { "unknown code keeps its message", "user-disabled", "This account has been disabled.",
            "This account has been disabled." },
        { "unknown code without message", "user-disabled", QString(), "Authentication failed. Please try again." },
        { "an empty message stays empty", "user-disabled", QStringLiteral(""), "" },
    };
    // Each row builds a ServiceError from its code and message and compares the worded result.
    for (const Case& c : cases)
        EXPECT_EQ(readableAuthError(ServiceError(c.code, c.message)), c.expected) << c.name;
}

// Only the first "Exception: " marker is removed, wherever it sits, and the result is trimmed. For
// example, "Upload failed. Exception: quota  " becomes "Upload failed. quota". Empty text, "null",
// and a marker with nothing after it all fall back to the generic sentence.
TEST(AuthMessages, UnexpectedErrorsLoseTheFirstExceptionMarker)
{
    struct Case {
        QString text;
        QString expected;
    };
    for (const Case& c : { Case { "Exception: Slot already taken", "Slot already taken" },
             Case { "Upload failed. Exception: quota  ", "Upload failed. quota" },
             Case { "Exception: Exception: twice", "Exception: twice" },
             Case { "", "Something went wrong. Please try again." },
             Case { "null", "Something went wrong. Please try again." },
             Case { "Exception: ", "Something went wrong. Please try again." } })
        EXPECT_EQ(readableUnexpectedError(c.text), c.expected) << c.text.toStdString();
    // The exception_ptr overload words the exception's what() text the same way.
    EXPECT_EQ(readableUnexpectedError(std::make_exception_ptr(std::runtime_error("Exception: Nope"))), "Nope");
}

// readableFailure picks its wording by the exception's kind: a ServiceError goes through the auth
// table, another exception through the unexpected-error wording, and a null pointer gets the
// generic sentence.
TEST(AuthMessages, AnyFailureIsWordedByItsKind)
{
    const auto service = std::make_exception_ptr(ServiceError("invalid-credential", "raw"));
    EXPECT_EQ(readableFailure(service), "The email or password is incorrect.");
    EXPECT_EQ(readableFailure(std::make_exception_ptr(std::runtime_error("Exception: Slot gone"))), "Slot gone");
    EXPECT_EQ(readableFailure(nullptr), "Something went wrong. Please try again.");
}

} // namespace
} // namespace velmora

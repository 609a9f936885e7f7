/*
 * Turns failures from sign-in, registration and password reset into text for the user.
 * readableFailure rethrows the captured exception to sort it. Service errors go through the
 * code-to-wording table. Everything else goes through readableUnexpectedError, which cleans up the
 * exception's what() text.
 */
#include "app/shell/road/auth_messages.h"

#include "platform/core/service_error.h"

#include <array>
#include <utility>

namespace velmora {

QString readableAuthError(const ServiceError& failure)
{
    static const std::array<std::pair<const char*, const char*>, 9> messages { {
        { "invalid-credential", "The email or password is incorrect." },
        { "wrong-password", "The password is incorrect." },
        { "user-not-found", "No account was found for this email. Create an account first." },
        { "email-already-in-use", "This email is already registered. Try logging in instead." },
        { "invalid-email", "The email address format is invalid." },
        { "weak-password", "The password is too weak. Use at least 6 characters." },
        { "operation-not-allowed", "Email/password sign-in is not enabled in the Velmora sign-in service yet." },
        { "network-request-failed", "Network error. Check your internet connection and try again." },
        { "too-many-requests", "Too many attempts. Please wait a moment and try again." },
    } };
    // A refusal that says how long to wait is worth more than the general words.
    if (failure.code() == u"too-many-requests" && failure.message().contains(u"Try again in"))
        return failure.message();
    // Codes are compared exactly. An unknown code falls through to the failure's own message.
    for (const auto& [code, message] : messages) {
        if (failure.code() == QLatin1String(code))
            return QString::fromUtf8(message);
    }
    // Only a null message gets the generic wording. An empty but non-null message is returned as
    // it is.
    if (failure.message().isNull())
        return QStringLiteral("Authentication failed. Please try again.");
    return failure.message();
}

QString readableUnexpectedError(const QString& errorText)
{
    QString text = errorText;
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of "Exception: ", so the call removes the first occurrence of that prefix.
    // For example, "Exception: timeout " becomes "timeout" after the trim.
    if (at >= 0)
        text.remove(at, 11);
    text = text.trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return QStringLiteral("Something went wrong. Please try again.");
    return text;
}

QString readableUnexpectedError(std::exception_ptr error)
{
    QString text;
    // A null pointer, or an exception not derived from std::exception, leaves the text empty, and
    // that becomes the generic message.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return readableUnexpectedError(text);
}

QString readableFailure(std::exception_ptr failure)
{
    // Rethrowing is the only way to test the type an exception_ptr holds. Anything that is not a
    // ServiceError goes on to the general wording.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        return readableAuthError(e);
    } catch (...) {
    }
    return readableUnexpectedError(failure);
}

} // namespace velmora

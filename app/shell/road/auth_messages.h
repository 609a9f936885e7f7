#pragma once

#include <QString>

#include <exception>

namespace velmora {

class ServiceError;

// The user's wording of an authentication failure: the message of its code when the
// code is one of the known ones, else the failure's own message, else (no message at
// all) "Authentication failed. Please try again.". An empty message stays empty.
QString readableAuthError(const ServiceError& failure);

// The user's wording of any other failure: its text with the first "Exception: "
// removed and trimmed; "Something went wrong. Please try again." when that leaves
// nothing or "null".
QString readableUnexpectedError(const QString& errorText);
QString readableUnexpectedError(std::exception_ptr error);

// What a failed sign-in, registration or second-factor step shows: the wording table
// for the authentication service's own failures, the cleaned text for anything else.
QString readableFailure(std::exception_ptr failure);

} // namespace velmora

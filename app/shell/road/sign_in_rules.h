#pragma once

#include "app/records/user_role.h"

#include <QString>

namespace velmora {

// The checks of the sign-in and registration forms. Each answers the message to show
// under its field, or an empty text when the value passes.

// Trimmed and lower-cased first: empty, no "@", on the staff page an address outside
// the staff e-mail domain, and on the student page one inside it (staff sign in on
// their own page, where the second factor is asked for).
QString signInEmailProblem(const QString& typed, UserRole role);
// Empty or no "@". The registration page adds staffRegistrationProblem.
QString registrationEmailProblem(const QString& typed);
// Student registration refuses an address in the staff e-mail domain.
QString staffRegistrationProblem(const QString& typed);
// As typed, spaces included: fewer than 6 characters.
QString passwordProblem(const QString& typed);
QString fullNameProblem(const QString& typed);

// The domain message of the staff page: "Staff must use an @<domain> email.".
QString staffDomainMessage();
// A staff address on the student page: where to sign in instead.
QString staffOnStudentPageMessage();
// The address "Forgot password?" sends to: empty, or without "@"; the notice to show.
QString resetEmailProblem(const QString& typed);

} // namespace velmora

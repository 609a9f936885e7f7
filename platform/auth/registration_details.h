#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QByteArray>

namespace velmora::accounts {

// The longest name or text of one detail a registration keeps, in characters: what the
// desktop's form field for a detail takes (a line edit's own cap, which the
// registration form keeps).
inline constexpr qsizetype kMaxRegistrationTextLength = 32767;

// Throws ServiceError "invalid-argument" when a detail's name or text is longer than a
// desktop's form field takes: only a modified desktop sends one.
VELMORA_PLATFORM_EXPORT void checkRegistrationDetails(const ValueMap& details);

// The details a registration keeps with its account, in their stored form: a JSON
// object of the texts, booleans and whole numbers among them (nothing else is kept);
// empty when there are none.
VELMORA_PLATFORM_EXPORT QByteArray encodeRegistrationDetails(const ValueMap& details);
// Anything that is not such an object reads as no details.
VELMORA_PLATFORM_EXPORT ValueMap decodeRegistrationDetails(const QByteArray& stored);
// The name a student registered with, which their account is known by to the operator
// after the details have moved to the student's record; empty when none was given.
VELMORA_PLATFORM_EXPORT QString registeredName(const ValueMap& details);

} // namespace velmora::accounts

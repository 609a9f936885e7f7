#pragma once

#include "app/records/support_case.h"

#include <QString>

namespace velmora {

// Whether a support status, trimmed and lower-cased, is "resolved", "completed" or
// "closed".
bool isClosedSupportStatus(const QString& status);

// Whether a case is an unclaimed staff-chat request waiting in the shared inbox: its
// category is "staff chat" (any case, trimmed) and no staff e-mail is assigned.
bool isSharedStaffChatCase(const SupportCase& supportCase);

// The target-response line of a support case, measured in whole days (cut toward
// zero) from the current clock, so a target 20 hours past is still "is", not "passed".
QString formatSupportTargetLabel(const SupportCase& supportCase);

// A data-rights request's kind as the request it names: "Account or data deletion
// review" gains " request", while "Data copy or export request" already is one and
// stays as it is, so no text reads "request request".
QString dataRightsRequestName(const QString& kind);

} // namespace velmora

#pragma once

#include "server/postgres_connection.h"

namespace velmora::server {

// Whether staff must prove a second factor, as the runtime settings document stored
// now says (its `staffMfaRequired`); false when it is absent or says otherwise.
bool staffSecondFactorRequired(SqlConnection& sql);

} // namespace velmora::server

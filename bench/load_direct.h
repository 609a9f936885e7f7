#pragma once

#include "bench/load_remote.h"

#include <QString>

namespace velmora::load {

// The collections the direct side writes: the same table, apart from the servers'.
inline constexpr const char* kDirectStudents = "directStudents";
inline constexpr const char* kDirectConsultations = "directConsultations";

// The same desktops, with the same actions and pauses, sent straight to PostgreSQL:
// the statements the server runs for each call, over as many connections as the two
// servers hold, each taken by the next desktop whose pause is over. No sign-in: the
// accounts are the servers' own work.
SideResult runAgainstPostgres(const LoadOptions& options, const std::vector<Identity>& desktops, const QString& conninfo);

} // namespace velmora::load

#pragma once

#include "platform/database/query_rules.h"

#include <QStringList>

namespace velmora::server {

using documents::QueryParts;

// What a caller without a session may ask: the reads the desktop's screens make before
// anyone signs in (the catalogue, the welcome page's testimonials and events, the
// community board, the public settings), each in the shape those screens ask it. The
// access rules say which documents anyone may read; this says which reads anyone may
// make, so that a visitor's call costs what a visitor's screen costs: a query asks for
// no more than a screen's query of its collection (its filter, its order, up to its
// limit, or fewer of them), and a get names a document of such a collection or a
// public setting.
bool signedOutMayGet(const QStringList& path);
bool signedOutMayQuery(const QueryParts& query);

} // namespace velmora::server

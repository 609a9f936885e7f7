#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"
#include "server/caller.h"

#include <QStringList>

#include <vector>

namespace velmora::server {

// The second half of the access rules: what a student, or staff who are not the main
// administrator, may leave in a document they may write. A write is judged by the
// document it leaves (`result`) against the one stored before it (`stored`, null when
// absent), field by field, so a set, a merge of a few fields and a merge of whole
// lists are judged alike. Deletes are the access rules' alone.
bool fieldChangesAllowed(const Caller& caller, const QStringList& path, const ValueMap* stored, const ValueMap& result,
    bool secondFactorRequired);

// Whether the field rules bind this caller's writes to the document at the path, and
// so need the document as stored.
bool fieldRulesBind(const Caller& caller, const QStringList& path, bool secondFactorRequired);

} // namespace velmora::server

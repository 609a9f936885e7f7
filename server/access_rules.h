#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"
#include "server/caller.h"

#include <QStringList>

#include <string_view>
#include <vector>

namespace velmora::server {

// What a call does to one document, or to a collection for a query. A set or a merge
// is judged as a create where nothing is stored (it makes the document, which must
// carry every field the rule binds) and as an update of the stored document where one
// is.
enum class Operation { Read, Query, Create, Update, Delete };

struct AccessRequest {
    Operation operation = Operation::Read;
    // The document's path; the collection's for a query.
    QStringList path;
    // What a create or an update writes.
    const ValueMap* written = nullptr;
    // The document as stored before a write, where needsStoredDocument asked for it;
    // null when it is absent.
    const ValueMap* stored = nullptr;
    // A query's equality filters.
    const std::vector<QueryFilter>* filters = nullptr;
};

// Whether the caller may do what the request asks. `secondFactorRequired` is the
// runtime setting as the server read it: staff whose session proved no second factor
// act, while it is on, only on their own staff document and their own side records.
// Anything the rules do not name is refused to everyone.
bool accessAllowed(const Caller& caller, const AccessRequest& request, bool secondFactorRequired);

// What a call does to a stored file, or to every file below a folder.
enum class ObjectOperation { Read, Write, Delete, DeleteFolder };

// Whether the caller may do that to the object (or folder) at the path, a checked
// object path split at "/". Paths the object rules do not name are refused to everyone.
bool objectAccessAllowed(
    const Caller& caller, ObjectOperation operation, const QStringList& path, bool secondFactorRequired);

// Whether the path has the shape of a rule's pattern: "*" and "{own}" match any one
// segment, whoever's it is.
bool pathMatchesPattern(std::string_view pattern, const QStringList& path);

// Whether judging a write needs the document as stored: a student's write to a
// document that names its student in a field is allowed only when the stored one
// (if any) names the same student, so no one takes over another's record by its id.
bool needsStoredDocument(const Caller& caller, Operation operation, const QStringList& path);

// Whether the decision for this caller can depend on the second-factor setting.
inline bool dependsOnSecondFactor(const Caller& caller)
{
    return caller.kind == Caller::Kind::Staff && !caller.secondFactorProved;
}

} // namespace velmora::server

namespace velmora::server {

// Whether the rules can allow the caller the operation on the path (a query's
// collection) for some data: what the path and the session decide alone, asked
// before any value of the request is decoded. Never false where accessAllowed could
// be true.
bool pathMayBeAllowed(const Caller& caller, Operation operation, const QStringList& path, bool secondFactorRequired);

// Whether documents at the path hold a field only some readers get: a community
// post's author address, read by staff past the gate and by the author alone.
bool holdsAuthorOnlyField(const QStringList& path);
// The name of that field.
QString authorOnlyField();
// Removes from a document read at such a path what the caller does not get.
void withholdAuthorOnlyField(const Caller& caller, ValueMap& data, bool secondFactorRequired);

} // namespace velmora::server

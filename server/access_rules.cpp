// The one table of who may do what to which documents, as the store's operations of
// each kind of session read and write them. The desktop makes the same checks; these
// hold against a desktop that was modified.

#include "server/access_rules.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora::server {

namespace {

enum class Who {
    Nobody,
    Everyone,
    // A student, or staff past the second-factor gate.
    SignedIn,
    // Staff past the gate; or a student whom the document names (see Owned), with the
    // row's bound fields.
    Owner,
    // The same, and staff held at the gate count as naming themselves: records written
    // in the caller's own name (audit, analytics, errors, verification requests).
    Author,
    Staff,
    MainAdministrator,
    // A staff member's own staff document, even at the gate; and the main administrator.
    StaffSelf,
    // SignedIn, or StaffSelf.
    SignedInOrSelf,
};

// How a document names the student it belongs to.
enum class Owned {
    Not,
    // The path segment written {own} is the student's address.
    ByPath,
    // The id holds the SHA-256 of the address between dashes (event bookings, the
    // automated document tasks).
    ByIdHash,
    // The field `ownerField` holds the address.
    ByField,
};

// Step: a move of a count by an increment, never a count written outright.
enum class Expect { Any, Own, False, True, Step };

struct Binding {
    std::string_view field;
    Expect expect = Expect::Any;
};

struct Rule {
    std::string_view pattern;
    Who read, query, create, update, remove;
    Owned owned = Owned::Not;
    std::string_view ownerField = {};
    // Fields a student's create must carry with these values, and an update, where
    // it writes them.
    std::array<Binding, 3> bound = {};
    // The only keys a student's update may write; none named means any.
    std::array<std::string_view, 3> studentUpdateKeys = {};
    // The filter a student's query must carry: documents without it are not theirs
    // to read.
    Binding studentFilter = {};
};

using W = Who;

// clang-format off
const Rule kRules[] = {
    // A student's own record and what is filed under it.
    { "students/{own}",                  W::Owner, W::Staff, W::Owner, W::Owner, W::MainAdministrator, Owned::ByPath },
    { "students/{own}/directMessages/*", W::Owner, W::Owner, W::Owner, W::Staff, W::MainAdministrator, Owned::ByPath, {},
        { { { "senderEmail", Expect::Own }, { "fromStaff", Expect::False } } } },
    { "students/{own}/communicationLog/*", W::Owner, W::Owner, W::Owner, W::Staff, W::MainAdministrator, Owned::ByPath },
    { "students/{own}/chats/*",          W::Owner, W::Owner, W::Staff, W::Staff, W::MainAdministrator, Owned::ByPath },
    { "students/{own}/staffDocuments/*", W::Owner, W::Owner, W::Staff, W::Staff, W::MainAdministrator, Owned::ByPath },
    { "students/*/staffNotes/*",         W::Staff, W::Staff, W::Staff, W::Staff, W::MainAdministrator },

    // Records that name their student in a field.
    { "supportCases/*",  W::Staff, W::Owner, W::Owner, W::Staff, W::MainAdministrator, Owned::ByField, "studentEmail" },
    { "consultations/*", W::Staff, W::Owner, W::Owner, W::Owner, W::MainAdministrator, Owned::ByField, "studentEmail", {},
        { "status", "timeSlot", "updatedAt" } },
    { "referrals/*",     W::Staff, W::Owner, W::Staff, W::Staff, W::MainAdministrator, Owned::ByField, "referrerEmail" },
    { "eventBookings/*", W::SignedIn, W::SignedIn, W::Owner, W::Owner, W::Owner, Owned::ByIdHash },
    // Each booking moves its event's place ledger on, so that of two desktops counting
    // the same last place only one books it; a student's booking moves only the count,
    // and the first booking of an event starts its ledger with that move.
    { "eventPlaces/*",   W::SignedIn, W::Staff, W::SignedIn, W::SignedIn, W::Staff, Owned::Not, {},
        { { { "bookingsMade", Expect::Step } } }, { "bookingsMade" } },
    { "staffTasks/*",    W::Staff, W::Staff, W::Owner, W::Owner, W::Staff, Owned::ByIdHash, {},
        { { { "studentEmail", Expect::Own }, { "createdByEmail", Expect::Own }, { "automated", Expect::True } } } },
    { "communityPosts/*", W::Staff, W::Everyone, W::Owner, W::SignedIn, W::MainAdministrator, Owned::ByField,
        "authorEmail", { { { "isHidden", Expect::False }, { "isPinned", Expect::False } } },
        { "reportCount", "updatedAt" }, { "isHidden", Expect::False } },

    // Side records a session writes in its own name.
    { "auditTrail/*",   W::Staff, W::Staff, W::Author, W::Nobody, W::MainAdministrator, Owned::ByField, "actorEmail" },
    { "appAnalytics/*", W::Staff, W::Staff, W::Author, W::Author, W::MainAdministrator, Owned::ByField, "actorEmail" },
    { "appErrors/*",    W::Staff, W::Staff, W::Author, W::Author, W::MainAdministrator, Owned::ByField, "actorEmail" },
    { "verificationEmailRequests/*", W::Staff, W::Staff, W::Author, W::Nobody, W::MainAdministrator, Owned::ByField,
        "email", { { { "createdBy", Expect::Own } } } },
    { "outboundEmails/*", W::Staff, W::Staff, W::Owner, W::Staff, W::MainAdministrator, Owned::ByField, "toEmail",
        { { { "createdBy", Expect::Own } } } },
    { "outboundPushNotifications/*", W::Staff, W::Staff, W::Owner, W::Staff, W::MainAdministrator, Owned::ByField,
        "recipientEmail", { { { "createdBy", Expect::Own } } } },

    // Staff data.
    { "leads/*",         W::Staff, W::Staff, W::Staff, W::Staff, W::Staff },
    { "incidents/*",     W::Staff, W::Staff, W::Staff, W::Staff, W::Staff },
    { "systemBackups/*", W::Staff, W::Staff, W::MainAdministrator, W::MainAdministrator, W::MainAdministrator },
    { "staff/*",         W::SignedInOrSelf, W::SignedIn, W::StaffSelf, W::StaffSelf, W::MainAdministrator },

    // The catalogue and what every visitor sees.
    { "universities/*",           W::Everyone, W::Everyone, W::Staff, W::Staff, W::Staff },
    { "universities/*/courses/*", W::Everyone, W::Everyone, W::Staff, W::Staff, W::Staff },
    { "accommodations/*",         W::Everyone, W::Everyone, W::MainAdministrator, W::MainAdministrator, W::MainAdministrator },
    { "jobs/*",                   W::Everyone, W::Everyone, W::MainAdministrator, W::MainAdministrator, W::MainAdministrator },
    { "events/*",                 W::Everyone, W::Everyone, W::Staff, W::Staff, W::Staff },
    { "testimonials/*",           W::Everyone, W::Everyone, W::Staff, W::Staff, W::Staff },
    { "broadcasts/*",             W::SignedIn, W::SignedIn, W::Staff, W::Staff, W::Staff },
    { "publicConfig/consultationAvailability", W::Everyone, W::Nobody, W::Staff, W::Staff, W::MainAdministrator },
    { "publicConfig/runtimeServices", W::Everyone, W::Nobody,
        W::MainAdministrator, W::MainAdministrator, W::MainAdministrator },
    { "settings/supportRouting",  W::Everyone, W::Nobody,
        W::MainAdministrator, W::MainAdministrator, W::MainAdministrator },
};

// Stored files, by object path, as the store uploads, opens and deletes them: a
// student's folders are theirs and staff's; catalogue images are for every visitor.
struct ObjectRule {
    std::string_view pattern;
    Who read, write, remove;
    // The row names a folder whose objects go together (DeleteFolder only); other rows
    // name single objects.
    bool folder = false;
};

const ObjectRule kObjectRules[] = {
    { "students/{own}/documents/*",       W::Owner, W::Owner, W::MainAdministrator },
    { "students/{own}/staff_documents/*", W::Owner, W::Staff, W::MainAdministrator },
    // The sender removes an attachment whose message could not be stored.
    { "students/{own}/direct_messages/*", W::Owner, W::Owner, W::Owner },
    // Everything a student's record leaves behind, when the record is deleted.
    { "students/{own}",                   W::Nobody, W::Nobody, W::MainAdministrator, true },
    { "catalog/universities/*",           W::Everyone, W::Staff, W::Staff },
    { "catalog/accommodations/*",         W::Everyone, W::MainAdministrator, W::MainAdministrator },
};
// clang-format on

// Whether the pattern has the shape of a path of `length` segments whose first ones
// are `path` ("*" and "{own}" match any one segment).
bool patternMatches(std::string_view pattern, const QStringList& path, qsizetype length)
{
    qsizetype index = 0;
    std::string_view rest = pattern;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (index >= length)
            return false;
        if (index < path.size() && segment != "*" && segment != "{own}"
            && path[index] != QLatin1StringView(segment.data(), qsizetype(segment.size())))
            return false;
        ++index;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return index == length;
}

} // namespace

bool pathMatchesPattern(std::string_view pattern, const QStringList& path)
{
    return patternMatches(pattern, path, path.size());
}

namespace {

// The rule whose pattern has the shape of the path: for a query, of its collection
// plus one document id.
const Rule* ruleFor(const QStringList& path, bool collection)
{
    const qsizetype length = path.size() + (collection ? 1 : 0);
    for (const Rule& rule : kRules)
        if (patternMatches(rule.pattern, path, length))
            return &rule;
    return nullptr;
}

qsizetype ownSegmentOf(std::string_view pattern)
{
    const size_t at = pattern.find("{own}");
    if (at == std::string_view::npos)
        return -1;
    return qsizetype(std::count(pattern.begin(), pattern.begin() + qsizetype(at), '/'));
}

Who whoFor(const Rule& rule, Operation operation)
{
    switch (operation) {
    case Operation::Read:
        return rule.read;
    case Operation::Query:
        return rule.query;
    case Operation::Create:
        return rule.create;
    case Operation::Update:
        return rule.update;
    case Operation::Delete:
        return rule.remove;
    }
    return Who::Nobody;
}

QString text(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

bool holds(const Value& value, Expect expect, const QString& own)
{
    switch (expect) {
    case Expect::Any:
        return true;
    case Expect::Own:
        return value.isText() && value.toText() == own;
    case Expect::False:
        return value.isBool() && !value.toBool();
    case Expect::True:
        return value.isBool() && value.toBool();
    case Expect::Step:
        return value.isIncrement();
    }
    return false;
}

bool idNamesAddress(const QString& id, const QString& own)
{
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(own.toUtf8(), QCryptographicHash::Sha256).toHex());
    for (qsizetype at = id.indexOf(hash); at >= 0; at = id.indexOf(hash, at + 1)) {
        const qsizetype end = at + hash.size();
        if (at > 0 && id[at - 1] == u'-' && (end == id.size() || id[end] == u'-'))
            return true;
    }
    return false;
}

// A query names only the caller's documents when it filters on its address.
bool filtersOn(const AccessRequest& request, std::string_view field, Expect expect, const QString& own)
{
    if (!request.filters)
        return false;
    for (const QueryFilter& filter : *request.filters)
        if (filter.field == text(field) && holds(filter.value, expect, own))
            return true;
    return false;
}

// Whether the document belongs to the caller acting as the student of address
// `own`: for a query, whether every document it can return does.
bool studentOwns(const Rule& rule, const AccessRequest& request, const QString& own)
{
    const Operation operation = request.operation;
    switch (rule.owned) {
    case Owned::Not:
        return false;
    case Owned::ByPath: {
        const qsizetype at = ownSegmentOf(rule.pattern);
        return at >= 0 && at < request.path.size() && request.path[at] == own;
    }
    case Owned::ByIdHash:
        return operation != Operation::Query && idNamesAddress(request.path.last(), own);
    case Owned::ByField:
        break;
    }
    if (operation == Operation::Query)
        return filtersOn(request, rule.ownerField, Expect::Own, own);
    // One such document is read through a query that filters on the address.
    if (operation == Operation::Read)
        return false;
    const QString field = text(rule.ownerField);
    const bool writes = request.written && request.written->contains(field);
    if (writes && !holds(request.written->value(field), Expect::Own, own))
        return false;
    if (request.stored && !holds(request.stored->value(field), Expect::Own, own))
        return false;
    return request.stored || (writes && operation != Operation::Delete);
}

// What a student's call must carry beyond owning the document: the filter that keeps
// a query to what students may read, the values a write binds, the keys an update
// may change.
bool studentCallShaped(const Rule& rule, const AccessRequest& request, const QString& own)
{
    const Operation operation = request.operation;
    if (rule.studentFilter.expect != Expect::Any) {
        if (operation == Operation::Read)
            return false;
        if (operation == Operation::Query && !filtersOn(request, rule.studentFilter.field, rule.studentFilter.expect, own))
            return false;
    }
    if (operation != Operation::Create && operation != Operation::Update)
        return true;
    if (!request.written)
        return false;
    for (const Binding& binding : rule.bound) {
        if (binding.field.empty())
            continue;
        const QString field = text(binding.field);
        if (request.written->contains(field) ? !holds(request.written->value(field), binding.expect, own)
                                             : operation == Operation::Create)
            return false;
    }
    if (operation == Operation::Update && !rule.studentUpdateKeys[0].empty()) {
        for (const QString& key : request.written->keys()) {
            const bool listed = std::any_of(rule.studentUpdateKeys.begin(), rule.studentUpdateKeys.end(),
                [&](std::string_view allowed) { return !allowed.empty() && key == text(allowed); });
            if (!listed)
                return false;
        }
    }
    return true;
}

// What the caller counts as, with the second-factor setting as the server read it.
struct Standing {
    QString own; // the caller's address; empty when signed out
    bool student = false;
    bool staff = false;
    bool pastGate = false;
    bool mainAdministrator = false;
};

Standing standingOf(const Caller& caller, bool secondFactorRequired)
{
    Standing s;
    const bool signedIn = caller.kind != Caller::Kind::SignedOut && !caller.email.empty();
    s.own = signedIn ? QString::fromStdString(caller.email) : QString();
    s.staff = signedIn && caller.kind == Caller::Kind::Staff;
    s.pastGate = s.staff && (caller.secondFactorProved || !secondFactorRequired);
    s.student = signedIn && caller.kind == Caller::Kind::Student;
    s.mainAdministrator = s.pastGate && caller.mainAdministrator;
    return s;
}

} // namespace

bool accessAllowed(const Caller& caller, const AccessRequest& request, bool secondFactorRequired)
{
    if (request.path.isEmpty())
        return false;
    const Rule* rule = ruleFor(request.path, request.operation == Operation::Query);
    if (!rule)
        return false;

    const auto [own, student, staff, pastGate, mainAdministrator] = standingOf(caller, secondFactorRequired);
    const bool staffSelf = staff && request.operation != Operation::Query && request.path.last() == own;

    switch (whoFor(*rule, request.operation)) {
    case Who::Nobody:
        return false;
    case Who::Everyone:
        return pastGate || studentCallShaped(*rule, request, own);
    case Who::SignedIn:
        return pastGate || (student && studentCallShaped(*rule, request, own));
    case Who::Owner:
        return pastGate || (student && studentOwns(*rule, request, own) && studentCallShaped(*rule, request, own));
    case Who::Author:
        return pastGate
            || ((student || staff) && studentOwns(*rule, request, own) && studentCallShaped(*rule, request, own));
    case Who::Staff:
        return pastGate;
    case Who::MainAdministrator:
        return mainAdministrator;
    case Who::StaffSelf:
        return staffSelf || mainAdministrator;
    case Who::SignedInOrSelf:
        return pastGate || student || staffSelf;
    }
    return false;
}

bool objectAccessAllowed(
    const Caller& caller, ObjectOperation operation, const QStringList& path, bool secondFactorRequired)
{
    const bool folder = operation == ObjectOperation::DeleteFolder;
    const auto rule = std::find_if(std::begin(kObjectRules), std::end(kObjectRules),
        [&](const ObjectRule& r) { return r.folder == folder && patternMatches(r.pattern, path, path.size()); });
    if (rule == std::end(kObjectRules))
        return false;
    const Standing standing = standingOf(caller, secondFactorRequired);
    const qsizetype ownAt = ownSegmentOf(rule->pattern);
    const bool owner = standing.student && ownAt >= 0 && path[ownAt] == standing.own;
    const Who who = operation == ObjectOperation::Read ? rule->read
        : operation == ObjectOperation::Write          ? rule->write
                                                       : rule->remove;
    switch (who) {
    case Who::Everyone:
        return true;
    case Who::Owner:
        return standing.pastGate || owner;
    case Who::Staff:
        return standing.pastGate;
    case Who::MainAdministrator:
        return standing.mainAdministrator;
    default:
        // Nobody, and the kinds of caller only the document rules name.
        return false;
    }
}

bool needsStoredDocument(const Caller& caller, Operation operation, const QStringList& path)
{
    const bool judgedAsStudent = caller.kind == Caller::Kind::Student
        || (caller.kind == Caller::Kind::Staff && !caller.secondFactorProved);
    if (!judgedAsStudent || operation == Operation::Read || operation == Operation::Query)
        return false;
    const Rule* rule = ruleFor(path, false);
    return rule && rule->owned == Owned::ByField;
}

} // namespace velmora::server

namespace velmora::server {

bool pathMayBeAllowed(const Caller& caller, Operation operation, const QStringList& path, bool secondFactorRequired)
{
    if (path.isEmpty())
        return false;
    const Rule* rule = ruleFor(path, operation == Operation::Query);
    if (!rule)
        return false;
    const Standing s = standingOf(caller, secondFactorRequired);
    const bool staffSelf = s.staff && operation != Operation::Query && path.last() == s.own;
    // What a student's claim on the document can rest on, as far as the path tells.
    const auto mayOwn = [&] {
        switch (rule->owned) {
        case Owned::Not:
            return false;
        case Owned::ByPath: {
            const qsizetype at = ownSegmentOf(rule->pattern);
            return at >= 0 && at < path.size() && path[at] == s.own;
        }
        case Owned::ByIdHash:
            return operation != Operation::Query && idNamesAddress(path.last(), s.own);
        case Owned::ByField:
            return operation != Operation::Read;
        }
        return false;
    };
    switch (whoFor(*rule, operation)) {
    case Who::Nobody:
        return false;
    case Who::Everyone:
        return true;
    case Who::SignedIn:
        return s.pastGate || s.student;
    case Who::Owner:
        return s.pastGate || (s.student && mayOwn());
    case Who::Author:
        return s.pastGate || ((s.student || s.staff) && mayOwn());
    case Who::Staff:
        return s.pastGate;
    case Who::MainAdministrator:
        return s.mainAdministrator;
    case Who::StaffSelf:
        return staffSelf || s.mainAdministrator;
    case Who::SignedInOrSelf:
        return s.pastGate || s.student || staffSelf;
    }
    return false;
}

bool holdsAuthorOnlyField(const QStringList& path)
{
    return path.size() == 2 && path.front() == u"communityPosts";
}

QString authorOnlyField()
{
    return QStringLiteral("authorEmail");
}

void withholdAuthorOnlyField(const Caller& caller, ValueMap& data, bool secondFactorRequired)
{
    const Standing s = standingOf(caller, secondFactorRequired);
    const QString field = authorOnlyField();
    if (s.pastGate || (!s.own.isEmpty() && holds(data.value(field), Expect::Own, s.own)))
        return;
    data.remove(field);
}

} // namespace velmora::server

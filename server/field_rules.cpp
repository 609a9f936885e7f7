// The table of which fields, and which values of them, a student or a staff member who
// is not the main administrator may change in the documents the access rules let them
// write: what the store's operations of such a session write, and nothing more.

#include "server/field_rules.h"

#include "server/access_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora::server {

namespace {

enum class Writer {
    Student,
    // Staff, unless they are the main administrator past the second-factor gate.
    Staff,
};

enum class Allow {
    // The value stays as stored.
    Unchanged,
    // Changes only by one of the listed moves "from>to"; "*" is any value.
    Moves,
    // Changes only to one of the listed values.
    OneOf,
    // Changes only to the caller's own address.
    Own,
    // Changes to anything but the caller's own address.
    NotOwn,
    // A number that moves only by one of the listed steps ("+1", "-1").
    Steps,
    // Row field "*": only the listed fields change.
    OnlyFields,
    // Row field "list[key]": the entries keyed by addresses other than the caller's
    // stay as stored.
    OthersUnchanged,
};

struct FieldRule {
    // The document kind, as the access rules name it.
    std::string_view kind;
    Writer writer;
    // A top-level field; "list[key].field" for that field in each entry of a list of
    // maps, an entry matched with the stored one by its `key`.
    std::string_view field;
    Allow allow;
    // What a new document or entry holds, and what an absent field reads as.
    std::string_view initial = {};
    std::array<std::string_view, 16> values = {};
};

using A = Allow;
constexpr Writer kStudent = Writer::Student;
constexpr Writer kStaff = Writer::Staff;

// clang-format off
const FieldRule kFieldRules[] = {
    // A student's own record: what staff manage stays as they left it; the statuses a
    // student's own choices move, only as those choices move them.
    { "students/{own}", kStudent, "role",                       A::Unchanged, "student" },
    { "students/{own}", kStudent, "assignedCounselor",          A::Unchanged, "Unassigned" },
    { "students/{own}", kStudent, "visaStatus",                 A::Unchanged, "Not started" },
    { "students/{own}", kStudent, "jobSupportStatus",           A::Unchanged, "Not started" },
    { "students/{own}", kStudent, "staffCourseRecommendations", A::Unchanged },
    { "students/{own}", kStudent, "applicationStage",           A::Moves, "Discovery",
        { "Discovery>Application planning" } },
    { "students/{own}", kStudent, "accommodationStatus",        A::OneOf, "Not started",
        { "Not started", "Options selected", "Staff review requested" } },
    // The application cases a student's request opens start here; only staff move them on,
    // and only staff remove one.
    { "students/{own}", kStudent, "applicationCases[id].stage",         A::Unchanged, "Planning" },
    { "students/{own}", kStudent, "applicationCases[id].offerStatus",   A::Unchanged, "Awaiting submission" },
    { "students/{own}", kStudent, "applicationCases[id].depositStatus", A::Unchanged, "Not started" },
    { "students/{own}", kStudent, "applicationCases[id].casStatus",     A::Unchanged, "Not started" },
    { "students/{own}", kStudent, "applicationCases[id].visaStatus",    A::Unchanged, "Planning" },
    // A student's entry in the log is about the student, on a channel the student's
    // own operations use: never a staff member's note or e-mail.
    { "students/{own}/communicationLog/*", kStudent, "studentEmail", A::Own },
    { "students/{own}/communicationLog/*", kStudent, "channel",      A::OneOf, {},
        { "Consultation", "Portal", "Portal chat", "Privacy request" } },
    // Booked as scheduled, moved to another time or cancelled; staff confirm and assign.
    { "consultations/*", kStudent, "status", A::Moves, "Scheduled", { "*>Cancelled" } },
    { "consultations/*", kStudent, "*",      A::OnlyFields, {},
        { "studentEmail", "studentName", "topic", "timeSlot", "notes", "status", "createdAt", "updatedAt" } },
    // Opened, routed to an advisor, never to the student; staff resolve it.
    { "supportCases/*", kStudent, "status",             A::Unchanged, "Open" },
    { "supportCases/*", kStudent, "resolutionNote",     A::Unchanged },
    { "supportCases/*", kStudent, "assignedStaffEmail", A::NotOwn },
    // The place ledger moves one booking at a time (see batchAllowed).
    { "eventPlaces/*", kStudent, "bookingsMade", A::Steps, {}, { "+1", "-1" } },
    // A new post has no reports; each report adds one. Staff hide posts.
    { "communityPosts/*", kStudent, "reportCount", A::Steps, {}, { "+1" } },
    { "communityPosts/*", kStudent, "hiddenBy",    A::Unchanged },
    // The automated document task a student's request files, open and urgent.
    { "staffTasks/*", kStudent, "status",   A::OneOf, {}, { "Open" } },
    { "staffTasks/*", kStudent, "priority", A::OneOf, {}, { "High" } },
    // Queued for the delivering backend, which alone marks what it sent.
    { "outboundEmails/*",            kStudent, "status", A::Unchanged, "queued" },
    { "outboundPushNotifications/*", kStudent, "status", A::Unchanged, "queued" },

    // What only the main administrator changes: a student's counsellor, and other
    // staff members' consultation calendars.
    { "students/{own}", kStaff, "assignedCounselor", A::Unchanged, "Unassigned" },
    { "publicConfig/consultationAvailability", kStaff, "staffCalendars[staffEmail]", A::OthersUnchanged },
    // A staff member's own directory entry: the profile, presence and second-factor
    // keys the store writes for them. The last assignment time is the routing's, which
    // records it in the main administrator's session; a profile save writes it back as
    // it was loaded.
    { "staff/*", kStaff, "*", A::OnlyFields, {},
        { "email", "displayName", "name", "specialty", "isAvailable", "isOnline", "lastSeenAt", "role", "updatedAt",
            "onlineSessions", "emailVerified", "mfaSatisfied", "securityCheckedAt", "mfaEnrolled",
            "mfaEnrollmentCount", "mfaUpdatedAt" } },
};
// clang-format on

QString text(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

bool binds(const FieldRule& rule, const Caller& caller, bool secondFactorRequired)
{
    switch (rule.writer) {
    case Writer::Student:
        return caller.kind == Caller::Kind::Student;
    case Writer::Staff:
        return caller.kind == Caller::Kind::Staff
            && !(caller.mainAdministrator && (caller.secondFactorProved || !secondFactorRequired));
    }
    return true;
}

bool blank(const Value& value)
{
    return value.isNull() || (value.isText() && value.toText().isEmpty()) || (value.isList() && value.toList().empty())
        || (value.isMap() && value.toMap().isEmpty());
}

// Absent and empty are the same: a save writes an empty list or text where nothing
// was stored.
bool same(const Value& a, const Value& b)
{
    return a == b || (blank(a) && blank(b));
}

Value readAs(const ValueMap* document, const QString& field, const FieldRule& rule)
{
    const Value* found = document ? document->find(field) : nullptr;
    if (found && !found->isNull())
        return *found;
    if (rule.allow == Allow::Steps)
        return Value(qint64(0));
    return rule.initial.empty() ? Value() : Value(text(rule.initial));
}

bool listed(const FieldRule& rule, const QString& value)
{
    return std::any_of(rule.values.begin(), rule.values.end(),
        [&](std::string_view allowed) { return !allowed.empty() && value == text(allowed); });
}

bool changeAllowed(const FieldRule& rule, const Value& before, const Value& after, const QString& own)
{
    if (same(before, after))
        return true;
    switch (rule.allow) {
    case Allow::Moves:
        for (std::string_view move : rule.values) {
            const size_t arrow = move.find('>');
            if (arrow == std::string_view::npos)
                continue;
            const std::string_view from = move.substr(0, arrow);
            const bool fromMatches = from == "*" || (before.isText() && before.toText() == text(from));
            if (fromMatches && after.isText() && after.toText() == text(move.substr(arrow + 1)))
                return true;
        }
        return false;
    case Allow::OneOf:
        return after.isText() && listed(rule, after.toText());
    case Allow::Own:
        return after.isText() && after.toText() == own;
    case Allow::NotOwn:
        return !after.isText() || after.toText().trimmed().compare(own, Qt::CaseInsensitive) != 0;
    case Allow::Steps:
        return before.isNumber() && after.isNumber()
            && std::any_of(rule.values.begin(), rule.values.end(), [&](std::string_view step) {
                   return !step.empty() && after.toDouble() - before.toDouble() == text(step).toDouble();
               });
    case Allow::Unchanged:
    case Allow::OnlyFields:
    case Allow::OthersUnchanged:
        break;
    }
    return false;
}

bool onlyListedChange(const FieldRule& rule, const ValueMap* stored, const ValueMap& result)
{
    const auto changesOnlyListed = [&](const ValueMap& from, const ValueMap* to) {
        for (const auto& [key, value] : from)
            if (!same(value, to ? to->value(key) : Value()) && !listed(rule, key))
                return false;
        return true;
    };
    return changesOnlyListed(result, stored) && (!stored || changesOnlyListed(*stored, &result));
}

const ValueList& entriesOf(const ValueMap* document, const QString& list)
{
    static const ValueList none;
    const Value* found = document ? document->find(list) : nullptr;
    return found && found->isList() ? found->toList() : none;
}

QString keyOf(const Value& entry, const QString& key)
{
    const Value& found = entry[key];
    return found.isText() ? found.toText() : QString();
}

const Value* entryWithKey(const ValueList& entries, const QString& key, const QString& wanted)
{
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&](const Value& entry) { return keyOf(entry, key) == wanted; });
    return found == entries.end() ? nullptr : &*found;
}

// A row on "list[key].field" or "list[key]": every entry of the result against the
// stored entry of the same key (a new entry against the row's initial value).
bool entriesAllowed(const FieldRule& rule, const ValueMap* stored, const ValueMap& result, const QString& own)
{
    const std::string_view field = rule.field;
    const size_t open = field.find('[');
    const size_t close = field.find(']');
    const QString list = text(field.substr(0, open));
    const QString key = text(field.substr(open + 1, close - open - 1));
    const QString inner = close + 1 < field.size() ? text(field.substr(close + 2)) : QString();
    const ValueList& before = entriesOf(stored, list);
    const ValueList& after = entriesOf(&result, list);

    if (rule.allow == Allow::OthersUnchanged) {
        const auto othersKept = [&](const ValueList& from, const ValueList& to) {
            for (const Value& entry : from) {
                const QString address = keyOf(entry, key);
                if (address.trimmed().compare(own, Qt::CaseInsensitive) == 0)
                    continue;
                const Value* other = entryWithKey(to, key, address);
                if (!other || !(*other == entry))
                    return false;
            }
            return true;
        };
        return othersKept(before, after) && othersKept(after, before);
    }

    for (const Value& entry : after) {
        const Value* was = entryWithKey(before, key, keyOf(entry, key));
        const ValueMap* wasMap = was && was->isMap() ? &was->toMap() : nullptr;
        const ValueMap* nowMap = entry.isMap() ? &entry.toMap() : nullptr;
        if (!changeAllowed(rule, readAs(wasMap, inner, rule), readAs(nowMap, inner, rule), own))
            return false;
    }
    return std::all_of(before.begin(), before.end(),
        [&](const Value& entry) { return entryWithKey(after, key, keyOf(entry, key)) != nullptr; });
}

bool ruleHolds(const FieldRule& rule, const ValueMap* stored, const ValueMap& result, const QString& own)
{
    if (rule.allow == Allow::OnlyFields)
        return onlyListedChange(rule, stored, result);
    if (rule.field.find('[') != std::string_view::npos)
        return entriesAllowed(rule, stored, result, own);
    const QString field = text(rule.field);
    return changeAllowed(rule, readAs(stored, field, rule), readAs(&result, field, rule), own);
}

} // namespace

bool fieldRulesBind(const Caller& caller, const QStringList& path, bool secondFactorRequired)
{
    return std::any_of(std::begin(kFieldRules), std::end(kFieldRules), [&](const FieldRule& rule) {
        return binds(rule, caller, secondFactorRequired) && pathMatchesPattern(rule.kind, path);
    });
}

bool fieldChangesAllowed(const Caller& caller, const QStringList& path, const ValueMap* stored, const ValueMap& result,
    bool secondFactorRequired)
{
    const QString own = QString::fromStdString(caller.email);
    return std::all_of(std::begin(kFieldRules), std::end(kFieldRules), [&](const FieldRule& rule) {
        return !binds(rule, caller, secondFactorRequired) || !pathMatchesPattern(rule.kind, path)
            || ruleHolds(rule, stored, result, own);
    });
}

} // namespace velmora::server

#pragma once

#include <QList>
#include <QString>

namespace velmora {

// The role of the signed-in user. Nobody signed in is "no role" (an empty
// std::optional<UserRole>), not a value of its own. Roles are compared for identity only.
enum class UserRole { student, staff };

// "student" or "staff": the role label of error and analytics records.
QString userRoleName(UserRole role);
// "UserRole.student" or "UserRole.staff": the role's text form, used in routing keys.
QString userRoleText(UserRole role);

// How new support cases are routed to advisors.
enum class SupportAssignmentMode {
    roundRobin,    // the advisor after the one who received the last automatic assignment
    workloadBased, // the advisor with the fewest open cases; the initial mode
};

// Both modes in the order screens offer them.
QList<SupportAssignmentMode> supportAssignmentModes();
// The stored form: "roundRobin" or "workloadBased".
QString supportAssignmentModeName(SupportAssignmentMode mode);
// The stored form read back: trimmed and lower-cased, "roundrobin" is roundRobin and
// every other text, an empty one included, is workloadBased.
SupportAssignmentMode supportAssignmentModeFromName(const QString& stored);
// 0 for roundRobin, 1 for workloadBased; any position above 0 reads as workloadBased.
int supportAssignmentModePosition(SupportAssignmentMode mode);
SupportAssignmentMode supportAssignmentModeAt(int position);

// Whether the address, trimmed and lower-cased, ends with "@" and the staff e-mail
// domain of the deployment settings. False for every address while that setting is empty.
bool isStaffEmail(const QString& email);
// Whether the address, trimmed and lower-cased, is the main administrator's address of
// the deployment settings. False for every address while that setting is empty.
bool isMainAdminEmail(const QString& email);
// The part of an address before its "@", or the whole text when it has none: the name
// given to someone known only by address.
QString emailLocalPart(const QString& email);
// An address as records compare and store it: trimmed and lower-cased.
QString normalisedEmail(const QString& email);

} // namespace velmora

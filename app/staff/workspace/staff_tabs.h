#pragma once

#include "app/staff/workspace/staff_icons.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace velmora {

class VelmoraStore;

// A window narrower than this is laid out narrow.
inline constexpr int kStaffWideFromWidth = 760;

// What a tab of the staff workspace shows.
enum class StaffTab { overview, students, consultations, support, operations, team, catalogue, more };

struct StaffTabEntry {
    StaffTab tab;
    QString label;
    StaffIcon icon;
};

// The bottom-bar tabs: four in the narrow layout ("Overview", "Students", "Support",
// "More"); six in the wide one, with "Team" before "Catalogue" for the main
// administrator only.
QList<StaffTabEntry> staffTabsFor(bool wide, bool isMainAdmin);
// The segments of the narrow layout's "More" tab: "Consults", "Ops", "Team" (main
// administrator only) and "Catalogue".
QList<StaffTabEntry> staffMoreSegmentsFor(bool isMainAdmin);

// What every tab is built with: the store, the main-administrator test of the shell's
// address, and that address.
struct StaffTabContext {
    VelmoraStore* store = nullptr;
    bool isMainAdmin = false;
    QString staffEmail;
};

// The one table the workspace builds its tabs and pages from. A tab without a maker
// yet is an empty page under its label; the updates and settings pages likewise.
struct StaffWorkspaceMakers {
    using TabMaker = std::function<QWidget*(const StaffTabContext&)>;
    using PageMaker = std::function<QWidget*(const QString& staffEmail)>;

    TabMaker overview;
    TabMaker students;
    TabMaker consultations;
    TabMaker support;
    TabMaker operations;
    TabMaker team;
    TabMaker catalogue;
    PageMaker updatesPage;
    PageMaker profilePage;

    static const StaffWorkspaceMakers& current();
    // Tests put their own table in place; an empty table restores the workspace's.
    static void install(StaffWorkspaceMakers makers);

    // Builds the content of a tab (never "More", which the shell builds itself).
    static QWidget* makeTab(StaffTab tab, const StaffTabContext& context);
    static QWidget* makeUpdatesPage(const QString& staffEmail);
    static QWidget* makeProfilePage(const QString& staffEmail);
};

// The label a tab is listed under.
QString staffTabLabel(StaffTab tab);

} // namespace velmora

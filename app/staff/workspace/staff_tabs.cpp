/*
 * Maps the staff workspace's tabs to labels, icons and the widgets that fill them. The bottom-bar
 * lists depend on the window width and on whether the member is the main administrator. Tab and
 * page content comes from a table of maker functions: the built-in one from workspaceMakers(), or
 * a table put in place by install(). makeTab, makeUpdatesPage and makeProfilePage read current()
 * on each call and build a placeholder page when the chosen maker slot is empty.
 */
#include "app/staff/workspace/staff_tabs.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/screen_page.h"
#include "app/staff/operations/staff_catalog_admin_section.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/workspace/staff_consultations_tab.h"
#include "app/staff/workspace/staff_overview_tab.h"
#include "app/staff/workspace/staff_profile_page.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_support_tab.h"
#include "app/staff/workspace/staff_team_tab.h"
#include "app/staff/workspace/staff_updates_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace velmora {

namespace {

StaffTabEntry entry(StaffTab tab, StaffIcon icon)
{
    // Taking the label from staffTabLabel keeps the bar's text the same as every other place a tab
    // is named.
    return { tab, staffTabLabel(tab), icon };
}

// The workspace's own table. Each later screen puts its maker in its place here.
StaffWorkspaceMakers workspaceMakers()
{
    // Each maker captures nothing and reads only its context; the tab makers dereference
    // context.store, so it must not be null.
    StaffWorkspaceMakers makers;
    makers.overview
        = [](const StaffTabContext& context) { return new StaffOverviewTab(*context.store, context.isMainAdmin); };
    makers.catalogue = [](const StaffTabContext& context) { return new StaffCatalogAdminSection(*context.store); };
    makers.students
        = [](const StaffTabContext& context) { return new StaffStudentsTab(*context.store, context.isMainAdmin); };
    makers.operations = [](const StaffTabContext& context) {
        return new StaffOperationsTab(*context.store, context.staffEmail, context.isMainAdmin);
    };
    makers.updatesPage = [](const QString& staffEmail) { return new StaffUpdatesPage(staffEmail); };
    makers.profilePage = [](const QString& staffEmail) { return new StaffProfilePage(staffEmail); };
    makers.team = [](const StaffTabContext& context) { return new StaffTeamTab(*context.store); };
    makers.consultations = [](const StaffTabContext& context) { return new StaffConsultationsTab(*context.store); };
    makers.support
        = [](const StaffTabContext& context) { return new StaffSupportTab(*context.store, context.staffEmail); };
    return makers;
}

std::optional<StaffWorkspaceMakers>& installedMakers()
{
    // A function-local static, created empty on first call and filled only by install().
    static std::optional<StaffWorkspaceMakers> makers;
    return makers;
}

// A tab whose screen is not part of the workspace yet.
QWidget* emptyTab(StaffTab tab)
{
    // The staffTab property carries the tab's label, so one placeholder page can be told apart
    // from another.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("emptyStaffTab"));
    page->setProperty("staffTab", staffTabLabel(tab));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(theme::label(staffTabLabel(tab), theme::TextRole::TitleMedium));
    layout->addStretch(1);
    return page;
}

QWidget* emptyPage(const QString& title)
{
    auto* page = new ScreenPage(title);
    page->setObjectName(QStringLiteral("emptyStaffPage"));
    return page;
}

} // namespace

QString staffTabLabel(StaffTab tab)
{
    // Several labels are shorter than the tab names: consultations shows "Consults" and operations
    // "Ops".
    switch (tab) {
    case StaffTab::overview:
        return QStringLiteral("Overview");
    case StaffTab::students:
        return QStringLiteral("Students");
    case StaffTab::consultations:
        return QStringLiteral("Consults");
    case StaffTab::support:
        return QStringLiteral("Support");
    case StaffTab::operations:
        return QStringLiteral("Ops");
    case StaffTab::team:
        return QStringLiteral("Team");
    case StaffTab::catalogue:
        return QStringLiteral("Catalogue");
    case StaffTab::more:
        return QStringLiteral("More");
    }
    // Reached only for a value outside the enum's listed members.
    return {};
}

QList<StaffTabEntry> staffTabsFor(bool wide, bool isMainAdmin)
{
    // The narrow bar holds four entries; consultations, operations, team and catalogue are reached
    // through "More".
    if (!wide)
        return { entry(StaffTab::overview, StaffIcon::Dashboard), entry(StaffTab::students, StaffIcon::Groups),
            entry(StaffTab::support, StaffIcon::SupportAgent), entry(StaffTab::more, StaffIcon::Grid) };
    // Five fixed entries, then "Team" for the main administrator, then "Catalogue" last: seven
    // entries for the main administrator, six for everyone else.
    QList<StaffTabEntry> tabs { entry(StaffTab::overview, StaffIcon::Dashboard),
        entry(StaffTab::students, StaffIcon::Groups), entry(StaffTab::consultations, StaffIcon::EventNote),
        entry(StaffTab::support, StaffIcon::SupportAgent), entry(StaffTab::operations, StaffIcon::Analytics) };
    if (isMainAdmin)
        tabs.append(entry(StaffTab::team, StaffIcon::ManageAccounts));
    tabs.append(entry(StaffTab::catalogue, StaffIcon::AdminPanel));
    return tabs;
}

QList<StaffTabEntry> staffMoreSegmentsFor(bool isMainAdmin)
{
    // Same order as the wide bar's entries after "Support", so both layouts list these screens
    // alike.
    QList<StaffTabEntry> segments { entry(StaffTab::consultations, StaffIcon::EventNote),
        entry(StaffTab::operations, StaffIcon::Analytics) };
    if (isMainAdmin)
        segments.append(entry(StaffTab::team, StaffIcon::ManageAccounts));
    segments.append(entry(StaffTab::catalogue, StaffIcon::AdminPanel));
    return segments;
}

const StaffWorkspaceMakers& StaffWorkspaceMakers::current()
{
    // The built-in table is made once, on the first call; an installed table is used instead while
    // one is present.
    static const StaffWorkspaceMakers own = workspaceMakers();
    return installedMakers() ? *installedMakers() : own;
}

void StaffWorkspaceMakers::install(StaffWorkspaceMakers makers)
{
    // Only a table with every slot empty resets; a partly filled table replaces the whole built-in
    // one, so its empty slots give placeholder pages rather than the built-in screens.
    const bool empty = !makers.overview && !makers.students && !makers.consultations && !makers.support
        && !makers.operations && !makers.team && !makers.catalogue && !makers.updatesPage && !makers.profilePage;
    if (empty)
        installedMakers().reset();
    else
        installedMakers() = std::move(makers);
}

QWidget* StaffWorkspaceMakers::makeTab(StaffTab tab, const StaffTabContext& context)
{
    const StaffWorkspaceMakers& makers = current();
    // "More" leaves maker null, so it, like any empty slot, ends in emptyTab.
    const TabMaker* maker = nullptr;
    switch (tab) {
    case StaffTab::overview:
        maker = &makers.overview;
        break;
    case StaffTab::students:
        maker = &makers.students;
        break;
    case StaffTab::consultations:
        maker = &makers.consultations;
        break;
    case StaffTab::support:
        maker = &makers.support;
        break;
    case StaffTab::operations:
        maker = &makers.operations;
        break;
    case StaffTab::team:
        maker = &makers.team;
        break;
    case StaffTab::catalogue:
        maker = &makers.catalogue;
        break;
    case StaffTab::more:
        break;
    }
    return maker && *maker ? (*maker)(context) : emptyTab(tab);
}

QWidget* StaffWorkspaceMakers::makeUpdatesPage(const QString& staffEmail)
{
    const PageMaker& maker = current().updatesPage;
    // An empty slot gives a ScreenPage titled "Staff updates" instead.
    return maker ? maker(staffEmail) : emptyPage(QStringLiteral("Staff updates"));
}

QWidget* StaffWorkspaceMakers::makeProfilePage(const QString& staffEmail)
{
    const PageMaker& maker = current().profilePage;
    return maker ? maker(staffEmail) : emptyPage(QStringLiteral("Staff settings"));
}

} // namespace velmora

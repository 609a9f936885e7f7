#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmora {

// The line icons of the staff workspace's bars and cards, drawn like the shared ones.
enum class StaffIcon {
    Dashboard,
    Groups,
    EventNote,
    SupportAgent,
    Analytics,
    ManageAccounts,
    AdminPanel,
    Grid,
    Notifications,
    Settings,
    AccountCircle,
    Logout,
    Search,
    Delete,
    Note,
    Forum,
    Work,
    Upload,
    Domain, // a building
    Inventory, // a box
    Help,
    Edit,
};

QPixmap staffIconPixmap(StaffIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// `filled` draws the icon's shapes filled, as a selected tab shows it.
QIcon staffIcon(StaffIcon icon, const QColor& color, bool filled = false);

} // namespace velmora

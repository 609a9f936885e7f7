/*
 * Turns each staff icon's SVG body into pixmaps and icons and caches every result. staffIconBody
 * holds the shapes, and bodyFor rewrites their marker classes for the plain or the filled look.
 * The two public functions hand that body to renderLineIcon and keep what it returns in a
 * function-local map, keyed by everything that changes the drawing. staffIconPixmap always draws
 * the plain look, at the asked size and ratio; staffIcon draws 24-unit icons at ratios 1 and 2,
 * plain or filled.
 */
#include "app/staff/workspace/staff_icons.h"

#include "app/shell/kit/icons.h"

#include <map>
#include <tuple>

namespace velmora {

namespace {

// 24-unit SVG bodies with round 2-unit strokes; "C" takes the ink. Shapes meant to be
// filled on a selected tab carry the class "F"; the figures drawn inside them carry the
// class "K" and turn white on the fill, so that the fill does not swallow them.
const char* staffIconBody(StaffIcon icon)
{
    // Each case returns a raw string literal with static storage, so the pointer stays valid for
    // the life of the program and callers need not copy it at once.
    switch (icon) {
    case StaffIcon::Dashboard:
        return R"(<rect class="F" x="3.5" y="3.5" width="7" height="9" rx="1.5"/><rect class="F" x="13.5" y="3.5" width="7" height="5" rx="1.5"/><rect class="F" x="13.5" y="11.5" width="7" height="9" rx="1.5"/><rect class="F" x="3.5" y="15.5" width="7" height="5" rx="1.5"/>)";
    case StaffIcon::Groups:
        return R"(<circle class="F" cx="12" cy="8" r="3"/><circle cx="5.5" cy="9.5" r="2.2"/><circle cx="18.5" cy="9.5" r="2.2"/><path class="F" d="M7 19c.6-3 2.6-4.6 5-4.6s4.4 1.6 5 4.6H7z"/><path d="M2.5 18c.3-2 1.5-3.2 3.2-3.4M21.5 18c-.3-2-1.5-3.2-3.2-3.4"/>)";
    case StaffIcon::EventNote:
        return R"(<rect class="F" x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M8 3v4M16 3v4"/><path class="K" d="M3.5 10h17M7.5 14h9M7.5 17.5h5"/>)";
    case StaffIcon::SupportAgent:
        return R"(<path d="M5 12a7 7 0 0 1 14 0v3.5a2 2 0 0 1-2 2h-1.5V12H19M5 12h3.5v5.5H7a2 2 0 0 1-2-2V12zM17 17.5a4 4 0 0 1-4 3.5h-1.5"/>)";
    case StaffIcon::Analytics:
        return R"(<rect class="F" x="3.5" y="3.5" width="17" height="17" rx="2"/><path class="K" d="M8 16.5v-4M12 16.5V8M16 16.5v-6"/>)";
    case StaffIcon::ManageAccounts:
        return R"(<circle class="F" cx="10" cy="8" r="3.8"/><path d="M3 20c.9-3.6 3.6-5.4 7-5.4 1 0 1.9.1 2.7.4"/><circle cx="18" cy="17" r="2.2"/><path d="M18 13.3v1.5M18 19.2v1.5M14.8 17h1.5M19.7 17h1.5"/>)";
    case StaffIcon::AdminPanel:
        return R"(<path class="F" d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/><circle class="K" cx="12" cy="11" r="2.2"/><path class="K" d="M8.5 16.2c.8-1.4 2-2.1 3.5-2.1s2.7.7 3.5 2.1"/>)";
    case StaffIcon::Grid:
        return R"(<rect class="F" x="4" y="4" width="6.5" height="6.5" rx="1.3"/><rect class="F" x="13.5" y="4" width="6.5" height="6.5" rx="1.3"/><rect class="F" x="4" y="13.5" width="6.5" height="6.5" rx="1.3"/><rect class="F" x="13.5" y="13.5" width="6.5" height="6.5" rx="1.3"/>)";
    case StaffIcon::Notifications:
        return R"(<path d="M6 17V11a6 6 0 0 1 12 0v6l1.5 1.5h-15L6 17zM10 20.5a2 2 0 0 0 4 0"/>)";
    case StaffIcon::Settings:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.8v2.6M12 18.6v2.6M2.8 12h2.6M18.6 12h2.6M5.5 5.5l1.8 1.8M16.7 16.7l1.8 1.8M5.5 18.5l1.8-1.8M16.7 7.3l1.8-1.8"/>)";
    case StaffIcon::AccountCircle:
        return R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="10" r="3"/><path d="M6.5 18.2c1.2-2 3.1-3 5.5-3s4.3 1 5.5 3"/>)";
    case StaffIcon::Logout:
        return R"(<path d="M10 4.5H6A1.5 1.5 0 0 0 4.5 6v12A1.5 1.5 0 0 0 6 19.5h4M14.5 8l4 4-4 4M18.5 12H9.5"/>)";
    case StaffIcon::Search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5.5 5.5"/>)";
    case StaffIcon::Delete:
        return R"(<path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5"/>)";
    case StaffIcon::Note:
        return R"(<path d="M5 4.5h10l4 4v11a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1v-14a1 1 0 0 1 1-1z"/><path d="M15 4.5V9h4M8 12.5h8M8 16h5"/>)";
    case StaffIcon::Forum:
        return R"(<path d="M3.5 5A1.5 1.5 0 0 1 5 3.5h10A1.5 1.5 0 0 1 16.5 5v6.5A1.5 1.5 0 0 1 15 13H8l-4.5 3.5V5z"/><path d="M19.5 8.5A1.5 1.5 0 0 1 21 10v10.5L17 17h-6.5A1.5 1.5 0 0 1 9 15.5"/>)";
    case StaffIcon::Work:
        return R"(<rect x="3.5" y="7" width="17" height="12.5" rx="2"/><path d="M9 7V5a1.5 1.5 0 0 1 1.5-1.5h3A1.5 1.5 0 0 1 15 5v2M3.5 12.5h17"/>)";
    case StaffIcon::Upload:
        return R"(<path d="M12 15.5V4.5M7.5 9L12 4.5 16.5 9M4.5 15v3.5a1.5 1.5 0 0 0 1.5 1.5h12a1.5 1.5 0 0 0 1.5-1.5V15"/>)";
    case StaffIcon::Domain:
        return R"(<path d="M3.5 20.5h17M5.5 20.5V4.5h8v16M13.5 9.5h5v11M8.5 8h2M8.5 11.5h2M8.5 15h2M15.5 13h1M15.5 16.5h1"/>)";
    case StaffIcon::Inventory:
        return R"(<path d="M3.5 7.5l8.5-4 8.5 4v9l-8.5 4-8.5-4v-9zM3.5 7.5l8.5 4 8.5-4M12 11.5v9"/>)";
    case StaffIcon::Help:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.6 2.2c-.7.4-1.1 1-1.1 1.8v.5M12 17.2v.3"/>)";
    case StaffIcon::Edit:
        return R"(<path d="M4.5 19.5l1-4.2L15.8 5a1.8 1.8 0 0 1 2.5 0l.7.7a1.8 1.8 0 0 1 0 2.5L8.7 18.5l-4.2 1zM13.5 7.3l3.2 3.2"/>)";
    }
    // Reached only for a value outside the enum, since every enumerator returns above; the caller
    // then gets an empty body.
    return "";
}

// Resolves the marker classes into real attributes. Filled turns class "F" into fill="C" and class
// "K" into a white stroke; plain removes both markers. For Analytics filled, the rect gains
// fill="C" and its three bars gain stroke="#FFFFFF"; plain, both simply lose their class attribute
// and stay outlines.
QString bodyFor(StaffIcon icon, bool filled)
{
    // fromLatin1 is enough here, since every body holds only ASCII characters.
    QString body = QString::fromLatin1(staffIconBody(icon));
    body.replace(QStringLiteral("class=\"F\""), filled ? QStringLiteral("fill=\"C\"") : QString());
    body.replace(QStringLiteral("class=\"K\""), filled ? QStringLiteral("stroke=\"#FFFFFF\"") : QString());
    return body;
}

} // namespace

// Always draws the plain look; the filled look is only reachable through staffIcon.
QPixmap staffIconPixmap(StaffIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // One pixmap per icon, size, colour (alpha included, through rgba) and ratio. Tuples compare
    // the ratio as an exact double, so 1.0 and 1.0000001 make two entries.
    static std::map<std::tuple<int, int, QRgb, qreal>, QPixmap> drawn;
    const auto key = std::make_tuple(int(icon), size, color.rgba(), devicePixelRatio);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    // A miss draws once and stores the result; QPixmap shares its data implicitly, so the map and
    // the caller hold the same image.
    QPixmap pixmap = renderLineIcon(bodyFor(icon, false), size, color, devicePixelRatio);
    drawn.emplace(key, pixmap);
    return pixmap;
}

QIcon staffIcon(StaffIcon icon, const QColor& color, bool filled)
{
    // Cards and bars ask for the same few icons over and over; drawing an SVG each time
    // would make every new card slow.
    static std::map<std::tuple<int, QRgb, bool>, QIcon> drawn;
    // The key holds no size, because every icon made here is drawn at 24 units.
    const auto key = std::make_tuple(int(icon), color.rgba(), filled);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    QIcon result;
    // Two pixmaps of the same 24-unit icon, at ratios 1 and 2, so QIcon can pick the one that
    // matches the screen's pixel ratio.
    for (const qreal ratio : { 1.0, 2.0 })
        result.addPixmap(renderLineIcon(bodyFor(icon, filled), 24, color, ratio));
    drawn.emplace(key, result);
    return result;
}

} // namespace velmora

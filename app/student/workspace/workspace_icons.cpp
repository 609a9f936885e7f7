/*
 * Turns each WorkspaceIcon into SVG element markup and passes it, with a size, colour and device
 * pixel ratio, to the shared kit's renderLineIcon, which returns one pixmap. makeWorkspaceIcon
 * gathers such pixmaps at several sizes into a QIcon. The AnyIcon functions send an icon either to
 * this set or to the shared set's iconPixmap and makeIcon, according to its isOwn flag. No state
 * is kept between calls. The ratio used for QIcons is read from the running application on each
 * call.
 */
#include "app/student/workspace/workspace_icons.h"

#include <QGuiApplication>

namespace velmora {

namespace {

// Returns only the inner shapes of a glyph, as SVG elements in the 24-unit grid; the wrapping and
// stroke styling are left to renderLineIcon. Each enumerator has its own case and the switch has
// no default, so the compiler's switch warnings can report an enumerator added later without a
// case.
const char* iconBody(WorkspaceIcon icon)
{
    switch (icon) {
    case WorkspaceIcon::Bell:
        return R"(<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15L6 16.5z"/><path d="M10 20.5a2.2 2.2 0 0 0 4 0"/>)";
    case WorkspaceIcon::Account:
        return R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="10" r="3"/><path d="M6.5 18.2c1.2-2 3.1-3 5.5-3s4.3 1 5.5 3"/>)";
    case WorkspaceIcon::Menu:
        return R"(<path d="M4 7h16M4 12h16M4 17h16"/>)";
    case WorkspaceIcon::TravelExplore:
        return R"(<circle cx="10.5" cy="10.5" r="7"/><path d="M3.5 10.5h14M10.5 3.5c2 2 2.8 4.4 2.8 7s-.8 5-2.8 7c-2-2-2.8-4.4-2.8-7s.8-5 2.8-7zM16 16l4.5 4.5"/>)";
    case WorkspaceIcon::Apartment:
        return R"(<path d="M4 20.5V4.5h10v16M14 9.5h6v11M2.5 20.5h19M7 8h1.5M10 8h1.5M7 11.5h1.5M10 11.5h1.5M7 15h1.5M10 15h1.5M16.5 13h1.5M16.5 16.5h1.5"/>)";
    case WorkspaceIcon::City:
        return R"(<path d="M3 20.5V10l5-3v13.5M8 20.5V4h8v16.5M16 10h5v10.5M2 20.5h20M11 7.5h2M11 11h2M11 14.5h2M18 13.5h1M18 16.5h1M5 13h1M5 16h1"/>)";
    case WorkspaceIcon::ChatBubble:
        return R"(<path d="M4 6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H9l-5 4V6z"/>)";
    case WorkspaceIcon::Group:
        return R"(<circle cx="9" cy="8.5" r="3.2"/><path d="M3 19c.8-3.2 3.1-4.8 6-4.8s5.2 1.6 6 4.8"/><path d="M15.5 5.6a3 3 0 0 1 0 5.8M17.5 14.5c1.9.6 3.1 2.1 3.5 4.5"/>)";
    case WorkspaceIcon::Checklist:
        return R"(<path d="M3.5 6.5l1.8 1.8 3.2-3.3M3.5 13.5l1.8 1.8 3.2-3.3M11.5 7h9M11.5 14h9M11.5 19.5h9"/>)";
    case WorkspaceIcon::PersonSearch:
        return R"(<circle cx="9.5" cy="8" r="3.6"/><path d="M3 19.5c.8-3.4 3.2-5.2 6.5-5.2.8 0 1.5.1 2.2.3"/><circle cx="17" cy="16" r="2.8"/><path d="M19 18l2.2 2.2"/>)";
    case WorkspaceIcon::FileUpload:
        return R"(<path d="M12 16V5M7.5 9.5L12 5l4.5 4.5M5 15v3.5A1.5 1.5 0 0 0 6.5 20h11a1.5 1.5 0 0 0 1.5-1.5V15"/>)";
    case WorkspaceIcon::CheckCircle:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.7 2.7L16.2 9.5"/>)";
    case WorkspaceIcon::Savings:
        return R"(<path d="M18.5 11c0-3.6-3.3-6-7.3-6S4 7.4 4 11c0 2.1 1 3.7 2.5 4.8V19h3v-2h3.5v2h3v-3c1.2-.6 2-1.5 2.5-2.5H20v-3.5h-1.5z"/><path d="M9 5.5C9 4.1 10.1 3 11.5 3S14 4.1 14 5.5"/><circle cx="15" cy="10" r="0.6" fill="C"/>)";
    case WorkspaceIcon::Book:
        return R"(<path d="M4 5.5A1.5 1.5 0 0 1 5.5 4H11v16H5.5A1.5 1.5 0 0 1 4 18.5v-13zM20 5.5A1.5 1.5 0 0 0 18.5 4H13v16h5.5a1.5 1.5 0 0 0 1.5-1.5v-13z"/>)";
    case WorkspaceIcon::UnreadMail:
        return R"(<path d="M14 5.5H5A2 2 0 0 0 3 7.5v10a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-6"/><path d="M3.5 8l7.5 5.5 4-2.9"/><circle cx="19" cy="6" r="2.5"/>)";
    case WorkspaceIcon::Event:
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/><rect x="13" y="13.5" width="4" height="3.5" rx="0.5"/>)";
    case WorkspaceIcon::Close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case WorkspaceIcon::Logout:
        return R"(<path d="M14 4H6.5A1.5 1.5 0 0 0 5 5.5v13A1.5 1.5 0 0 0 6.5 20H14"/><path d="M10 12h10M16.5 8l4 4-4 4"/>)";
    case WorkspaceIcon::Bolt:
        return R"(<path d="M13 3L5.5 13.5H11L10 21l7.5-10.5H12L13 3z"/>)";
    case WorkspaceIcon::Campaign:
        return R"(<path d="M4 10v4h3l6 4V6L7 10H4z"/><path d="M16.5 9a4 4 0 0 1 0 6M19 12h2.5M18.3 6.5l1.8-1.3M18.3 17.5l1.8 1.3"/>)";
    case WorkspaceIcon::PushPin:
        return R"(<path d="M9 3.5h6M10 3.5v6L7 13h10l-3-3.5v-6M12 13v7.5"/>)";
    case WorkspaceIcon::Alarm:
        return R"(<circle cx="12" cy="13" r="7.5"/><path d="M12 9v4.5l3 2M4 5.5l3-2.5M20 5.5l-3-2.5"/>)";
    case WorkspaceIcon::Delete:
        return R"(<path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10.5 11v5.5M13.5 11v5.5"/>)";
    case WorkspaceIcon::DoneAll:
        return R"(<path d="M2.5 12.5l4.5 4.5 9-10M11.5 16l1 1 9-10"/>)";
    case WorkspaceIcon::Warning:
        return R"(<path d="M12 3.5L2.5 20h19L12 3.5z"/><path d="M12 10v4.5M12 17.2v.3"/>)";
    case WorkspaceIcon::Shield:
        return R"(<path d="M12 3l7.5 3v5.5c0 4.5-3.2 8-7.5 9.5-4.3-1.5-7.5-5-7.5-9.5V6L12 3z"/>)";
    case WorkspaceIcon::RateReview:
        return R"(<path d="M4 5.5A1.5 1.5 0 0 1 5.5 4h13A1.5 1.5 0 0 1 20 5.5v10a1.5 1.5 0 0 1-1.5 1.5H9l-5 4V5.5z"/><path d="M8 13.5l5.5-5.5 1.5 1.5-5.5 5.5H8v-1.5zM13 13.5h3.5"/>)";
    case WorkspaceIcon::Assignment:
        return R"(<rect x="5" y="4.5" width="14" height="16.5" rx="1.5"/><path d="M9 4.5V3h6v1.5M8.5 10h7M8.5 13.5h7M8.5 17h4.5"/>)";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it then
    // yields an empty body.
    return "";
}

// The application's device pixel ratio, which is the highest among its screens. Before a
// QGuiApplication exists, qApp is null and 1.0 is used, so icons can still be made at that point.
qreal deviceRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

QPixmap workspaceIconPixmap(WorkspaceIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // The bodies are plain ASCII, so converting them as Latin-1 keeps them exact.
    return renderLineIcon(QString::fromLatin1(iconBody(icon)), size, color, devicePixelRatio);
}

QIcon makeWorkspaceIcon(WorkspaceIcon icon, const QColor& color)
{
    QIcon result;
    // Adds one pixmap per common icon size, so QIcon can pick the closest one for the size a
    // widget asks for instead of scaling a single image. All are drawn in the same colour. The
    // ratio is read once per call, so a later move to a screen with another ratio does not redraw
    // them.
    for (int size : { 16, 18, 20, 24, 32 })
        result.addPixmap(workspaceIconPixmap(icon, size, color, deviceRatio()));
    return result;
}

QPixmap anyIconPixmap(AnyIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // AnyIcon holds both a shared and an own glyph; only the one named by isOwn is used, and the
    // other keeps its default.
    return icon.isOwn ? workspaceIconPixmap(icon.own, size, color, devicePixelRatio)
                      : iconPixmap(icon.shared, size, color, devicePixelRatio);
}

QIcon makeAnyIcon(AnyIcon icon, const QColor& color)
{
    // The same dispatch for QIcons; the shared set's makeIcon decides its own sizes.
    return icon.isOwn ? makeWorkspaceIcon(icon.own, color) : makeIcon(icon.shared, color);
}

} // namespace velmora

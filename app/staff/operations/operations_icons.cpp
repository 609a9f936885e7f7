/*
 * Turns each operations icon into a rendered pixmap or a QIcon. iconBody maps an icon to its SVG
 * body. operationsIconPixmap renders that body through renderLineIcon and keeps each result in a
 * function-local map keyed by icon, size, colour and pixel ratio. operationsIcon asks that
 * function for 24-pixel pixmaps at ratios 1 and 2, and later calls with the same arguments return
 * the stored pixmap without drawing again.
 */
#include "app/staff/operations/operations_icons.h"

#include "app/shell/kit/icons.h"

#include <map>
#include <tuple>

namespace velmora {

namespace {

// 24-unit SVG bodies with round 2-unit strokes, drawn like the workspace's other icons.
const char* iconBody(OperationsIcon icon)
{
    // Each enumerator has its own case and there is no default, so a compiler switch warning can
    // point at an icon added to the enum without a body.
    switch (icon) {
    case OperationsIcon::Analytics:
        return R"(<rect x="3.5" y="3.5" width="17" height="17" rx="2"/><path d="M8 16.5v-4M12 16.5V8M16 16.5v-6"/>)";
    case OperationsIcon::Hub:
        return R"(<circle cx="12" cy="12" r="2.5"/><circle cx="5" cy="5" r="1.8"/><circle cx="19" cy="5" r="1.8"/><circle cx="5" cy="19" r="1.8"/><circle cx="19" cy="19" r="1.8"/><path d="M6.4 6.4l3.8 3.8M17.6 6.4l-3.8 3.8M6.4 17.6l3.8-3.8M17.6 17.6l-3.8-3.8"/>)";
    case OperationsIcon::Event:
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/><rect x="13" y="13.5" width="4" height="4" rx=".8"/>)";
    case OperationsIcon::TaskCheck:
        return R"(<rect x="4.5" y="3.5" width="15" height="17" rx="2"/><path d="M8.5 12.5l2.5 2.5 4.5-5"/>)";
    case OperationsIcon::Forum:
        return R"(<path d="M3.5 5A1.5 1.5 0 0 1 5 3.5h10A1.5 1.5 0 0 1 16.5 5v6.5A1.5 1.5 0 0 1 15 13H8l-4.5 3.5V5z"/><path d="M19.5 8.5A1.5 1.5 0 0 1 21 10v10.5L17 17h-6.5A1.5 1.5 0 0 1 9 15.5"/>)";
    case OperationsIcon::History:
        return R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3M4.5 4.5v3.5H8"/><path d="M12 8v4.5l3 2"/>)";
    case OperationsIcon::PremiumBadge:
        return R"(<circle cx="12" cy="9.5" r="5.5"/><path d="M8.5 14l-1.5 7 5-2.5 5 2.5-1.5-7"/><path d="M12 7l.9 1.8 2 .3-1.4 1.4.3 2-1.8-1-1.8 1 .3-2-1.4-1.4 2-.3z"/>)";
    case OperationsIcon::Report:
        return R"(<path d="M8.3 3.5h7.4l5.3 5.3v7.4l-5.3 5.3H8.3L3 16.2V8.8z"/><path d="M12 8v5M12 16.3v.2"/>)";
    case OperationsIcon::LibraryBooks:
        return R"(<rect x="7" y="3.5" width="13.5" height="13.5" rx="1.5"/><path d="M3.5 7v12a1.5 1.5 0 0 0 1.5 1.5h12M10.5 7.5h6.5M10.5 10.5h6.5M10.5 13.5h4"/>)";
    case OperationsIcon::HealthAndSafety:
        // The first path here is the same outline as Shield's body and as the first path of
        // PrivacyTip; only the mark inside differs.
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/><path d="M12 8.5v6M9 11.5h6"/>)";
    case OperationsIcon::Flight:
        return R"(<path d="M10.5 20.5l1.5-1v-5l8 2.5v-2l-8-5V4.5a1.5 1.5 0 0 0-3 0V10l-8 5v2l8-2.5v5l1.5 1z"/>)";
    case OperationsIcon::Luggage:
        return R"(<rect x="6" y="7" width="12" height="13" rx="2"/><path d="M9.5 7V4.5h5V7M9.5 10.5v6M14.5 10.5v6M9 20v1.5M15 20v1.5"/>)";
    case OperationsIcon::EventNote:
        // Shares its frame rect and top path with Event; the lines below take the place of Event's
        // small inner square.
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4M7.5 14h9M7.5 17.5h5"/>)";
    case OperationsIcon::Phone:
        return R"(<path d="M6.5 3.5h3l1.5 4.5-2 1.3a11 11 0 0 0 5.7 5.7l1.3-2 4.5 1.5v3a2 2 0 0 1-2.2 2A16.5 16.5 0 0 1 4.5 5.7a2 2 0 0 1 2-2.2z"/>)";
    case OperationsIcon::Chat:
        return R"(<path d="M4 5.5A1.5 1.5 0 0 1 5.5 4h13A1.5 1.5 0 0 1 20 5.5v10a1.5 1.5 0 0 1-1.5 1.5H9l-5 4V5.5z"/><path d="M8 9h8M8 12.5h5"/>)";
    case OperationsIcon::Mail:
        return R"(<rect x="3.5" y="5.5" width="17" height="13" rx="2"/><path d="M4 7l8 6 8-6"/>)";
    case OperationsIcon::Note:
        return R"(<path d="M5 4.5h10l4 4v11a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1v-14a1 1 0 0 1 1-1z"/><path d="M15 4.5V9h4M8 12.5h8M8 16h5"/>)";
    case OperationsIcon::Assignment:
        return R"(<rect x="4.5" y="4.5" width="15" height="16" rx="2"/><path d="M9 4.5V3h6v1.5M8 10h8M8 13.5h8M8 17h5"/>)";
    case OperationsIcon::Check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case OperationsIcon::PrivacyTip:
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/><path d="M12 11v5M12 8v.2"/>)";
    case OperationsIcon::Gavel:
        return R"(<path d="M13.5 3.5l6 6M10.5 6.5l6 6M12 5l4.5 4.5M9 11l-5.5 5.5a1.4 1.4 0 0 0 2 2L11 13M12.5 20.5h8"/>)";
    case OperationsIcon::Verified:
        return R"(<path d="M12 2.8l2.3 1.7 2.8-.2.9 2.7 2.3 1.6-.9 2.7.9 2.7-2.3 1.6-.9 2.7-2.8-.2L12 21.2l-2.3-1.7-2.8.2-.9-2.7-2.3-1.6.9-2.7-.9-2.7 2.3-1.6.9-2.7 2.8.2z"/><path d="M8.5 12l2.5 2.5 4.5-5"/>)";
    case OperationsIcon::Shield:
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/>)";
    case OperationsIcon::Warning:
        return R"(<path d="M12 3.5l9 16H3z"/><path d="M12 9.5v4.5M12 17v.2"/>)";
    case OperationsIcon::RecordVoice:
        return R"(<circle cx="9" cy="8.5" r="3.5"/><path d="M2.5 20c.8-3.5 3.3-5.3 6.5-5.3s5.7 1.8 6.5 5.3M16.5 5.5a4.5 4.5 0 0 1 0 6M19.5 3a8 8 0 0 1 0 11"/>)";
    case OperationsIcon::Edit:
        return R"(<path d="M4.5 19.5l1-4.5L15.5 5a2 2 0 0 1 3 3l-10 10zM14 6.5l3 3"/>)";
    case OperationsIcon::OpenInNew:
        return R"(<path d="M18.5 13v5.5a1.5 1.5 0 0 1-1.5 1.5H5.5A1.5 1.5 0 0 1 4 18.5V7a1.5 1.5 0 0 1 1.5-1.5H11M14.5 4h5.5v5.5M20 4l-9 9"/>)";
    }
    // Reached only for a value outside the enum, such as one cast from an out-of-range int; the
    // empty body is then handed to renderLineIcon unchanged.
    return "";
}

} // namespace

QPixmap operationsIconPixmap(OperationsIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // Rows ask for the same few icons over and over; drawing an SVG each time would make
    // every refresh slow.
    static std::map<std::tuple<int, int, QRgb, qreal>, QPixmap> drawn;
    // The colour enters as rgba(), alpha included, so the same hue at two opacities gets two
    // entries; the ratio is compared exactly, so 1.0, 1.25 and 2.0 are three separate entries.
    const auto key = std::make_tuple(int(icon), size, color.rgba(), devicePixelRatio);
    // A hit returns a copy of the stored QPixmap, which Qt shares implicitly, so no pixels are
    // copied.
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    // The bodies are plain ASCII, so reading them as Latin-1 loses nothing.
    QPixmap pixmap = renderLineIcon(QString::fromLatin1(iconBody(icon)), size, color, devicePixelRatio);
    // Stored only after rendering; nothing removes entries, so the map keeps one pixmap per
    // distinct key for the life of the process.
    drawn.emplace(key, pixmap);
    return pixmap;
}

QIcon operationsIcon(OperationsIcon icon, const QColor& color)
{
    QIcon result;
    // QIcon picks the pixmap whose ratio fits the screen; both come through the cache, so a
    // repeated icon costs one render per ratio and colour.
    for (const qreal ratio : { 1.0, 2.0 })
        result.addPixmap(operationsIconPixmap(icon, 24, color, ratio));
    return result;
}

} // namespace velmora

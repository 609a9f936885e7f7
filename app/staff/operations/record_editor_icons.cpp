/*
 * Draws the operations records' and editors' own line icons from inline SVG bodies and caches the
 * results. body() picks the path data for a RecordEditorIcon. recordEditorIcon() renders that data
 * through the kit's renderLineIcon at six sizes into one QIcon. It keeps each result for the rest
 * of the process, under its icon-and-colour pair, so later calls with the same pair skip the
 * drawing.
 */
#include "app/staff/operations/record_editor_icons.h"

#include "app/shell/kit/icons.h"

#include <QGuiApplication>

#include <map>
#include <utility>

namespace velmora {

namespace {

// 24-unit SVG bodies with round 2-unit strokes, like the kit's own.
const char* body(RecordEditorIcon icon)
{
    switch (icon) {
    case RecordEditorIcon::Report:
        return R"(<path d="M8.2 3.5h7.6l4.7 4.7v7.6l-4.7 4.7H8.2l-4.7-4.7V8.2z"/><path d="M12 7.5v5.5M12 16.5v.1"/>)";
    case RecordEditorIcon::Place:
        return R"(<path d="M12 21s-6.5-6.2-6.5-11a6.5 6.5 0 0 1 13 0c0 4.8-6.5 11-6.5 11z"/><circle cx="12" cy="10" r="2.3"/>)";
    case RecordEditorIcon::Route:
        return R"(<circle cx="6" cy="18" r="2.5"/><circle cx="18" cy="6" r="2.5"/><path d="M8.5 18H15a3.5 3.5 0 0 0 0-7H9a3.5 3.5 0 0 1 0-7h6.5"/>)";
    case RecordEditorIcon::Radar:
        return R"(<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="4.5"/><path d="M12 12l5.5-5.5"/><circle cx="12" cy="12" r=".6"/>)";
    case RecordEditorIcon::Pause:
        return R"(<path d="M9 6.5v11M15 6.5v11"/>)";
    case RecordEditorIcon::PersonAdd:
        return R"(<circle cx="10" cy="8" r="3.8"/><path d="M3 20c.9-3.6 3.6-5.4 7-5.4s6.1 1.8 7 5.4M19 8v6M16 11h6"/>)";
    case RecordEditorIcon::Edit:
        return R"(<path d="M4.5 19.5l1-4.2L15.8 5a2 2 0 0 1 2.9 0l.3.3a2 2 0 0 1 0 2.9L8.7 18.5z"/><path d="M13.8 7l3.2 3.2"/>)";
    }
    return "";
}

} // namespace

QIcon recordEditorIcon(RecordEditorIcon icon, const QColor& color)
{
    // Rows of a long list ask for the same icon again and again.
    static std::map<std::pair<int, QRgb>, QIcon> drawn;
    // The key holds the full ARGB value, so the same colour with a different alpha is drawn and
    // cached separately.
    const auto key = std::make_pair(int(icon), color.rgba());
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    QIcon result;
    // Without a QGuiApplication the pixmaps are drawn at ratio 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Adding one pixmap per size lets QIcon pick the closest one wherever the icon is shown, from
    // a 16-pixel menu entry to a 48-pixel tile.
    for (int size : { 16, 18, 20, 24, 32, 48 })
        result.addPixmap(renderLineIcon(QString::fromLatin1(body(icon)), size, color, ratio));
    drawn.emplace(key, result);
    return result;
}

} // namespace velmora

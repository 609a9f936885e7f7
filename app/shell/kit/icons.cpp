/*
 * Turns the application's named line icons into pixmaps and QIcons, and reads the logo mark from
 * PNG. iconBody holds the SVG inside of each icon. renderLineIcon wraps that inside in a 24 × 24
 * root that sets the stroke, puts in the colour, and renders it at the requested size and device
 * pixel ratio. iconPixmap caches each rendered pixmap by icon, size, colour and ratio; makeIcon
 * builds a six-size QIcon from those pixmaps and caches that as well, and both caches live for the
 * whole run. iconFor maps record icons onto these drawings, with several record icons sharing one
 * drawing.
 */
#include "app/shell/kit/icons.h"

#include "app/shell/kit/png_image.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Each icon is the inside of a 24 x 24 SVG drawn with round 2-unit strokes; "C" stands
// for the icon colour.
const char* iconBody(Icon icon)
{
    // Shapes marked fill="C" come out solid, such as the small dots and the sparkle, whose
    // stroke="none" also drops the outline. Every other shape is outline only, because the root
    // sets fill to none.
    switch (icon) {
    case Icon::InfoOutline:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6"/><circle cx="12" cy="7.6" r="0.6" fill="C"/>)";
    case Icon::Sparkle:
        return R"(<path fill="C" stroke="none" d="M12 2.5c.9 4.6 2.9 6.6 7.5 7.5-4.6.9-6.6 2.9-7.5 7.5-.9-4.6-2.9-6.6-7.5-7.5 4.6-.9 6.6-2.9 7.5-7.5z"/><path fill="C" stroke="none" d="M18.5 15.5c.4 1.9 1.1 2.6 3 3-1.9.4-2.6 1.1-3 3-.4-1.9-1.1-2.6-3-3 1.9-.4 2.6-1.1 3-3z"/>)";
    case Icon::ArrowForward:
        return R"(<path d="M4 12h15M13 6l6 6-6 6"/>)";
    case Icon::ArrowBack:
        return R"(<path d="M20 12H5M11 6l-6 6 6 6"/>)";
    case Icon::Download:
        return R"(<path d="M12 4v11M7 10.5l5 5 5-5M5 19.5h14"/>)";
    case Icon::Upload:
        return R"(<path d="M12 15.5v-11M7 9l5-5 5 5M5 19.5h14"/>)";
    case Icon::OpenInNew:
        return R"(<path d="M19 13.5V19a1.5 1.5 0 0 1-1.5 1.5h-12A1.5 1.5 0 0 1 4 19V6.5A1.5 1.5 0 0 1 5.5 5H11M14.5 3.5h6v6M20.5 3.5L11 13"/>)";
    case Icon::Lock:
        return R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V8a4 4 0 0 1 8 0v2.5"/>)";
    case Icon::Block:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M5.7 18.3L18.3 5.7"/>)";
    case Icon::Warning:
        return R"(<path d="M10.3 4.2L2.8 17.5A2 2 0 0 0 4.5 20.5h15a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4.5"/><circle cx="12" cy="17" r="0.6" fill="C"/>)";
    case Icon::Check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case Icon::Badge:
        return R"(<rect x="3" y="6" width="18" height="14" rx="2"/><path d="M9.5 6V3.5h5V6"/><circle cx="9" cy="12" r="2"/><path d="M5.8 17c.6-1.5 1.8-2.2 3.2-2.2s2.6.7 3.2 2.2M15 11.5h3M15 15h3"/>)";
    case Icon::HistoryEdu:
        return R"(<path d="M6 4h10a2 2 0 0 1 2 2v12a2 2 0 0 0 2 2H8a2 2 0 0 1-2-2V4z"/><path d="M6 4a2 2 0 0 0-2 2v1h2M9.5 9h5M9.5 12.5h5M9.5 16h3"/>)";
    case Icon::Translate:
        return R"(<path d="M3.5 6h9M8 4v2M10.5 6c-.8 3.5-3 6.2-6 7.5M6 9c1 2 2.7 3.6 4.5 4.3M12 20l4-9 4 9M13.4 17h5.2"/>)";
    case Icon::Article:
        return R"(<rect x="4.5" y="3.5" width="15" height="17" rx="2"/><path d="M8 8h8M8 12h8M8 16h5"/>)";
    case Icon::MarkEmail:
        return R"(<rect x="3" y="6" width="18" height="13" rx="2"/><path d="M3.5 7l8.5 6 8.5-6"/>)";
    case Icon::AssignmentInd:
        return R"(<rect x="4.5" y="4.5" width="15" height="16" rx="2"/><path d="M9 4.5V3h6v1.5"/><circle cx="12" cy="10.5" r="2.3"/><path d="M8 17c.7-1.7 2.2-2.6 4-2.6s3.3.9 4 2.6"/>)";
    case Icon::Wallet:
        return R"(<path d="M19 8V6.5A1.5 1.5 0 0 0 17.5 5h-12A1.5 1.5 0 0 0 4 6.5v11A1.5 1.5 0 0 0 5.5 19h12a1.5 1.5 0 0 0 1.5-1.5V16"/><rect x="13" y="8" width="8" height="8" rx="1.5"/><circle cx="16.5" cy="12" r="0.6" fill="C"/>)";
    case Icon::VerifiedUser:
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/><path d="M8.8 12l2.2 2.2 4.2-4.4"/>)";
    case Icon::File:
        return R"(<path d="M6.5 3.5h7l4.5 4.5v11a1.5 1.5 0 0 1-1.5 1.5h-10A1.5 1.5 0 0 1 5 19V5a1.5 1.5 0 0 1 1.5-1.5z"/><path d="M13.5 3.5V8H18"/>)";
    case Icon::Calendar:
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>)";
    case Icon::Schedule:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)";
    case Icon::Person:
        return R"(<circle cx="12" cy="8" r="3.8"/><path d="M4.5 20c1-3.8 3.9-5.6 7.5-5.6s6.5 1.8 7.5 5.6"/>)";
    case Icon::School:
        return R"(<path d="M2.5 9.5L12 5l9.5 4.5L12 14 2.5 9.5z"/><path d="M6.5 11.5V16c1.5 1.6 3.3 2.4 5.5 2.4s4-.8 5.5-2.4v-4.5M21.5 9.5v5"/>)";
    case Icon::Home:
        return R"(<path d="M4 11l8-7 8 7M6 9.5V20h4.5v-5.5h3V20H18V9.5"/>)";
    case Icon::Folder:
        return R"(<path d="M3.5 7A1.5 1.5 0 0 1 5 5.5h4.5l2 2.5h7.5A1.5 1.5 0 0 1 20.5 9.5v8.5a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18V7z"/>)";
    case Icon::Flag:
        return R"(<path d="M5.5 21V4M5.5 4.5h11l-2 4 2 4h-11"/>)";
    case Icon::Mail:
        return R"(<rect x="3" y="5.5" width="18" height="13" rx="2"/><path d="M3.5 6.5l8.5 6.5 8.5-6.5"/>)";
    case Icon::Chat:
        return R"(<path d="M4 5.5A1.5 1.5 0 0 1 5.5 4h13A1.5 1.5 0 0 1 20 5.5v9a1.5 1.5 0 0 1-1.5 1.5H9l-5 4V5.5z"/><path d="M8 8.5h8M8 12h5"/>)";
    case Icon::Flight:
        return R"(<path d="M3 19.5h18M4.5 13.5l3 2.5 12-4.5a1.8 1.8 0 0 0-1.2-3.4L14 9.5 8.5 5 6.5 5.8l3.5 4.8-4 1.4-2-1.5-1 .4 1 2.6z"/>)";
    case Icon::Bed:
        return R"(<path d="M3 18.5V6M3 14h18v4.5M21 14v-2.5A2.5 2.5 0 0 0 18.5 9H11v5"/><circle cx="7" cy="10.5" r="2"/>)";
    case Icon::SupportAgent:
        return R"(<path d="M5 12a7 7 0 0 1 14 0v3.5a2 2 0 0 1-2 2h-1.5V12H19M5 12h3.5v5.5H7a2 2 0 0 1-2-2V12zM17 17.5a4 4 0 0 1-4 3.5h-1.5"/>)";
    case Icon::Link:
        return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.2 1.2M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.2-1.2"/>)";
    case Icon::Search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case Icon::Refresh:
        return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4.5H15"/>)";
    case Icon::ExpandMore:
        return R"(<path d="M6 9.5l6 6 6-6"/>)";
    case Icon::CheckCircle:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.8 2.8L16.2 9.5"/>)";
    case Icon::Public:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.6 3.7 5.6 3.7 9s-1.2 6.4-3.7 9c-2.5-2.6-3.7-5.6-3.7-9S9.5 5.6 12 3z"/>)";
    }
    // Returned for a value outside the listed cases.
    return "";
}

} // namespace

Icon iconFor(RecordIcon icon)
{
    // Assignment and Article both draw Article, Verified and VerifiedUser both draw VerifiedUser,
    // and FlightTakeoff draws Flight.
    switch (icon) {
    case RecordIcon::Assignment:
        return Icon::Article;
    case RecordIcon::Verified:
        return Icon::VerifiedUser;
    case RecordIcon::FlightTakeoff:
        return Icon::Flight;
    case RecordIcon::Bed:
        return Icon::Bed;
    case RecordIcon::SupportAgent:
        return Icon::SupportAgent;
    case RecordIcon::Badge:
        return Icon::Badge;
    case RecordIcon::HistoryEdu:
        return Icon::HistoryEdu;
    case RecordIcon::Translate:
        return Icon::Translate;
    case RecordIcon::Article:
        return Icon::Article;
    case RecordIcon::MarkEmailRead:
        return Icon::MarkEmail;
    case RecordIcon::AssignmentInd:
        return Icon::AssignmentInd;
    case RecordIcon::Wallet:
        return Icon::Wallet;
    case RecordIcon::VerifiedUser:
        return Icon::VerifiedUser;
    case RecordIcon::File:
        return Icon::File;
    }
    // Any value outside the listed cases falls back to the file drawing.
    return Icon::File;
}

QPixmap renderLineIcon(const QString& body, int size, const QColor& color, qreal devicePixelRatio)
{
    // HexRgb leaves alpha out of the SVG colour, so the colour's alpha is applied below as painter
    // opacity; alpha 128, for example, paints the icon at about half strength.
    const QString ink = color.name(QColor::HexRgb);
    QString inked = body;
    // Only an attribute value that is exactly the quoted "C" is replaced, so the letters inside
    // path data are left alone.
    inked.replace(QLatin1String("\"C\""), QLatin1Char('"') + ink + QLatin1Char('"'));
    const QString svg
        = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%1' "
                         "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>%2</svg>")
              .arg(ink, inked);
    // The renderer scales the 24-unit viewBox onto the whole pixmap it paints.
    QSvgRenderer renderer(svg.toUtf8());
    // Sized in device pixels: a 14-pixel icon at ratio 2 is 28 × 28.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    // The ratio is set after painting, so the renderer has already filled every device pixel; the
    // pixmap then reports its logical size, 14 in that example.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap iconPixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // Bullets, badges and cards ask for the same few glyphs at every build and paint;
    // each is drawn from SVG once. Kept for the whole run, like the icons below.
    static auto* drawn = new std::map<std::tuple<int, int, QRgb, qreal>, QPixmap>;
    // The key uses rgba, so two colours that differ only in alpha are drawn and kept apart.
    const auto key = std::make_tuple(int(icon), size, color.rgba(), devicePixelRatio);
    if (const auto found = drawn->find(key); found != drawn->end())
        return found->second;
    QPixmap pixmap = renderLineIcon(QString::fromLatin1(iconBody(icon)), size, color, devicePixelRatio);
    drawn->emplace(key, pixmap);
    return pixmap;
}

QPixmap logoMark(int size, qreal devicePixelRatio)
{
    // Decoding the large mark and scaling it down by eight takes longer than the rest of
    // the first launch frame; the tiles draw from the prepared small one.
    const bool small = size * devicePixelRatio <= kSmallLogoMarkPixels;
    // Nothing here is cached, so each call reads and decodes the PNG again.
    const QPixmap mark = QPixmap::fromImage(readPng(small ? kSmallLogoMarkPath : kLogoMarkPath));
    // KeepAspectRatio fits a non-square mark inside the square, so the result can be shorter in
    // one direction than asked.
    QPixmap scaled = mark.scaled(QSize(size, size) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

QIcon makeIcon(Icon icon, const QColor& color)
{
    // Drawing the six sizes from SVG costs far more than the icon's use, and screens ask
    // for the same few icons on every refresh: each is drawn once per colour and ratio.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    struct Key {
        int icon;
        QRgb color;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    // Kept for the whole run: released at exit, the icons would outlive the application.
    static auto* drawn = new std::vector<std::pair<Key, QIcon>>;
    const Key key { int(icon), color.rgba(), ratio };
    // A linear search suffices for the few entries kept; Key's defaulted == compares icon, colour
    // and ratio together.
    for (const auto& [known, result] : *drawn)
        if (known == key)
            return result;
    QIcon result;
    // Each size goes through iconPixmap, so these pixmaps are also kept in that cache.
    for (int size : { 16, 18, 20, 24, 32, 48 })
        result.addPixmap(iconPixmap(icon, size, color, ratio));
    drawn->emplace_back(key, result);
    return result;
}

} // namespace velmora

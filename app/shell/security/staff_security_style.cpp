/*
 * Renders the staff security screens' line icons from SVG path bodies and wraps them for buttons
 * with a label. securityIconPixmap hands a body to the shared renderLineIcon. buttonIcon draws an
 * 18-unit glyph at the left of a transparent 26 by 18 canvas, so the label starts after the spare
 * room. makeSecurityIcon collects several sizes in one QIcon.
 */
#include "app/shell/security/staff_security_style.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace velmora {

namespace {

const char* iconBody(SecurityIcon icon)
{
    switch (icon) {
    case SecurityIcon::Refresh:
        return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4v4.5H15"/>)";
    case SecurityIcon::Shield:
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/>)";
    case SecurityIcon::Copy:
        return R"(<rect x="8.5" y="8.5" width="12" height="12" rx="2"/><path d="M15.5 8.5V5a1.5 1.5 0 0 0-1.5-1.5H5A1.5 1.5 0 0 0 3.5 5v9A1.5 1.5 0 0 0 5 15.5h3.5"/>)";
    case SecurityIcon::Logout:
        return R"(<path d="M14 4H6.5A1.5 1.5 0 0 0 5 5.5v13A1.5 1.5 0 0 0 6.5 20H14"/><path d="M10 12h10M16.5 8l4 4-4 4"/>)";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

QIcon paddedIcon(const QPixmap& glyph, qreal dpr)
{
    // The canvas is in device pixels: kButtonIconSize scaled by dpr, e.g. 52 by 36 at a ratio of
    // 2, then tagged with that ratio so it lays out as 26 by 18.
    QPixmap padded(kButtonIconSize * dpr);
    padded.fill(Qt::transparent);
    padded.setDevicePixelRatio(dpr);
    {
        QPainter painter(&padded);
        // The glyph sits at the left edge, and the width it leaves uncovered stays transparent as
        // room before the label.
        painter.drawPixmap(0, 0, glyph);
    }
    return QIcon(padded);
}

qreal screenRatio()
{
    // Without an application object, icons render at ratio 1.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

QIcon buttonIcon(SecurityIcon icon, const QColor& color)
{
    const qreal dpr = screenRatio();
    return paddedIcon(securityIconPixmap(icon, kButtonIconSize.height(), color, dpr), dpr);
}

QIcon buttonIcon(Icon icon, const QColor& color)
{
    const qreal dpr = screenRatio();
    return paddedIcon(iconPixmap(icon, kButtonIconSize.height(), color, dpr), dpr);
}

QPixmap securityIconPixmap(SecurityIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderLineIcon(QString::fromLatin1(iconBody(icon)), size, color, devicePixelRatio);
}

QIcon makeSecurityIcon(SecurityIcon icon, const QColor& color)
{
    QIcon result;
    // Each size is rendered at the current screen ratio, so the icon can offer the nearest pixmap
    // for whatever size a widget asks.
    for (int size : { 16, 18, 20, 24, 32 })
        result.addPixmap(securityIconPixmap(icon, size, color, qApp ? qApp->devicePixelRatio() : 1.0));
    return result;
}

} // namespace velmora

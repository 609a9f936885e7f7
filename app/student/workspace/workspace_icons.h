#pragma once

#include "app/shell/kit/icons.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace velmora {

// Line icons of the student workspace that the shared icon set does not hold, drawn in
// the same 24-unit grid with round 2-unit strokes.
enum class WorkspaceIcon {
    Bell,
    Account,
    Menu,
    TravelExplore,
    Apartment,
    City,
    ChatBubble,
    Group,
    Checklist,
    PersonSearch,
    FileUpload,
    CheckCircle,
    Savings,
    Book,
    UnreadMail,
    Event,
    Close,
    Logout,
    Bolt,
    Campaign,
    PushPin,
    Alarm,
    Delete,
    DoneAll,
    Warning,
    Shield,
    RateReview,
    Assignment,
};

QPixmap workspaceIconPixmap(WorkspaceIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeWorkspaceIcon(WorkspaceIcon icon, const QColor& color);

// A glyph of either set, so that a component can take an icon from both.
struct AnyIcon {
    AnyIcon(Icon shared)
        : shared(shared)
    {
    }
    AnyIcon(WorkspaceIcon own)
        : isOwn(true)
        , own(own)
    {
    }
    bool isOwn = false;
    Icon shared = Icon::InfoOutline;
    WorkspaceIcon own = WorkspaceIcon::Bell;
    bool operator==(const AnyIcon& other) const
    {
        return isOwn == other.isOwn && (isOwn ? own == other.own : shared == other.shared);
    }
};

QPixmap anyIconPixmap(AnyIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeAnyIcon(AnyIcon icon, const QColor& color);

} // namespace velmora

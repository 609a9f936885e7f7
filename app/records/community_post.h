#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A post in a student community group (collection communityPosts), with its
// moderation fields. Moderation and reports are copies with isHidden, isPinned,
// reportCount or hiddenBy set; unhiding sets hiddenBy to the empty text.
struct CommunityPost {
    QString id; // the group id, "-" and the time in milliseconds
    QString groupId;
    QString groupLabel;
    QString authorEmail;
    QString authorLabel = QStringLiteral("Student"); // the name shown for the author
    QString text;
    QDateTime createdAt;
    bool isHidden = false;
    bool isPinned = false;
    qint64 reportCount = 0;
    QString hiddenBy; // the moderator who hid it, or empty

    // reportCount must be stored as a whole number.
    static CommunityPost fromMap(const QString& id, const ValueMap& map);
    // The 10 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora

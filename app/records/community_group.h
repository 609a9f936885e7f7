#pragma once

#include <QString>

namespace velmora {

// A community group suggested to a student; its id is the group id of its posts.
// Computed on request, never stored.
struct CommunityGroup {
    QString id; // "origin-" + slug of the country, or "university-" + university id
    QString label;
    QString description;
    QString kind; // "origin" or "university"

    bool operator==(const CommunityGroup&) const = default;
};

} // namespace velmora

#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The nickname labels every post a student writes, so joining the community under it
// is refused when it holds contact details or is longer than this once trimmed.
inline constexpr int kCommunityNicknameLimit = 40;

// Why the nickname cannot label a student's posts (a message for the student), or
// nothing when it can.
std::optional<QString> communityNicknameRefusal(const QString& nickname);

} // namespace velmora

#pragma once

#include <QString>

#include <optional>

namespace velmora::tools {

// Reads a password from standard input: prompted without echo at a terminal, the
// first line otherwise (so scripts pipe it in). Passwords are never command-line
// arguments, which other users of the machine could read from the process list.
std::optional<QString> readPassword(const QString& prompt);
// Whether passwords are typed at a terminal, where nobody sees a slip of the keys, rather
// than piped in.
bool passwordsAreTyped();

} // namespace velmora::tools

#pragma once

#include <QString>

namespace velmora::server {

// Throws, with one line naming the address, when another program already listens on
// the port of `listen` ("HOST:PORT", as in the server's settings). gRPC would otherwise
// report the same as several lines of its own. Port 0 (any free port) always passes.
void requirePortFree(const QString& listen);

} // namespace velmora::server

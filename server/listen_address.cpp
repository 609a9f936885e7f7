/*
 * Checks, before the server starts, whether another program holds the port of a "HOST:PORT" listen
 * address. It resolves the host for passive stream sockets and binds a fresh socket to each
 * address found, throwing one error if any bind fails with EADDRINUSE. Text it cannot split or
 * resolve passes, left for gRPC to report.
 */
#include "server/listen_address.h"

#include <stdexcept>

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::server {

void requirePortFree(const QString& listen)
{
    const qsizetype colon = listen.lastIndexOf(u':');
    if (colon < 0)
        return;
    QString host = listen.left(colon);
    const QString port = listen.mid(colon + 1);
    // A bracketed IPv6 host loses its brackets for getaddrinfo: "[::1]:50051" gives host "::1" and
    // port "50051".
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // toInt gives 0 both for "0" and for a port that is not a number, so either passes unchecked.
    if (port.toInt() == 0)
        return;

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toLocal8Bit();
    // An empty host, as in ":50051", passes null, which with AI_PASSIVE yields the wildcard
    // addresses.
    if (getaddrinfo(host.isEmpty() ? nullptr : hostBytes.constData(), port.toLatin1().constData(), &hints, &found) != 0)
        return; // gRPC reports an address it cannot resolve itself.
    bool taken = false;
    for (addrinfo* address = found; address && !taken; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket < 0)
            continue;
        // As gRPC binds: a port whose last connections are still closing is free.
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Only EADDRINUSE counts as taken; a bind failing for another reason moves on to the next
        // address.
        taken = ::bind(socket, address->ai_addr, address->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(socket);
    }
    freeaddrinfo(found);
    if (taken)
        throw std::runtime_error(
            QStringLiteral("cannot listen on %1: another program already uses port %2").arg(listen, port).toStdString());
}

} // namespace velmora::server

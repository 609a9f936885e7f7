/*
 * Checks that requirePortFree throws a std::runtime_error whose one-line message names the address
 * and port when another listener holds that port, also for the any-address form, and returns
 * quietly once the port is released or port 0 is asked for.
 */
#include "server/listen_address.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(ServerPortCheck, ATakenPortIsOneLineNamingItAndAFreeOnePasses)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(other.serverPort());
    try {
        server::requirePortFree(taken);
        FAIL() << "a port another program listens on passed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
            QStringLiteral("cannot listen on %1: another program already uses port %2").arg(taken).arg(other.serverPort()));
    }
    // The same port on every address is taken as well.
    EXPECT_THROW(server::requirePortFree(QStringLiteral("0.0.0.0:%1").arg(other.serverPort())), std::runtime_error);

    // The port is read before close, since a closed QTcpServer no longer reports the port it had.
    const quint16 port = other.serverPort();
    other.close();
    EXPECT_NO_THROW(server::requirePortFree(QStringLiteral("127.0.0.1:%1").arg(port)));
    EXPECT_NO_THROW(server::requirePortFree(QStringLiteral("127.0.0.1:0")));
}

} // namespace
} // namespace velmora::test

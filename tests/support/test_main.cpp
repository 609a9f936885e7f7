// GoogleTest entry for every test program: one offscreen application for the run.
#include "platform/core/guarded_application.h"
#include "tests/support/program_options.h"

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The shared waits say so in a warning when they give up on the wait limit (they also
// serve the benchmarks, which have no test to fail). In a test that is a failure: the
// test waited a minute for work that never finished.
void failOnAbandonedWaits(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && (message.startsWith(u"settle:") || message.startsWith(u"runUntil:")))
        ADD_FAILURE() << message.toStdString();
    defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // Widget tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As in the program, so that tests see exceptions escaping event handlers reach the
    // error hook the entry routine installs.
    velmora::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("velmora-tests"));
    defaultHandler = qInstallMessageHandler(failOnAbandonedWaits);
    velmora::test::keepProgramOptions(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// GoogleTest entry for every test program: one offscreen application for the run.
#include "platform/core/guarded_application.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As in the program, so that tests see exceptions escaping event handlers reach the
    // error hook the entry routine installs.
    velmora::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("velmora-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

// Pictures of screens for a person to look at. A test that takes them skips unless
// VELMORA_SCREENSHOTS names a folder; run it under xvfb-run to see real fonts.

#include "tests/support/await.h"

#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::test {

inline QString shotDir()
{
    return qEnvironmentVariable("VELMORA_SCREENSHOTS");
}

// Lets layouts and entry animations settle, then saves the widget as it is drawn.
inline void savePicture(QWidget* widget, const QString& name, int settleMs = 500)
{
    processEventsFor(settleMs);
    ASSERT_TRUE(widget->grab().save(QDir(shotDir()).filePath(name)));
}

} // namespace velmora::test

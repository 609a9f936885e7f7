// The logo is read through libpng on the launch frame; it must come out as Qt's own
// reader gives it, pixel for pixel.

#include "app/shell/kit/icons.h"
#include "app/shell/kit/png_image.h"

#include <QImage>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(PngImage, ReadsTheLogosAsQtDoes)
{
    for (const QString& path : { kSmallLogoMarkPath, kLogoMarkPath }) {
        SCOPED_TRACE(path.toStdString());
        const QImage ours = readPng(path);
        const QImage qts = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(ours.isNull());
        ASSERT_EQ(ours.size(), qts.size());
        EXPECT_TRUE(ours == qts);
    }
}

TEST(PngImage, AnythingElseIsANullImage)
{
    EXPECT_TRUE(readPng(QStringLiteral(":/velmora/branding/velmora_logo_mark.svg")).isNull());
    EXPECT_TRUE(readPng(QStringLiteral(":/velmora/branding/no_such_file.png")).isNull());
}

} // namespace
} // namespace velmora::test

/*
 * Checks that the system clipboard wrapper follows Qt's own clipboard, including text placed there
 * from outside. Also checks the in-memory double, whose replaceFromOutside plays the part of
 * another program.
 */
#include "platform/os/memory_clipboard.h"
#include "platform/os/system_clipboard.h"
#include "tests/support/await.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;

TEST(Clipboard, SystemClipboardHoldsWhatWasSetUntilSomethingElseReplacesIt)
{
    SystemClipboard clipboard;
    auto setting = clipboard.setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    // setText answers through the event loop, so its result is not ready on return. Text written
    // straight to Qt's clipboard afterwards is what the wrapper then reads.
    EXPECT_FALSE(setting.isReady());
    await(std::move(setting));
    EXPECT_EQ(await(clipboard.text()), u"JBSWY3DPEHPK3PXP");
    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    EXPECT_EQ(await(clipboard.text()), u"copied elsewhere");
    await(clipboard.setText(QString()));
    EXPECT_EQ(await(clipboard.text()), QString());
}

TEST(Clipboard, MemoryDoubleSeesOutsideReplacements)
{
    MemoryClipboard clipboard;
    await(clipboard.setText(QStringLiteral("secret")));
    EXPECT_EQ(clipboard.current(), u"secret");
    clipboard.replaceFromOutside(QStringLiteral("other"));
    EXPECT_EQ(await(clipboard.text()), u"other");
    // Reading leaves the text in place.
    EXPECT_EQ(await(clipboard.text()), u"other");
}

} // namespace
} // namespace velmora

// The staff second-factor gate on a real server: once the stored runtime settings
// require a second factor, a staff session that proved none reads no staff data,
// and it is let through again as soon as they no longer do.

#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(SecondFactorGate, StaffWithoutAProvedFactorReadNoStaffDataWhileTheSettingsRequireOne)
{
    sharedBackend().clearDocuments();
    TempDataDir adminFolder;
    TempDataDir staffFolder;
    const auto admin = signedInDatabase(QString::fromLatin1(LocalBackend::kMainAdminEmail), adminFolder.path());
    const auto staff = signedInDatabase(QStringLiteral("rowan@velmora.co.uk"), staffFolder.path());
    await(admin->doc(QStringLiteral("leads/l1")).set({ { "name", "Kwame" } }));
    EXPECT_EQ(failureCode(staff->collection(QStringLiteral("leads")).get()), QString());

    await(admin->doc(QStringLiteral("publicConfig/runtimeServices")).set({ { "staffMfaRequired", true } }));
    EXPECT_EQ(failureCode(staff->collection(QStringLiteral("leads")).get()), u"permission-denied");
    EXPECT_EQ(failureCode(admin->collection(QStringLiteral("leads")).get()), u"permission-denied")
        << "the main administrator is held at the gate as well";
    EXPECT_EQ(failureCode(staff->collection(QStringLiteral("universities")).get()), QString())
        << "what everyone may read stays readable";

    // Nobody past the gate is left to lift it through the application: the operator
    // does, in the database.
    sharedBackend().clearDocuments();
    EXPECT_EQ(failureCode(staff->collection(QStringLiteral("leads")).get()), QString());
}

} // namespace
} // namespace velmora::test

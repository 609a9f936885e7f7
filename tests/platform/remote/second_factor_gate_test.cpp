// The staff second-factor gate on a real server: once the stored runtime settings
// require a second factor, a staff session that proved none reads no staff data,
// and it is let through again as soon as they no longer do.

#include "platform/core/service_error.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

std::string failureOf(QCoro::Task<QuerySnapshot> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& error) {
        return error.code().toStdString();
    }
    return "none";
}

TEST(SecondFactorGate, StaffWithoutAProvedFactorReadNoStaffDataWhileTheSettingsRequireOne)
{
    sharedBackend().clearDocuments();
    TempDataDir adminFolder;
    TempDataDir staffFolder;
    const auto admin = signedInDatabase(QString::fromLatin1(LocalBackend::kMainAdminEmail), adminFolder.path());
    const auto staff = signedInDatabase(QStringLiteral("rowan@velmora.co.uk"), staffFolder.path());
    await(admin->doc(QStringLiteral("leads/l1")).set({ { "name", "Kwame" } }));
    EXPECT_EQ(failureOf(staff->collection(QStringLiteral("leads")).get()), "none");

    await(admin->doc(QStringLiteral("publicConfig/runtimeServices")).set({ { "staffMfaRequired", true } }));
    EXPECT_EQ(failureOf(staff->collection(QStringLiteral("leads")).get()), "permission-denied");
    EXPECT_EQ(failureOf(admin->collection(QStringLiteral("leads")).get()), "permission-denied")
        << "the main administrator is held at the gate as well";
    EXPECT_EQ(failureOf(staff->collection(QStringLiteral("universities")).get()), "none")
        << "what everyone may read stays readable";

    // Nobody past the gate is left to lift it through the application: the operator
    // does, in the database.
    sharedBackend().clearDocuments();
    EXPECT_EQ(failureOf(staff->collection(QStringLiteral("leads")).get()), "none");
}

} // namespace
} // namespace velmora::test

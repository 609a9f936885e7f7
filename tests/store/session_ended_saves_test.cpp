// A student's saves on their way while the operator disables her account beside the
// running desktop: once the session is found ended, nothing more of it is written,
// the saves still waiting end without writing, and she learns which changes were not
// saved. On the embedded services, whose database confirms the session at each call
// as the host registers it, and on the shared backend.

#include "tests/store/gated_database.h"
#include "tests/store/signed_in_desktop.h"
#include "tests/store/store_test_data.h"
#include "tests/support/local_backend.h"
#include "tests/support/people.h"

namespace velmora::test {
namespace {

using Access = GatedDatabase::Access;

// One desktop of Ana's, signed in for real on the services of one kind.
class SessionEndedSaves : public SignedInDesktopTest {
protected:
    SessionEndedSaves()
    {
        openDesktop([this](std::unique_ptr<DocumentDatabase> database) {
            auto gated = std::make_unique<GatedDatabase>(std::move(database));
            db = gated.get();
            return gated;
        });
    }

    // The operator tool, run on the accounts this desktop signs in with.
    void operatorRuns(const QStringList& command)
    {
        if (session)
            sharedBackend().operatorCommand(command);
        else
            operatorCommandOnFolder(dataDir.path(), command);
    }

    // Ana's profile form as the page fills it from her record.
    VelmoraStore::StudentProfileUpdate profileForm()
    {
        const StudentRecord& ana = store->studentByEmail(kAna);
        VelmoraStore::StudentProfileUpdate form;
        form.name = ana.name;
        form.phone = ana.phone;
        form.countryOfOrigin = ana.countryOfOrigin;
        form.currentCity = ana.currentCity;
        form.studyInterest = ana.studyInterest;
        form.budgetRange = ana.budgetRange;
        form.intake = ana.intake;
        return form;
    }

    GatedDatabase* db = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Embedded, SessionEndedSaves, ::testing::Values(DatabaseKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, SessionEndedSaves, ::testing::Values(DatabaseKind::Remote));

TEST_P(SessionEndedSaves, SavesWaitingWhenTheAccountIsDisabledWriteNothingAndAreNamed)
{
    await(store->registerStudent(QStringLiteral("Ana Diaz"), kAna, QStringLiteral("+44 7700 900123"),
        QStringLiteral("Ghana"), QStringLiteral("September 2026"), kPassword, false));
    ASSERT_EQ(store->currentRole, UserRole::student);
    const ValueMap before = await(administrator->doc(kAnaDoc).get()).data;

    // Her city is on its way when she presses Return in "Study interests" and turns the
    // optional updates on; then the operator disables her account.
    const auto cityWritten = db->stopNext(Access::Write, kAnaDoc);
    VelmoraStore::StudentProfileUpdate form = profileForm();
    form.currentCity = QStringLiteral("Leeds");
    QCoro::Task<> city = store->updateStudentProfileAndSync(kAna, form);
    ASSERT_TRUE(waitUntil([&] { return cityWritten->reached(); }));
    form.studyInterest = QStringLiteral("Data science");
    QCoro::Task<> interests = store->updateStudentProfileAndSync(kAna, form);
    QCoro::Task<> updates = store->updateStudentMarketingPreferenceAndSync(kAna, true);
    operatorRuns({ QStringLiteral("disable"), kAna });
    cityWritten->open();

    EXPECT_THROW(await(std::move(city)), std::exception);
    EXPECT_THROW(await(std::move(interests)), std::exception) << "reported as saved";
    EXPECT_THROW(await(std::move(updates)), std::exception) << "reported as saved";
    settle();

    const ValueMap stored = await(administrator->doc(kAnaDoc).get()).data;
    for (const char* field : { "currentCity", "studyInterest", "marketingOptIn", "updatedAt" })
        EXPECT_EQ(stored.value(QString::fromLatin1(field)), before.value(QString::fromLatin1(field))) << field;
    EXPECT_FALSE(store->currentRole.has_value());
    EXPECT_EQ(store->sessionEndedNotice,
        QStringLiteral("This account has been disabled. These changes were not saved: Current city, Study interests, "
                       "Receive optional Velmora updates."));
}

} // namespace
} // namespace velmora::test

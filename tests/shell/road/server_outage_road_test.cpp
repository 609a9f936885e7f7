// A student's desktop whose server goes away and comes back while it runs: the save
// made meanwhile fails with its failure in a notice, the student stays signed in, and
// the same save goes through once the server is back, without a restart.

#include "tests/shell/road/road_journey.h"
#include "tests/support/local_backend.h"

#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A server of the shared backend for these journeys alone, which they stop and start.
int outageServer()
{
    static const int index = sharedBackend().startServer();
    return index;
}

class ServerOutageRoad : public RoadJourney {
protected:
    ServerOutageRoad()
        : RoadJourney(RoadWindow::Documents::Remote, outageServer())
    {
    }

    void TearDown() override
    {
        // Back for the next journey, whatever became of this one.
        if (serverDown)
            sharedBackend().restartServer(outageServer());
    }

    bool serverDown = false;
};

TEST_F(ServerOutageRoad, AProfileSaveWhileTheServerIsAwayShowsTheFailureAndGoesThroughOnceItIsBack)
{
    registerStudent("Nadia Fernando", kNadia, kStudentPassword);
    auto* student = arriveAt<StudentShell>();
    ASSERT_NE(student, nullptr);
    QTest::mouseClick(student->profileButton(), Qt::LeftButton);
    settle();
    auto* profile = qobject_cast<StudentProfilePage*>(window.top());
    ASSERT_NE(profile, nullptr);
    QPushButton* save = profile->saveProfileButton();

    sharedBackend().killServer(outageServer());
    serverDown = true;
    typeInto(profile->formFields()[2], QStringLiteral("+94 77 555 0101"));
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    const QString failure = window.notice();
    EXPECT_FALSE(failure.isEmpty()) << "the failed save says nothing";
    EXPECT_NE(failure, "Student profile updated.");
    EXPECT_TRUE(save->isEnabled()) << "the student can try again";
    EXPECT_EQ(window.top(), profile);
    EXPECT_EQ(profile->formFields()[2]->text(), "+94 77 555 0101") << "what the student typed stays";

    sharedBackend().restartServer(outageServer());
    serverDown = false;
    // The desktop reaches the server again within its wait for it; on a machine too busy
    // for that, the student presses Save again, as she would.
    for (int press = 0; press < 5 && window.notice() != "Student profile updated."; ++press) {
        QTest::mouseClick(save, Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(window.notice(), "Student profile updated.") << "the save after the server came back: " << window.notice().toStdString();

    // Another desktop, staff's, finds the change stored.
    EXPECT_EQ(await(window.staffDocuments().doc(QStringLiteral("students/") + kNadia).get())["phone"],
        Value("+94 77 555 0101"));
}

} // namespace
} // namespace velmora::test

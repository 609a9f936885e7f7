// A session ended behind the desktop's back while the program runs: the operator tool
// disables the signed-in account or sets its password, on the window's data folder or
// on the shared backend's database. The next save is refused and stores nothing, and
// the window leaves the workspace, its dialogs and pages for the chooser, with the
// sentence that says why.

#include "tests/shell/road/road_journey.h"
#include "tests/support/local_backend.h"
#include "tests/support/people.h"

#include "app/shell/road/velmora_app.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "platform/auth/authentication.h"
#include "platform/database/embedded_document_database.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Documents = RoadWindow::Documents;

// Who is signed in when the session ends, and what they save afterwards.
enum class Saver {
    // An ordinary staff member, in the Update dialog of a student's case.
    StaffCase,
    // A student, on her own profile page.
    StudentProfile,
};

struct EndedBy {
    const char* name;
    Documents documents;
    Saver saver;
    // The operator tool's command, run with the signed-in address.
    const char* command;
    const char* sentence;
    // What the notice says after the sentence: the change the refused save did not store.
    const char* unsaved;
};

constexpr const char* kDisabledSentence = "This account has been disabled.";
constexpr const char* kNoLongerValidSentence = "This sign-in is no longer valid. Sign in again.";

class SessionEndedRoad : public RoadJourney, public ::testing::WithParamInterface<EndedBy> {
protected:
    SessionEndedRoad()
        : RoadJourney(GetParam().documents)
    {
    }

    // The staff member signs in, opens the student's case and picks another stage;
    // the field the save would change.
    void openCaseUpdate(const QString& staff)
    {
        await(window.staffDocuments()
                  .doc(QStringLiteral("students/") + kAmara)
                  .set({ { QStringLiteral("email"), kAmara }, { QStringLiteral("name"), QStringLiteral("Amara") } }));
        window.addAccount(staff);
        StaffShell* shell = signInToStaffWorkspace(staff);
        ASSERT_NE(shell, nullptr);
        StaffStudentsTab* tab = showStudents(shell, kAmara);
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab->cardFor(kAmara)->button("updateCase"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return qobject_cast<StudentCaseDialog*>(window.frame().topDialog()) != nullptr; }));
        auto* dialog = qobject_cast<StudentCaseDialog*>(window.frame().topDialog());
        dialog->stageChoice()->setFocus();
        QTest::keyClick(dialog->stageChoice(), Qt::Key_Down);
        ASSERT_NE(dialog->stageChoice()->currentText(), "Discovery");
        save = dialog->saveButton();
        field = QStringLiteral("applicationStage");
    }

    // The student signs in (on the shared backend students register themselves), opens
    // her profile and types another phone number.
    void openProfile()
    {
        if (GetParam().documents == Documents::Remote) {
            registerStudent(QStringLiteral("Amara Okafor"), kAmara, kStudentPassword);
        } else {
            window.addAccount(kAmara);
            LoginPage* login = openSignIn(UserRole::student);
            ASSERT_NE(login, nullptr);
            signIn(login, kAmara, QString::fromUtf8(kRoadPassword));
        }
        StudentShell* shell = arriveAt<StudentShell>();
        ASSERT_NE(shell, nullptr) << window.notice().toStdString();
        QTest::mouseClick(shell->profileButton(), Qt::LeftButton);
        settle();
        auto* profile = qobject_cast<StudentProfilePage*>(window.top());
        ASSERT_NE(profile, nullptr);
        // Saved once, so that the student's document is stored before the session ends.
        QTest::mouseClick(profile->saveProfileButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.notice() == u"Student profile updated."; }))
            << window.notice().toStdString();
        typeInto(profile->formFields()[2], QStringLiteral("+94 77 555 0199"));
        save = profile->saveProfileButton();
        field = QStringLiteral("phone");
    }

    Value stored()
    {
        const QString path = QStringLiteral("students/") + kAmara;
        if (GetParam().documents == Documents::Remote)
            return await(window.staffDocuments().doc(path).get())[field];
        // The window refuses its own calls until someone signs in again: staff read the
        // data folder from a desktop of their own.
        EmbeddedDocumentDatabase staff(window.dataDir.path());
        await(staff.open());
        return await(staff.doc(path).get())[field];
    }

    // The operator tool on the window's data folder or the shared backend's database,
    // at the cheapest password cost its settings allow.
    void runTool(const QString& email)
    {
        QFile packaged(sourcePath(QStringLiteral("config/velmora.json")));
        ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
        auto json = nlohmann::ordered_json::parse(packaged.readAll().toStdString());
        json["passwordHash"]["opsLimit"] = 2;
        json["passwordHash"]["memLimitBytes"] = 64 * 1024 * 1024;
        QFile out(toolFolder.file(QStringLiteral("velmora.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(json.dump(2)));
        out.close();

        QStringList arguments;
        if (GetParam().documents == Documents::Embedded)
            arguments << QStringLiteral("--data-dir") << window.dataDir.path();
        else
            arguments << QStringLiteral("--database") << sharedBackend().serverConninfo();
        arguments << QStringLiteral("--settings") << out.fileName() << QString::fromLatin1(GetParam().command) << email;
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(binaryPath(QStringLiteral("bin/velmora-accounts")), arguments);
        ASSERT_TRUE(tool.waitForStarted(kWaitLimitMs)) << tool.errorString().toStdString();
        tool.write("another river 8\n");
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(kWaitLimitMs));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    }

    TempDataDir toolFolder;
    QPointer<QPushButton> save;
    QString field;
};

TEST_P(SessionEndedRoad, TheNextSaveIsRefusedAndTheWindowGoesBackToTheChooserWithTheSentence)
{
    const bool staff = GetParam().saver == Saver::StaffCase;
    const QString address = staff
        ? (GetParam().documents == Documents::Embedded ? kRowan : QStringLiteral("rowan@velmora.co.uk"))
        : kAmara;
    if (staff)
        openCaseUpdate(address);
    else
        openProfile();
    ASSERT_FALSE(HasFatalFailure());
    const Value before = stored();

    runTool(address);
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(save, Qt::LeftButton);

    ASSERT_TRUE(runUntil([&] {
        return window.navigator().depth() == 1 && window.router() && window.frame().topDialog() == nullptr
            && qobject_cast<RoleGatewayPage*>(window.router()->currentChild()) != nullptr;
    })) << window.notice().toStdString();
    const QString notice = QString::fromLatin1(GetParam().sentence) + QStringLiteral(" These changes were not saved: ")
        + QString::fromLatin1(GetParam().unsaved) + QStringLiteral(".");
    EXPECT_TRUE(runUntil([&] { return window.notice() == notice; })) << window.notice().toStdString();
    EXPECT_FALSE(window.store().currentRole.has_value());
    EXPECT_FALSE(window.services.get<Authentication>().currentUser().has_value());
    // Nothing of the session stays to be shown to whoever signs in next.
    EXPECT_TRUE(window.store().students.empty());
    // The refused save stored nothing: read as the agency's staff would.
    EXPECT_EQ(stored(), before);
}

constexpr const char* kStaffUnsaved = "Amara (Application stage)";
constexpr const char* kStudentUnsaved = "Phone number";

const EndedBy kEndedBy[] = {
    { "StaffDisabled", Documents::Embedded, Saver::StaffCase, "disable", kDisabledSentence, kStaffUnsaved },
    { "StudentPasswordSet", Documents::Embedded, Saver::StudentProfile, "set-password", kNoLongerValidSentence,
        kStudentUnsaved },
    { "StaffDisabledOnTheSharedBackend", Documents::Remote, Saver::StaffCase, "disable", kDisabledSentence,
        kStaffUnsaved },
    { "StudentPasswordSetOnTheSharedBackend", Documents::Remote, Saver::StudentProfile, "set-password",
        kNoLongerValidSentence, kStudentUnsaved },
};

INSTANTIATE_TEST_SUITE_P(Road, SessionEndedRoad, ::testing::ValuesIn(kEndedBy),
    [](const ::testing::TestParamInfo<EndedBy>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test

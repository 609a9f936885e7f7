#pragma once
// A staff window over an embedded database with one student, for the dialogs a case
// card opens: opening them the way the card does, waiting for saves and notices, and
// reading what the store and the database hold afterwards.
#include "tests/staff/staff_casework_harness.h"

#include "platform/database/document_database.h"
#include "platform/os/scripted_file_picker.h"
#include "platform/storage/embedded_file_storage.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {

inline const QString kCaseStudent = QStringLiteral("ama@student.test");
inline const QString kCaseStudentName = QStringLiteral("Ama Owusu");
inline const QString kCaseAdvisor = QStringLiteral("kofi@velmora.test");

class CaseworkDialogFixture : public ::testing::Test {
protected:
    CaseworkDialogFixture()
        : picker(static_cast<ScriptedFilePicker&>(
            shell.services.add<FilePicker>(QStringLiteral("file-picker"), std::make_unique<ScriptedFilePicker>())))
    {
        auto storage = std::make_unique<EmbeddedFileStorage>(storageDir.path());
        await(storage->open());
        shell.services.add<FileStorage>(QStringLiteral("storage"), std::move(storage));
        shell.addAdvisor(kCaseAdvisor, QStringLiteral("Kofi Mensah"));
        shell.addStudent(kCaseStudentName, kCaseStudent);
        shell.signIn(kCaseAdvisor);
    }

    // Opens a dialog the way a case card does and hands it back once it is shown.
    template <typename Dialog> Dialog* open(QCoro::Task<bool> opener)
    {
        shell.store->detach(
            [](QCoro::Task<bool> task, bool* done) -> QCoro::Task<> { *done = co_await std::move(task); }(
                                                       std::move(opener), &saved),
            QStringLiteral("test"));
        settle();
        return shell.dialog<Dialog>();
    }
    // Saves and failures run through the database on later turns; a loaded machine may
    // need a while.
    static void waitUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }
    void waitForNotice()
    {
        waitUntil([this] { return !shell.notice().isEmpty(); });
    }
    StudentRecord& student() const { return *shell.store->findStudent(kCaseStudent); }
    QStringList queuedEmails() const
    {
        QStringList kinds;
        for (const DocumentSnapshot& doc : await(shell.db->collection(QStringLiteral("outboundEmails")).get()))
            kinds.append(doc.data.value(QStringLiteral("templateKind")).toText());
        kinds.sort();
        return kinds;
    }
    // The targets of the audit entries with that action, oldest first.
    QStringList audited(const QString& action) const
    {
        QStringList targets;
        for (const AuditTrailEntry& entry : shell.store->auditTrail)
            if (entry.action == action)
                targets.prepend(entry.targetLabel);
        return targets;
    }

    TempDataDir storageDir;
    StaffCaseworkHarness shell;
    ScriptedFilePicker& picker;
    bool saved = false;
};

// Chooses a value of a drop-down with the arrow keys, as a user would.
inline void chooseWithKeys(QComboBox* box, const QString& value)
{
    const int target = box->findText(value);
    ASSERT_GE(target, 0) << value.toStdString();
    box->setFocus();
    for (int guard = 0; box->currentIndex() != target && guard < 40; ++guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), target);
    settle();
}

} // namespace velmora::test

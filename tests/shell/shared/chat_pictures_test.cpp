// Pictures of the private chat page from both sides, for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run this suite; without it the test skips.

#include "tests/shell/shared/chat_shell.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/shell/kit/link_buttons.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Two windows on one backend, a student's and a staff member's, each send a text and a file in the
// same conversation; then both windows are saved as pictures.
TEST(ChatPictures, BothSidesWithAnAttachment)
{
    const QString folder = qEnvironmentVariable("VELMORA_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder to take the pictures";

    // Both windows share this backend, so each sees the other's messages and files.
    ChatBackend backend;
    ChatWindow student(backend, UserRole::student, kAna);
    // A registered student: the stored document exists before the conversation starts.
    await(student.store().saveStudentToCloud(
        student.store().ensureStudent(kAna, { QStringLiteral("Ana Souza"), {}, {}, {} })));
    // On the student's side the student's email is both the conversation and the sender, and
    // fromStaff is false.
    DirectChatPage* anaPage = student.openChat(kAna, kAna, QStringLiteral("Ana Souza"), false);
    student.type(anaPage, QStringLiteral("Hello! I have my offer letter from Leeds. Could you check the CAS date?"));
    student.click(anaPage->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !anaPage->sending(); }));
    // The scripted picker hands this file to the next attach; the send after it carries the file,
    // and the wait runs until sending ends.
    student.picker.chooseNext({ QStringLiteral("Offer letter (Leeds).pdf"), QByteArrayLiteral("%PDF-1.7 offer") });
    student.click(anaPage->attachButton());
    student.click(anaPage->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !anaPage->sending(); }));

    ChatWindow advisor(backend, UserRole::staff, kAmy);
    // Loading the students first lets the staff store know the student before the conversation
    // opens.
    await(advisor.store().loadStudentsFromCloud());
    DirectChatPage* amyPage = advisor.openChat(kAna, kAmy, QStringLiteral("Amy Clarke"), true);
    advisor.type(amyPage, QStringLiteral("Thanks Ana, the CAS date looks right. I have added notes for Monday."));
    advisor.click(amyPage->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !amyPage->sending(); }));
    // This file and the draft are left unsent, so the staff picture shows them in the composer.
    advisor.picker.chooseNext({ QStringLiteral("Visa checklist.pdf"), QByteArrayLiteral("%PDF-1.7 list") });
    advisor.click(amyPage->attachButton());
    advisor.type(amyPage, QStringLiteral("Draft reply"));
    // The student's store reloads the student, then 700 ms of events let both windows catch up
    // before the grabs.
    await(student.store().loadStudentFromCloud(kAna));
    processEventsFor(700);

    ASSERT_TRUE(student.scope->grab().save(QDir(folder).filePath(QStringLiteral("private_chat_student.png"))));
    ASSERT_TRUE(advisor.scope->grab().save(QDir(folder).filePath(QStringLiteral("private_chat_staff.png"))));
}

} // namespace
} // namespace velmora::test

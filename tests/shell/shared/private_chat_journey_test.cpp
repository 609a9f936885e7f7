// A student and an advisor on one embedded backend, each in a window of their own: the
// student books the advisor's slot and writes with an attachment from the chat page;
// the advisor's session sees the booking and the message, opens the file and replies.

#include "tests/shell/shared/chat_shell.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/shell/kit/link_buttons.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(PrivateChatJourney, StudentBooksAndWritesAdvisorOpensTheFileAndReplies)
{
    ChatBackend backend;
    await(backend.db->doc(QStringLiteral("staff/amy@velmora.test"))
              .set({ { QStringLiteral("email"), kAmy }, { QStringLiteral("name"), QStringLiteral("Amy") },
                  { QStringLiteral("isOnline"), true } }));
    await(backend.db->doc(QStringLiteral("students/ana@example.com"))
              .set({ { QStringLiteral("email"), kAna }, { QStringLiteral("name"), QStringLiteral("Ana") } }));

    ChatWindow student(backend, UserRole::student, kAna);
    await(student.store().loadStaffAdvisorsFromCloud());
    await(student.store().loadStudentFromCloud(kAna));
    // The booking page belongs to the student workspace; the booking goes through the
    // same store operation it calls.
    ASSERT_TRUE(student.store().availableConsultationSlots().contains(QStringLiteral("Monday, 10:00 AM · Amy")));
    await(student.store().addConsultationAndSync(QStringLiteral("About my offer"), kAna, QStringLiteral("Ana"),
        QStringLiteral("Monday, 10:00 AM · Amy"), QStringLiteral("Visa guidance")));

    DirectChatPage* anaPage = student.openChat(kAna, kAna, QStringLiteral("Ana"), false);
    student.picker.chooseNext({ QStringLiteral("Offer letter.pdf"), QByteArrayLiteral("%PDF-1.7 offer") });
    student.click(anaPage->attachButton());
    student.type(anaPage, QStringLiteral("Here is my offer letter"));
    student.click(anaPage->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !anaPage->sending(); }));
    ASSERT_EQ(anaPage->bubbles().size(), 1);

    ChatWindow advisor(backend, UserRole::staff, kAmy);
    await(advisor.store().loadStaffAdvisorsFromCloud());
    await(advisor.store().loadStudentsFromCloud());
    await(advisor.store().loadConsultationsFromCloud());
    ASSERT_EQ(advisor.store().consultationsForStudent(kAna).size(), 1);
    EXPECT_EQ(advisor.store().consultationsForStudent(kAna).first().timeSlot, QStringLiteral("Monday, 10:00 AM · Amy"));

    DirectChatPage* amyPage
        = advisor.openChat(kAna, kAmy, advisor.store().visibleStaffName(kAmy, QStringLiteral("Velmora Staff")), true);
    ASSERT_EQ(amyPage->bubbles().size(), 1);
    ChatBubble* received = amyPage->bubbles().first();
    EXPECT_FALSE(received->isOwn());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ExternalResourceButton*>(received->attachmentControl()); }));
    EXPECT_EQ(received->attachmentControl()->text(), QStringLiteral("Offer letter.pdf"));
    advisor.click(received->attachmentControl());
    ASSERT_EQ(advisor.launcher.calls().size(), 1u);
    EXPECT_EQ(advisor.launcher.calls().front().purpose, LaunchPurpose::DownloadAddress);
    EXPECT_TRUE(advisor.launcher.calls().front().opened);

    advisor.type(amyPage, QStringLiteral("Thanks, I will review it before Monday."));
    advisor.click(amyPage->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !amyPage->sending() && amyPage->bubbles().size() == 2; }));
    EXPECT_TRUE(amyPage->bubbles()[1]->isOwn());

    // The student's session sees the reply once it reads its record again.
    await(student.store().loadStudentFromCloud(kAna));
    ASSERT_TRUE(waitUntil([&] { return anaPage->bubbles().size() == 2; }));
    EXPECT_FALSE(anaPage->bubbles()[1]->isOwn());
    EXPECT_TRUE(anaPage->bubbles()[1]->message().fromStaff);
    EXPECT_FALSE(student.store().findStudent(kAna)->notifications.isEmpty());
}

} // namespace
} // namespace velmora::test

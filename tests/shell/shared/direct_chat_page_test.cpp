// The private chat page, offscreen, on the embedded backend.

#include "tests/shell/shared/chat_shell.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/records/document_upload.h"
#include "app/shell/kit/link_buttons.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Drives the direct chat page through the ChatWindow test shell. Each test opens kAna's chat
// through openChat, acts with type, click and the queued file picker, then checks three things:
// the page widgets, the store's thread for kAna, and the documents under
// students/kAna/directMessages on the embedded backend. Holds and failures on the database and
// storage gate keep a send in flight or make it fail, so a test can look at the page during a send
// and after an error. kPdf is the file body the picker hands over.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.7 offer");

// sending() turns false after a failed send as well as a good one, since the failure test waits on
// it too; a false result fails the caller's ASSERT_TRUE.
bool waitUntilSent(DirectChatPage* page)
{
    return waitUntil([&] { return !page->sending(); });
}

class ChatPageTest : public ::testing::Test {
protected:
    // The record must exist before any page opens, because thread() dereferences findStudent(kAna)
    // without checking it.
    ChatPageTest() { student.store().ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} }); }

    // The reader is kAna herself with false as the last argument; the staff window in the sides
    // test passes kAmy and true instead.
    DirectChatPage* anaPage() { return student.openChat(kAna, kAna, QStringLiteral("Ana"), false); }

    // Reads the window's local store, so it shows what a send added to the record; storedMessages
    // checks the backend copy.
    const QList<DirectMessage>& thread() const { return student.store().findStudent(kAna)->directMessages; }

    qsizetype storedMessages()
    {
        // Awaits a fresh query of the embedded backend, so the count reflects writes that have
        // finished, not the local store.
        return await(backend.db->collection(QStringLiteral("students"))
                         .doc(kAna)
                         .collection(QStringLiteral("directMessages"))
                         .get())
            .size();
    }

    // The display name follows fromStaff, Amy or Ana, while the sender address is given
    // separately, so a test can pass an address in a different form from the name.
    DirectMessage message(const QString& sender, bool fromStaff, const QString& text = QStringLiteral("hi"))
    {
        DirectMessage m;
        m.senderEmail = sender;
        m.senderName = fromStaff ? QStringLiteral("Amy") : QStringLiteral("Ana");
        m.fromStaff = fromStaff;
        m.text = text;
        return m;
    }

    // Declared before student because student is built with a reference to backend, and members
    // are constructed in declaration order.
    ChatBackend backend;
    ChatWindow student { backend, UserRole::student, kAna };
};

TEST_F(ChatPageTest, BlankEntryWithoutAttachmentDoesNothing)
{
    DirectChatPage* page = anaPage();
    // Only spaces and no pending file count as blank, so the click must start no send, show no
    // notice and write nothing locally or on the backend.
    student.type(page, QStringLiteral("    "));
    student.click(page->sendButton());
    EXPECT_FALSE(page->sending());
    EXPECT_TRUE(thread().isEmpty());
    EXPECT_TRUE(student.notice().isEmpty());
    EXPECT_EQ(storedMessages(), 0);
}

TEST_F(ChatPageTest, AttachmentOnlyMessageShowsNameAndControlWithoutText)
{
    DirectChatPage* page = anaPage();
    // The pending strip stays hidden until a file is picked.
    EXPECT_FALSE(page->pendingStrip()->isVisible());
    student.picker.chooseNext({ QStringLiteral("My offer.pdf"), kPdf });
    student.click(page->attachButton());
    ASSERT_EQ(page->pendingAttachmentName(), QStringLiteral("My offer.pdf"));
    EXPECT_TRUE(page->pendingStrip()->isVisible());

    // No text was typed, but the pending file alone is enough to send; afterwards the stored text
    // is empty and the pending name and strip are cleared.
    student.click(page->sendButton());
    ASSERT_TRUE(waitUntilSent(page));
    ASSERT_EQ(thread().size(), 1);
    EXPECT_EQ(thread().first().text, QString());
    EXPECT_FALSE(page->pendingAttachmentName());
    EXPECT_FALSE(page->pendingStrip()->isVisible());

    ASSERT_EQ(page->bubbles().size(), 1);
    ChatBubble* bubble = page->bubbles().first();
    // With no text the bubble has no bubbleText child at all, rather than an empty one, and the
    // attachment control carries the file's name.
    EXPECT_FALSE(bubble->findChild<QWidget*>(QStringLiteral("bubbleText")));
    ASSERT_TRUE(bubble->attachmentControl());
    EXPECT_EQ(bubble->attachmentControl()->text(), QStringLiteral("My offer.pdf"));
}

TEST_F(ChatPageTest, DoublePressSendsOnce)
{
    DirectChatPage* page = anaPage();
    student.type(page, QStringLiteral("Hello"));
    // Holding writes to the students collection keeps the first send in flight, so the second
    // click lands while it is still running.
    auto hold = backend.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    // Two raw clicks with no settling between them; exactly one message must come out.
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    settle();
    // While the write is held the page shows the send as running: button disabled and relabelled,
    // field disabled.
    EXPECT_TRUE(page->sending());
    EXPECT_FALSE(page->sendButton()->isEnabled());
    EXPECT_EQ(page->sendButton()->text(), QStringLiteral("Sending..."));
    EXPECT_FALSE(page->messageField()->isEnabled());
    hold->release();
    ASSERT_TRUE(waitUntilSent(page));
    // After release exactly one message reaches both the store and the backend, the field is
    // emptied and the label returns to Send.
    EXPECT_EQ(thread().size(), 1);
    EXPECT_EQ(storedMessages(), 1);
    EXPECT_EQ(page->messageField()->text(), QString());
    EXPECT_EQ(page->sendButton()->text(), QStringLiteral("Send"));
}

// Opened from a control of the page beneath, the chat takes the keys in its message
// field, not on its back button.
TEST_F(ChatPageTest, OpensWithTheFocusInTheMessageField)
{
    // An opener on the page beneath holds keyboard focus in an active window first, so the test
    // shows the chat takes the focus away from it.
    auto* opener = new QPushButton(QStringLiteral("Private chat"), student.navigator().top());
    opener->show();
    QApplication::setActiveWindow(student.scope.get());
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(opener->hasFocus());
    DirectChatPage* page = anaPage();
    EXPECT_EQ(QApplication::focusWidget(), page->messageField());
    // Keys go to whatever has focus, so the text landing in the field confirms the focus check
    // above.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hello"));
    EXPECT_EQ(page->messageField()->text(), QStringLiteral("Hello"));
}

TEST_F(ChatPageTest, SendByKeysReturnsTheFocusToTheMessageField)
{
    DirectChatPage* page = anaPage();
    student.type(page, QStringLiteral("Hello"));
    auto hold = backend.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    // Return on the focused send button sends by keyboard. The write is held, so focus can be
    // checked while the send still runs.
    page->sendButton()->setFocus();
    QTest::keyClick(page->sendButton(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(page->sending());
    EXPECT_NE(QApplication::focusWidget(), page->findChild<QPushButton*>(QStringLiteral("backButton")))
        << "never the way back while it sends";
    hold->release();
    ASSERT_TRUE(waitUntilSent(page));
    EXPECT_EQ(thread().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page->messageField()) << "ready for the next message";
}

TEST_F(ChatPageTest, FailedSendKeepsTextAndAttachmentAndRetries)
{
    DirectChatPage* page = anaPage();
    student.picker.chooseNext({ QStringLiteral("cv.pdf"), kPdf });
    student.click(page->attachButton());
    student.type(page, QStringLiteral("My CV"));
    // The write to students is made to fail. The retry below succeeds without the fault being
    // cleared in between.
    backend.db->faults().failWrites(QStringLiteral("students"));
    student.click(page->sendButton());
    ASSERT_TRUE(waitUntilSent(page));
    EXPECT_EQ(student.notice(), QStringLiteral("Your message could not be sent right now. Please try again shortly."));
    // Nothing the student gave is lost: the text and the pending file stay and the local thread
    // stays empty, so a second click sends the same content.
    EXPECT_EQ(page->messageField()->text(), QStringLiteral("My CV"));
    EXPECT_EQ(page->pendingAttachmentName(), QStringLiteral("cv.pdf"));
    EXPECT_TRUE(thread().isEmpty());

    student.click(page->sendButton());
    ASSERT_TRUE(waitUntilSent(page));
    EXPECT_EQ(thread().size(), 1);
    EXPECT_EQ(thread().first().attachmentName, QStringLiteral("cv.pdf"));
}

TEST_F(ChatPageTest, RefusedPickKeepsThePendingFileAndASecondPickReplacesIt)
{
    DirectChatPage* page = anaPage();
    student.picker.chooseNext({ QStringLiteral("first.pdf"), kPdf });
    student.click(page->attachButton());
    // This second pick is refused. The expected notice is whatever assessDocumentUpload returns
    // for the same name and bytes, so the wording is not fixed here, and the earlier file stays
    // pending.
    student.picker.chooseNext({ QStringLiteral("setup.exe"), QByteArrayLiteral("MZ") });
    student.click(page->attachButton());
    EXPECT_EQ(student.notice(), assessDocumentUpload(QStringLiteral("setup.exe"), QByteArrayLiteral("MZ")).message);
    EXPECT_EQ(page->pendingAttachmentName(), QStringLiteral("first.pdf"));

    // An accepted pick replaces the pending file rather than adding a second one, and the remove
    // control then clears it.
    student.picker.chooseNext({ QStringLiteral("second.png"), QByteArrayLiteral("\x89PNG") });
    student.click(page->attachButton());
    EXPECT_EQ(page->pendingAttachmentName(), QStringLiteral("second.png"));
    student.click(page->findChild<QPushButton*>(QStringLiteral("removeAttachmentButton")));
    EXPECT_FALSE(page->pendingAttachmentName());
}

TEST_F(ChatPageTest, SidesFollowTheWriterAndTintsFollowStaff)
{
    StudentRecord& ana = *student.store().findStudent(kAna);
    // Ana's message has spaces and capitals in its sender address, yet it must still show as her
    // own on her page.
    ana.directMessages = { message(QStringLiteral(" ANA@example.com "), false), message(kAmy, true) };
    DirectChatPage* studentPage = anaPage();
    ChatWindow staff(backend, UserRole::staff, kAmy);
    // The staff window has a store of its own, so Ana's record and thread are copied into it
    // before the staff page opens.
    staff.store().ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} }).directMessages = ana.directMessages;
    DirectChatPage* staffPage = staff.openChat(kAna, kAmy, QStringLiteral("Amy"), true);

    ASSERT_EQ(studentPage->bubbles().size(), 2);
    ASSERT_EQ(staffPage->bubbles().size(), 2);
    // Being own depends on the reader: the same two messages swap sides between the student page
    // and the staff page.
    EXPECT_TRUE(studentPage->bubbles()[0]->isOwn());
    EXPECT_FALSE(studentPage->bubbles()[1]->isOwn());
    EXPECT_FALSE(staffPage->bubbles()[0]->isOwn());
    EXPECT_TRUE(staffPage->bubbles()[1]->isOwn());
    // Own bubbles stand at the right edge of the thread.
    EXPECT_GT(studentPage->bubbles()[0]->geometry().left(), studentPage->bubbles()[1]->geometry().left());
    EXPECT_GT(staffPage->bubbles()[1]->geometry().left(), staffPage->bubbles()[0]->geometry().left());
    // Amy's message has the same tint on both pages, so the tint follows fromStaff rather than the
    // reader; on the staff page the two messages differ.
    EXPECT_EQ(studentPage->bubbles()[1]->tint(), staffPage->bubbles()[1]->tint());
    EXPECT_NE(staffPage->bubbles()[0]->tint(), staffPage->bubbles()[1]->tint());
}

TEST_F(ChatPageTest, AttachmentControlOpensTheDownloadAddressOnlyForAStoredName)
{
    // The file is stored under the name the first message records, 1-offer.pdf, so that message
    // has something to fetch.
    await(backend.storage->upload(QStringLiteral("students/ana@example.com/direct_messages/1-offer.pdf"), kPdf));
    DirectMessage stored = message(kAmy, true, QString());
    stored.attachmentName = QStringLiteral("offer.pdf");
    stored.attachmentFileName = QStringLiteral("1-offer.pdf");
    // The second message names a file, but its stored file name is only spaces, and the test
    // expects no control for it at all.
    DirectMessage blankName = message(kAmy, true);
    blankName.attachmentName = QStringLiteral("ghost.pdf");
    blankName.attachmentFileName = QStringLiteral("  ");
    student.store().findStudent(kAna)->directMessages = { stored, blankName };

    DirectChatPage* page = anaPage();
    ASSERT_EQ(page->bubbles().size(), 2);
    EXPECT_FALSE(page->bubbles()[1]->attachmentControl());
    // The first control may not be an ExternalResourceButton at first, so the test waits for the
    // cast to succeed before clicking it.
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<ExternalResourceButton*>(page->bubbles()[0]->attachmentControl()); }));
    student.click(page->bubbles()[0]->attachmentControl());
    // One click makes one recorded launch, for a download address, and the launch is marked as
    // opened.
    ASSERT_EQ(student.launcher.calls().size(), 1u);
    EXPECT_EQ(student.launcher.calls().front().purpose, LaunchPurpose::DownloadAddress);
    EXPECT_TRUE(student.launcher.calls().front().opened);
}

TEST_F(ChatPageTest, DrawingAnUnknownAddressInsertsNothing)
{
    // The count is taken first to prove that opening a chat for an address with no record adds no
    // student.
    const qsizetype students = student.store().students.size();
    DirectChatPage* page = student.openChat(QStringLiteral("nobody@example.com"), kAmy, QStringLiteral("Amy"), true);
    // With no record the title falls back to New Student and the empty-thread label shows.
    EXPECT_EQ(page->title(), QStringLiteral("Private chat · New Student"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("emptyThread"))->isVisible());
    EXPECT_EQ(student.store().students.size(), students);
}

TEST_F(ChatPageTest, NewMessagesAreAppendedAndTheScrollPositionStays)
{
    QList<DirectMessage> many;
    for (int i = 0; i < 30; ++i)
        many.append(message(i % 2 ? kAmy : kAna, i % 2, QStringLiteral("Message %1").arg(i)));
    student.store().findStudent(kAna)->directMessages = many;
    DirectChatPage* page = anaPage();
    QScrollBar* bar = page->findChild<QScrollArea*>(QStringLiteral("chatThread"))->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0); // the thread opens at its top
    // The middle position makes a jump to the top or the bottom after the new message show up.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    // Keeping the first bubble's pointer checks that the page appends a bubble instead of
    // rebuilding all of them.
    ChatBubble* first = page->bubbles().first();

    // The message goes into the store rather than through the page, so the page has to pick it up
    // from the store; settle lets that update run.
    student.store().addDirectMessage(
        std::nullopt, std::nullopt, false, kAna, QStringLiteral("Ana"), kAna, QStringLiteral("One more"));
    settle();
    EXPECT_EQ(page->bubbles().size(), 31);
    EXPECT_EQ(page->bubbles().first(), first);
    EXPECT_EQ(bar->value(), position);
}

TEST_F(ChatPageTest, FailureAfterThePageClosedIsStillTold)
{
    DirectChatPage* page = anaPage();
    student.picker.chooseNext({ QStringLiteral("cv.pdf"), kPdf });
    student.click(page->attachButton());
    // The storage gate is held and its next upload is set to fail with storage-io, so the upload
    // is still waiting when the page is popped.
    backend.storage->gate().hold();
    backend.storage->gate().failNext(QStringLiteral("storage-io"), {}, QStringLiteral("upload"));
    student.click(page->sendButton());
    // The page is closed while the upload waits.
    student.navigator().pop();
    settle();
    backend.storage->gate().release();
    // After release the failure still reaches the window's notice, with the upload wording, even
    // though the page that started the send is gone.
    ASSERT_TRUE(waitUntil([&] { return !student.notice().isEmpty(); }));
    EXPECT_EQ(
        student.notice(), QStringLiteral("The attachment could not be uploaded right now. Please try again shortly."));
}

} // namespace
} // namespace velmora::test

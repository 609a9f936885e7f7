// The row of a document staff shared with a student and its download control.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/shared_document_row.h"
#include "app/shell/kit/text_block.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <deque>

namespace velmora::test {
namespace {

// A lookup whose answers the test hands out one at a time.
struct HeldLookup {
    // Holds the state of one lookup call. Setting answered releases the coroutine waiting on it,
    // and fail makes it throw instead of returning the answer.
    struct Pending {
        QString fileName;
        std::optional<QString> answer;
        bool fail = false;
        bool answered = false;
    };
    // Calls are kept in the order they were made, so a call's index is its position, and both the
    // test and the waiting coroutine share the same Pending.
    std::deque<std::shared_ptr<Pending>> calls;

    // Polls every 5 ms until the test answers, so a row's lookup stays pending for as long as the
    // test likes. A thrown error reaches the row as a failed lookup.
    static QCoro::Task<std::optional<QString>> held(std::shared_ptr<Pending> call)
    {
        while (!call->answered)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (call->fail)
            throw std::runtime_error("storage unreachable");
        co_return std::optional<QString>(call->answer);
    }

    // The returned lambda captures this, so the HeldLookup must outlive every lookup the row
    // starts. The lambda records only the file name and ignores the second argument.
    SharedDocumentDownloadLookup function()
    {
        return [this](QString fileName, QString) {
            auto call = std::make_shared<Pending>();
            call->fileName = fileName;
            calls.push_back(call);
            return held(call);
        };
    }
    // The 200 ms of event processing is far longer than the 5 ms poll, so the coroutine wakes and
    // the row updates before the test looks at it.
    void answer(size_t index, std::optional<QString> address, bool fail = false)
    {
        calls[index]->answer = std::move(address);
        calls[index]->fail = fail;
        calls[index]->answered = true;
        processEventsFor(200);
    }
};

// The file name can be overridden, so a test can pass an empty one to model a document with no
// stored file.
SharedDocument passportCopy(QString fileName = "passport-scan.pdf")
{
    SharedDocument d;
    d.id = "staff-doc-1";
    d.title = "Passport copy";
    d.fileName = std::move(fileName);
    d.uploadedBy = "advisor@velmora.test";
    return d;
}

TEST(SharedDocumentRow, LoadingThenDownloadKeepingTheLastAddressWhileANewLookupRuns)
{
    ShellHarness shell;
    HeldLookup lookup;
    auto* row = new StudentSharedDocumentRow(shell.store, "amira@example.com", passportCopy(), lookup.function());
    static_cast<ScreenPage*>(shell.navigator().top())->scrollColumn()->addWidget(row);
    QApplication::processEvents();
    // The detail line joins the file name and the uploader with a middle dot.
    EXPECT_EQ(row->findChild<Paragraph*>("documentDetail")->text(), "passport-scan.pdf · from advisor@velmora.test");
    auto* control = qobject_cast<QPushButton*>(row->control());
    EXPECT_TRUE(qobject_cast<UnavailableActionButton*>(control));
    EXPECT_EQ(control->text(), "Loading...");

    // Answers the first lookup, which the row started as soon as it was built.
    lookup.answer(0, QString("https://files.velmora.test/passport-scan.pdf"));
    auto* download = qobject_cast<ExternalResourceButton*>(row->control());
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), "Download");
    EXPECT_EQ(download->url(), "https://files.velmora.test/passport-scan.pdf");

    // A change in the store makes the row refresh, and each refresh starts a new lookup: the
    // second entry in calls.
    emit shell.store.changed();
    settle();
    ASSERT_EQ(lookup.calls.size(), 2u) << "every refresh asks again";
    EXPECT_EQ(row->control(), download) << "the last address stays while the new lookup runs";
    EXPECT_EQ(download->text(), "Loading...");

    // fail set to true makes held throw, which the row must treat as nothing to download, not as
    // an error it reports.
    lookup.answer(1, std::nullopt, true);
    auto* unavailable = qobject_cast<UnavailableActionButton*>(row->control());
    ASSERT_NE(unavailable, nullptr) << "a failed lookup is no error, only nothing to download";
    EXPECT_EQ(unavailable->text(), "Unavailable");
    QTest::mouseClick(unavailable, Qt::LeftButton);
    EXPECT_EQ(shell.notice(),
        "This shared document is not ready for direct download yet. Velmora may still be "
        "syncing file storage for this record.");
}

TEST(SharedDocumentRow, WithoutAStoredAddressTheRowOffersOnlyTheExplanation)
{
    ShellHarness shell;
    // This row is given no lookup function and an empty file name, so there is no address to ask
    // for.
    auto* row = new StudentSharedDocumentRow(shell.store, "amira@example.com", passportCopy(""));
    static_cast<ScreenPage*>(shell.navigator().top())->scrollColumn()->addWidget(row);
    settle();
    auto* control = qobject_cast<UnavailableActionButton*>(row->control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(), "Unavailable");
}

TEST(SharedDocumentRow, ARowDeletedDuringItsLookupIsLeftAlone)
{
    ShellHarness shell;
    HeldLookup lookup;
    auto* row = new StudentSharedDocumentRow(shell.store, "amira@example.com", passportCopy(), lookup.function());
    // The row is deleted while call 0 is still pending. The answer then resumes the lookup's
    // coroutine, and the test passes only if that resumption leaves the freed row alone.
    delete row;
    lookup.answer(0, QString("https://files.velmora.test/x.pdf")); // ASan reports any touch of the row
}

} // namespace
} // namespace velmora::test

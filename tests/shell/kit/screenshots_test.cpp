// Pictures of the kit for a person to look at: set VELMORA_SCREENSHOTS to a folder and
// run this suite; without it the tests skip. Each picture waits 700 ms, long enough for
// the entry slide to finish.

#include "tests/shell/shell_harness.h"
#include "tests/support/pictures.h"

#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/shared_document_row.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_document_page.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_shell.h"
#include "app/shell/security/staff_totp_challenge_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The object name lets the QWidget#tile selector style only the box and not its labels.
// WA_StyledBackground makes a plain QWidget paint that background, and the stretch keeps the text
// at the top when the grid gives the tile more height.
QWidget* tile(const QString& title, const QString& text)
{
    auto* box = new QWidget;
    box->setObjectName("tile");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("QWidget#tile { background: white; border: 1px solid #EBE4D5; border-radius: 18px; }");
    auto* column = new QVBoxLayout(box);
    column->addWidget(theme::label(title, theme::TextRole::TitleSmall));
    column->addWidget(theme::label(text, theme::TextRole::BodySmall));
    column->addStretch(1);
    return box;
}

// Builds one page that shows the kit's components together. The store is needed only by the shared
// document row.
ScreenPage* gallery(VelmoraStore& store)
{
    auto* page = new ScreenPage("Component gallery");
    QVBoxLayout* column = page->scrollColumn();
    // The third stat has a long value, so each screen width shows how the hero handles a value
    // that does not fit easily.
    column->addWidget(new HeroSummary("Application overview",
        "Everything about your UK applications in one place: documents, deadlines "
        "and the next steps your advisor suggests.",
        { { "Applications", "4" }, { "Documents ready", "11 of 12" },
            { "Next deadline", "15 Jan 2027 (very long value)" } }));
    column->addWidget(new StatusBanner("Your documents are being reviewed. We will let you know when something needs "
                                       "your attention.",
        QColor(0xE6, 0xF0, 0xEE)));
    // Chips and buttons each sit in their own FlowLayout container, so they wrap onto new rows at
    // the medium and compact widths instead of overflowing.
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(8, 8, chips);
    flow->addWidget(new InfoChip(Icon::Calendar, "Deadline 15 Jan 2027"));
    flow->addWidget(new InfoChip(Icon::Folder, "3 documents"));
    flow->addWidget(new InfoChip(Icon::Flag, "Offer received"));
    auto* buttons = new QWidget;
    auto* row = new FlowLayout(10, 10, buttons);
    row->addWidget(new ExternalResourceButton("Student visa guide", "https://www.gov.uk/student-visa"));
    row->addWidget(new UnavailableActionButton("Export report", "Exports are not available yet."));
    row->addWidget(theme::filledButton("Continue"));
    row->addWidget(theme::outlinedButton("Save draft"));
    auto* field = new QLineEdit;
    field->setPlaceholderText("Search universities");
    // The card's body is built by a lambda that is called on the spot and captures the chips,
    // buttons and field containers by reference. Those containers already exist, so the lambda
    // only adds them to a zero-margin column with 14-pixel spacing.
    column->addWidget(new SectionCard(
        "Facts and actions",
        [&] {
            auto* body = new QWidget;
            auto* c = new QVBoxLayout(body);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(14);
            c->addWidget(chips);
            c->addWidget(buttons);
            c->addWidget(theme::labelledField("University", field));
            return body;
        }(),
        theme::textButton("See all")));
    QList<QWidget*> tiles;
    for (int i = 1; i <= 5; ++i)
        tiles << tile(QStringLiteral("Feature %1").arg(i), "A short description of what this tile offers.");
    column->addWidget(
        sectionCard("Wrap grid", { new AdaptiveWrapGrid(tiles, 220, 96, 12, 12), new AdaptiveWrapGrid({}, 220) }));
    column->addWidget(sectionCard("Next steps",
        detailBullets({ "Upload your passport scan.",
            "Book a consultation with your advisor; this line is "
            "long enough to wrap onto a second line of text.",
            "Check the course page for the latest fees." })));
    SharedDocument doc;
    doc.title = "Bank statement";
    doc.fileName = "bank-statement-march.pdf";
    doc.uploadedBy = "advisor@velmora.test";
    // No lookup is passed to this row here, unlike the row tests, so it shows whatever the row
    // does with only the store.
    column->addWidget(
        sectionCard("Shared with you", { new StudentSharedDocumentRow(store, "amira@example.com", doc) }));
    column->addWidget(new CookieNoticeCard(false));
    // The terms card is shown ticked, and its callback ignores every change because nothing is
    // stored.
    column->addWidget(new TermsAcceptanceCard(true, [](std::optional<bool>) {}));
    return page;
}

// Every test here saves files, so SetUp skips each one when no folder is configured, and none of
// them runs in an ordinary test run.
class Screenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (shotDir().isEmpty())
            GTEST_SKIP() << "VELMORA_SCREENSHOTS not set";
    }
};

TEST_F(Screenshots, LegalPage)
{
    // Each size is paired with a file name, and each pair gets a new harness so that one picture's
    // navigation cannot leak into the next.
    for (const auto& [size, name] :
        { std::pair { QSize(1100, 1500), "legal_wide.png" }, std::pair { QSize(420, 1400), "legal_narrow.png" } }) {
        ShellHarness shell(nullptr, size);
        openLegalDocument(shell.navigator().top(), LegalDocumentKind::privacy);
        savePicture(shell.scope.get(), name, 700);
    }
}

TEST_F(Screenshots, EveryComponent)
{
    for (const auto& [size, name] :
        { std::pair { QSize(1100, 2300), "gallery_wide.png" }, std::pair { QSize(600, 2900), "gallery_medium.png" },
            std::pair { QSize(400, 3200), "gallery_compact.png" } }) {
        ShellHarness shell(nullptr, size);
        // The gallery is pushed on top of the harness's first page, and the store passed in is the
        // one the shared document row reads.
        shell.navigator().push(gallery(shell.store));
        savePicture(shell.scope.get(), name, 700);
    }
}

TEST_F(Screenshots, SignInFrameWithChallengeDialog)
{
    auto* form = new QWidget;
    auto* c = new QVBoxLayout(form);
    c->addWidget(theme::labelledField("Email", new QLineEdit));
    c->addWidget(theme::labelledField("Password", new QLineEdit));
    c->addWidget(theme::filledButton("Sign in"));
    c->addWidget(new LegalFooterLinks(false));
    // The auth shell is pushed over a chooser page, so it is drawn as a second page on the stack.
    ShellHarness shell(new ScreenPage("Chooser"), QSize(1000, 900));
    shell.navigator().push(new AuthShell("Staff sign in", form));
    savePicture(shell.scope.get(), "auth_shell.png", 700);
    // The task is kept so the challenge can be awaited later. The notice is shown while the
    // challenge is open, so the second picture holds both.
    auto task = askStaffTotpCode(shell.navigator().top(), EnrolledFactor { "f1", "", "totp", {} });
    showNotice(shell.navigator().top(), "Could not open the link right now.");
    savePicture(shell.scope.get(), "challenge_dialog.png", 700);
    // The top dialog is closed as dismissed before awaiting the challenge's task, since the await
    // returns only once that task has finished.
    shell.app->topDialog()->finish(DialogCard::kDismissed);
    await(std::move(task));
}

} // namespace
} // namespace velmora::test

// The legal documents: links, the reader's cards, nesting and the contact address.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/legal/legal_document_page.h"
#include "app/shell/legal/legal_links.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Searches all descendants, not only direct children, and returns the first visible button with
// exactly this text, or null if there is none. The visibility check skips copies of a label that
// are hidden.
QPushButton* link(QWidget* within, const QString& label)
{
    for (auto* button : within->findChildren<QPushButton*>()) {
        if (button->text() == label && button->isVisible())
            return button;
    }
    return nullptr;
}

// Titles come in findChildren order, which for these pages follows the order in which the cards
// were created.
QStringList cardTitles(QWidget* page)
{
    QStringList titles;
    for (auto* card : page->findChildren<SectionCard*>())
        titles << card->title();
    return titles;
}

// A first page carrying the footer links, as the sign-in page does.
ScreenPage* linksPage()
{
    // The cookie card sits beside the footer links, so the tests below look for links inside the
    // footer only.
    auto* page = new ScreenPage("Sign in");
    page->scrollColumn()->addWidget(new LegalFooterLinks(false));
    page->scrollColumn()->addWidget(new CookieNoticeCard(true));
    return page;
}

TEST(LegalDocuments, EachLinkOpensItsDocumentWithItsSectionCardsInOrder)
{
    // sections counts only the document's own sections. The trailing "Need help?" card is extra,
    // hence the +1 below and lastSection at index sections - 1. For example, Privacy Policy gives
    // 11 cards, with "Your choices" at index 9 and "Need help?" at index 10.
    struct Case {
        const char* link;
        const char* title;
        int sections;
        const char* firstSection;
        const char* lastSection;
    };
    const Case cases[] = {
        { "Privacy Policy", "Privacy Policy", 10, "What we collect", "Your choices" },
        { "Terms of Use", "Terms of Use", 7, "Use of the platform", "Marketing communications" },
        { "Disclaimer", "Service Disclaimer", 4, "Course and university information",
            "Automated messages and reminders" },
        { "Content / Takedown", "Content & Takedown Contact", 3, "How to report a concern", "How we respond" },
    };
    for (const Case& c : cases) {
        // Each case gets a new harness, so a single click always takes the stack from depth 1 to
        // depth 2.
        ShellHarness shell(linksPage());
        QWidget* home = shell.navigator().top();
        QTest::mouseClick(link(home->findChild<LegalFooterLinks*>(), c.link), Qt::LeftButton);
        ASSERT_EQ(shell.navigator().depth(), 2) << c.link;
        auto* page = qobject_cast<LegalDocumentPage*>(shell.navigator().top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->findChild<HeroSummary*>()->title(), c.title);
        const QStringList titles = cardTitles(page);
        ASSERT_EQ(titles.size(), c.sections + 1) << c.link;
        EXPECT_EQ(titles.first(), c.firstSection);
        EXPECT_EQ(titles[c.sections - 1], c.lastSection);
        EXPECT_EQ(titles.last(), "Need help?");
    }
}

TEST(LegalDocuments, ALinkOnADocumentStacksAnotherAndBackReturns)
{
    ShellHarness shell(linksPage());
    // The privacy page is opened directly, and processing events lets it finish building before
    // its cards are searched.
    openLegalDocument(shell.navigator().top(), LegalDocumentKind::privacy);
    QApplication::processEvents();
    QWidget* privacy = shell.navigator().top();
    // The last card is the help card, which holds links to the other documents.
    SectionCard* help = privacy->findChildren<SectionCard*>().last();
    QTest::mouseClick(link(help, "Terms of Use"), Qt::LeftButton);
    // The stack now holds three pages: the links page, the privacy page and the terms page.
    ASSERT_EQ(shell.navigator().depth(), 3);
    QWidget* terms = shell.navigator().top();
    EXPECT_EQ(static_cast<ScreenPage*>(terms)->title(), "Terms of Use");
    QApplication::processEvents();
    // Going back must pop only the terms page and return to the very same privacy page object.
    QTest::mouseClick(terms->findChild<QPushButton*>("backButton"), Qt::LeftButton);
    EXPECT_EQ(shell.navigator().top(), privacy);
    EXPECT_EQ(shell.navigator().depth(), 2);
}

TEST(LegalDocuments, TheConfiguredContactAddressIsShownEverywhere)
{
    // The address is read from the shell's settings, so the test follows whatever address is
    // configured.
    const QString contact = shellSettings().publicContactEmail;
    ShellHarness shell;
    // The pages are built directly rather than pushed; the harness only provides the application
    // they need.
    for (auto kind : { LegalDocumentKind::privacy, LegalDocumentKind::takedown }) {
        LegalDocumentPage page(kind);
        EXPECT_EQ(page.findChild<HeroSummary*>()->stats().last().value, contact);
        EXPECT_EQ(page.findChild<QLabel*>("contactLine")->text(), "Email: " + contact);
    }
    // Lists the headings of the sections whose body contains the contact address. The address is
    // passed into legalDocument, so each match shows where a document puts it.
    const auto mentions = [&](LegalDocumentKind kind) {
        QStringList headings;
        for (const LegalSection& s : legalDocument(kind, contact).sections) {
            if (s.body.contains(contact))
                headings << s.heading;
        }
        return headings;
    };
    EXPECT_EQ(mentions(LegalDocumentKind::privacy), QStringList({ "Your privacy rights", "Your choices" }));
    EXPECT_EQ(mentions(LegalDocumentKind::takedown), QStringList({ "How to report a concern" }));
    EXPECT_TRUE(mentions(LegalDocumentKind::terms).isEmpty());
    EXPECT_EQ(toString(LegalDocumentKind::takedown), "LegalDocumentKind.takedown");
}

// The card only reports the new value to its callback; the state shown afterwards is whatever the
// owner sets with setAccepted.
TEST(LegalDocuments, TheTermsCheckboxReportsTheNewValueAndTheCardKeepsNone)
{
    ShellHarness shell;
    std::vector<std::optional<bool>> changes;
    auto* card = new TermsAcceptanceCard(false, [&](std::optional<bool> v) { changes.push_back(v); });
    static_cast<ScreenPage*>(shell.navigator().top())->scrollColumn()->addWidget(card);
    QApplication::processEvents();
    QTest::mouseClick(card->checkBox(), Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], true);
    card->setAccepted(false); // the page decided to keep it unticked
    EXPECT_FALSE(card->checkBox()->isChecked());
    // A press near the card's top-right corner, away from the checkbox, must not report another
    // change.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 10, 10));
    EXPECT_EQ(changes.size(), 1u) << "only the checkbox reacts to presses";
}

} // namespace
} // namespace velmora::test

// A captioned line edit that is too narrow for the value a page fills into it shows the
// value from its first letter; what the user types keeps the caret where it is.

#include "app/shell/kit/theme.h"
#include "tests/support/await.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The caret's place on screen, which a line edit keeps to itself.
class CaretEdit : public QLineEdit {
public:
    using QLineEdit::cursorRect;
};

const QString kLongName = QStringLiteral("Nadia Fernando-Wickramasinghe Jayawardena of Colombo");

TEST(LabelledField, AFilledInValueShowsFromItsStartWhateverTheOrder)
{
    struct Case {
        const char* name;
        bool fillBeforeCaption;
    };
    for (const Case& c : { Case { "filled, then captioned", true }, Case { "captioned, then filled", false } }) {
        SCOPED_TRACE(c.name);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* edit = new CaretEdit;
        if (c.fillBeforeCaption)
            edit->setText(kLongName);
        layout->addWidget(theme::labelledField(QStringLiteral("Full name"), edit));
        page.resize(180, 120);
        page.show();
        settle();
        if (!c.fillBeforeCaption)
            edit->setText(kLongName);
        settle();
        ASSERT_GT(edit->fontMetrics().horizontalAdvance(kLongName), edit->width()) << "the fixture";
        EXPECT_EQ(edit->cursorPosition(), 0);
        EXPECT_LT(edit->cursorRect().left(), edit->width() / 2) << "the caret, and the first letter, are at the left";
    }
}

TEST(LabelledField, TypingKeepsTheCaretAtTheEndOfWhatWasTyped)
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* edit = new QLineEdit;
    layout->addWidget(theme::labelledField(QStringLiteral("Full name"), edit));
    page.resize(180, 120);
    page.show();
    settle();
    QTest::keyClicks(edit, kLongName);
    EXPECT_EQ(edit->cursorPosition(), kLongName.size());
    EXPECT_EQ(edit->text(), kLongName);
}

} // namespace
} // namespace velmora::test

// The theme's buttons: every kind is drawn apart from the platform's plain button, a
// disabled one keeps its label readable, and the keyboard's focus looks the same on all.

#include "app/shell/kit/focus_ring.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/input_rules.h"
#include "app/shell/kit/theme.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace velmora::test {
namespace {

double relativeLuminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A themed frame holding one plain button and one button of each kind, all the same
// size and text.
struct ButtonBoard {
    ButtonBoard()
    {
        auto* column = new QVBoxLayout(&frame);
        plain = add(new QPushButton(QStringLiteral("Sent to staff")));
        for (const QString& kind : theme::buttonKinds()) {
            auto* button = add(new QPushButton(QStringLiteral("Sent to staff")));
            button->setProperty("kind", kind);
            kinds.append(button);
        }
        for (QPushButton* button : findAll())
            column->addWidget(button);
        theme::apply(&frame);
        frame.resize(320, 400);
        frame.show();
        QApplication::processEvents();
    }

    QPushButton* add(QPushButton* button)
    {
        button->setFixedSize(220, 48);
        return button;
    }
    // The button as drawn over the frame, transparent parts included.
    QImage picture(const QPushButton* button) { return frame.grab(button->geometry()).toImage(); }

    QList<QPushButton*> findAll() const
    {
        QList<QPushButton*> all { plain };
        all.append(kinds);
        return all;
    }

    QWidget frame;
    QPushButton* plain = nullptr;
    QList<QPushButton*> kinds;
};

TEST(ThemeButtons, EveryKindIsDrawnApartFromAPlainButton)
{
    ButtonBoard board;
    ASSERT_EQ(board.kinds.size(), theme::buttonKinds().size());
    const QImage plain = board.picture(board.plain);
    for (QPushButton* button : board.kinds) {
        const QString kind = button->property("kind").toString();
        EXPECT_NE(board.picture(button), plain) << kind.toStdString() << " looks like an unstyled button";
        button->setEnabled(false);
        board.plain->setEnabled(false);
        EXPECT_NE(board.picture(button), board.picture(board.plain))
            << kind.toStdString() << " disabled looks like an unstyled button";
        board.plain->setEnabled(true);
    }
}

// A disabled button says why it is off ("Sent to staff", "Locked after submission"):
// its label stands out from its fill at 4.5:1 at least.
TEST(ThemeButtons, ADisabledLabelIsReadable)
{
    ButtonBoard board;
    for (QPushButton* button : board.kinds) {
        button->setEnabled(false);
        const QImage image = board.picture(button).convertToFormat(QImage::Format_RGB32);
        // The fill: the middle of the band between the top edge and the label.
        const qreal ratio = image.devicePixelRatio();
        const QRgb fill = image.pixel(int(image.width() / 2), int(6 * ratio));
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, contrast(image.pixel(x, y), fill));
        EXPECT_GE(best, 4.5) << button->property("kind").toString().toStdString();
    }
}

// The keyboard's focus looks the same on every button kind, an icon button and a check
// box: the kit's ring round the control, with no second outline of the platform's inside
// it. A click gives the focus without a ring; focus handed over while the keys are in use
// (back from a dialog) shows one, while the mouse is in use it does not.
TEST(ThemeButtons, KeyboardFocusShowsOneRingOnEveryControlAndAClickShowsNone)
{
    const std::shared_ptr<QObject> rules = holdInputRules();
    ButtonBoard board;
    auto* icon = new QToolButton;
    icon->setIcon(QIcon(iconPixmap(Icon::InfoOutline, 20, Qt::darkGreen, 1)));
    icon->setAutoRaise(true);
    icon->setFixedSize(40, 40);
    auto* box = new QCheckBox(QStringLiteral("Published"));
    board.frame.layout()->addWidget(icon);
    board.frame.layout()->addWidget(box);
    board.frame.resize(320, 520);
    settle();
    QApplication::setActiveWindow(&board.frame);
    board.plain->setFocus(Qt::OtherFocusReason);

    const auto ringOf = [](QWidget* control) -> QWidget* {
        auto* ring = control->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible() && ring->geometry() == FocusRing::areaOf(control) ? ring : nullptr;
    };
    QList<QWidget*> controls(board.kinds.cbegin(), board.kinds.cend());
    controls << icon << box;
    std::optional<QRgb> ringInk;
    for (QWidget* control : controls) {
        const std::string name
            = control->metaObject()->className() + (" " + control->property("kind").toString()).toStdString();
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        ASSERT_TRUE(control->hasFocus()) << name;
        ASSERT_NE(ringOf(control), nullptr) << name << " reached by Tab shows no ring";
        const QImage image = board.frame.grab(control->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        // The ring's ink, at the middle of the left edge, is the same on every control.
        const QRgb ink = image.pixel(int(ratio), image.height() / 2);
        if (!ringInk)
            ringInk = ink;
        EXPECT_EQ(ink, *ringInk) << name << " draws its focus in another colour";
        if (control == box) {
            // The box stands in a row far wider than its words: the ring keeps round the
            // box and the words, not round the empty rest of the row.
            const QRect ring = ringOf(control)->geometry();
            EXPECT_EQ(ring.left(), 0);
            EXPECT_EQ(ring.height(), box->height());
            EXPECT_GE(ring.width(), box->sizeHint().width()) << "the ring cuts through the words";
            EXPECT_LT(ring.width(), box->sizeHint().width() + 16) << "the ring runs across the empty row";
            EXPECT_GT(box->width(), ring.width() + 100);
        }
        if (qobject_cast<QPushButton*>(control)) {
            // Inside the ring, across the middle both ways, only the button's fill.
            const int inset = int(std::ceil(4 * ratio));
            const QRgb fill = image.pixel(image.width() / 2, image.height() / 2);
            int stray = 0;
            for (int x = inset; x < image.width() - inset; ++x)
                stray += image.pixel(x, image.height() / 2) != fill;
            for (int y = inset; y < image.height() - inset; ++y)
                stray += image.pixel(image.width() / 2, y) != fill;
            EXPECT_EQ(stray, 0) << name << " draws a second focus outline inside the ring";
        }
    }

    for (QWidget* clicked : controls) {
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(6, clicked->height() / 2));
        settle();
        for (QWidget* control : controls)
            EXPECT_EQ(ringOf(control), nullptr)
                << control->metaObject()->className() << " shows a ring after a click on "
                << clicked->metaObject()->className();
    }

    QTest::keyClick(box, Qt::Key_Shift);
    board.kinds[0]->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_NE(ringOf(board.kinds[0]), nullptr) << "focus handed over while the keys are in use shows the ring";
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    board.kinds[0]->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_EQ(ringOf(board.kinds[0]), nullptr) << "while the mouse is in use it does not";
}

} // namespace
} // namespace velmora::test

// The theme's buttons: every kind is drawn apart from the platform's plain button, and a
// disabled one keeps its label readable.

#include "app/shell/kit/theme.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// A focused button shows its focus by the theme's own border alone: inside that border,
// across the middle both ways, there is only the button's fill (no second ring drawn
// by the platform's style).
TEST(ThemeButtons, FocusShowsOnlyTheThemesBorder)
{
    ButtonBoard board;
    QApplication::setActiveWindow(&board.frame);
    board.plain->setFocus(Qt::OtherFocusReason);
    for (QPushButton* button : board.kinds) {
        const QString kind = button->property("kind").toString();
        button->setText(QString());
        // Reached by the Tab key, the way the platform's style is asked for its focus mark.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << kind.toStdString();
        const QImage image = board.picture(button).convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        // Past the 2-px focus border and its anti-aliased edge.
        const int inset = int(std::ceil(4 * ratio));
        const QRgb fill = image.pixel(image.width() / 2, image.height() / 2);
        int stray = 0;
        for (int x = inset; x < image.width() - inset; ++x)
            stray += image.pixel(x, image.height() / 2) != fill;
        for (int y = inset; y < image.height() - inset; ++y)
            stray += image.pixel(image.width() / 2, y) != fill;
        EXPECT_EQ(stray, 0) << kind.toStdString() << " draws a focus outline inside its border";
        // The border itself does show the focus.
        EXPECT_NE(image.pixel(int(ratio), image.height() / 2), fill) << kind.toStdString();
    }
}

} // namespace
} // namespace velmora::test

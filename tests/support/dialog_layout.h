#pragma once

// Faults of an overlay dialog that pictures of a short or narrow window show:
// - a second place that scrolls up and down inside the card's body: the card scrolls its
//   body as a whole, so an inner frameless scroll area makes two scroll bars, one of them
//   cutting the dialog's content in the middle. A boxed list (a scroll area with its own
//   border, like a list of courses) is a control of its own and may scroll; text fields
//   scroll their own text.
// - a multi-line field that shows fewer lines than it was sized for, once the window's
//   style sheet gave it its real font and padding, or a scroll bar for lines that fit.
// - an action of the card that is not fully on show.
// - a text that scrolls sideways with its scroll bar out of view, so a reader has to
//   scroll the card to find out how to read the rest of a line.
// - a text that touches the caption of the field below it.
// - a field that Tab reaches but the body shows only in part, as under the action row.

#include "app/shell/kit/field_lines.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "tests/support/await.h"
#include "tests/support/layout_faults.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace velmora::test {

namespace dialog_layout_detail {

// What `field` shows when it holds `lines` lines: how many whole, and whether it
// offers a scroll bar for them.
struct LinesShown {
    int whole = 0;
    bool scrolls = false;
};

template <typename Field> LinesShown linesShown(Field* field, int lines)
{
    QStringList text;
    for (int i = 1; i <= lines; ++i)
        text << QStringLiteral("Line %1").arg(i);
    const QString before = field->toPlainText();
    const bool blocked = field->blockSignals(true);
    field->setPlainText(text.join(QLatin1Char('\n')));
    field->blockSignals(blocked);
    settle();
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::Start);
    field->setTextCursor(cursor);
    LinesShown shown;
    // A hidden field's scroll range stands for nothing on show.
    shown.scrolls = field->isVisible() && field->verticalScrollBar()->maximum() > 0;
    for (int i = 0; i < lines; ++i) {
        const QRect line = field->cursorRect(cursor);
        if (line.top() >= 0 && line.bottom() < field->viewport()->height())
            ++shown.whole;
        cursor.movePosition(QTextCursor::NextBlock);
    }
    const bool blockedAgain = field->blockSignals(true);
    field->setPlainText(before);
    field->blockSignals(blockedAgain);
    settle();
    return shown;
}

template <typename Field> int linesOnShow(Field* field, int lines)
{
    return linesShown(field, lines).whole;
}

} // namespace dialog_layout_detail

// A row of a table of multi-line fields: the dialog, the field's name, and the lines
// it is made to show.
struct FieldLines {
    const char* dialog;
    const char* field;
    int lines;
};

inline void PrintTo(const FieldLines& row, std::ostream* os)
{
    *os << row.dialog << " / " << row.field;
}

// The multi-line field under `root` named `name`: by its object name, its accessible
// name or the caption that labels it; null when there is none.
inline QAbstractScrollArea* multiLineField(const QWidget* root, const QString& name)
{
    for (QAbstractScrollArea* field : root->findChildren<QAbstractScrollArea*>()) {
        if (!qobject_cast<QPlainTextEdit*>(field) && !qobject_cast<QTextEdit*>(field))
            continue;
        if (field->objectName() == name || field->accessibleName() == name)
            return field;
    }
    for (const QLabel* caption : root->findChildren<QLabel*>())
        if (caption->text() == name && caption->buddy()
            && (qobject_cast<QPlainTextEdit*>(caption->buddy()) || qobject_cast<QTextEdit*>(caption->buddy())))
            return static_cast<QAbstractScrollArea*>(caption->buddy());
    return nullptr;
}

// How many of `lines` lines of text `field` shows whole.
inline int linesOnShow(QAbstractScrollArea* field, int lines)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return dialog_layout_detail::linesOnShow(plain, lines);
    return dialog_layout_detail::linesOnShow(static_cast<QTextEdit*>(field), lines);
}

// Whether `field`, holding `lines` lines, offers a scroll bar for them.
inline bool scrollsFor(QAbstractScrollArea* field, int lines)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return dialog_layout_detail::linesShown(plain, lines).scrolls;
    return dialog_layout_detail::linesShown(static_cast<QTextEdit*>(field), lines).scrolls;
}

// Every frameless scroll area inside the card's body that may scroll up and down.
inline QStringList nestedScrollFaults(const DialogCard* card)
{
    QStringList faults;
    const QWidget* content = card->bodyScroll()->widget();
    for (const QScrollArea* area : content->findChildren<QScrollArea*>()) {
        if (!area->isVisible() || area->frameWidth() > 0)
            continue;
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->verticalScrollBar()->maximum() > 0)
            faults << layout_faults_detail::describe(area)
                    + QStringLiteral(" scrolls up and down inside the dialog, which scrolls as a whole");
    }
    return faults;
}

// Every editable multi-line field under `root` that shows fewer lines than it was sized
// for (two for a field sized another way).
inline QStringList multiLineFieldFaults(const QWidget* root)
{
    QStringList faults;
    const auto check = [&faults](auto* field) {
        if (!field->isVisible() || field->isReadOnly())
            return;
        const QVariant asked = field->property(kShownLinesProperty);
        const int lines = asked.isValid() ? asked.toInt() : 2;
        const dialog_layout_detail::LinesShown shown = dialog_layout_detail::linesShown(field, lines);
        if (shown.whole < lines)
            faults << layout_faults_detail::describe(field)
                    + QStringLiteral(" shows %1 of its %2 lines (%3 px high)")
                          .arg(shown.whole)
                          .arg(lines)
                          .arg(field->height());
        else if (shown.scrolls)
            faults << layout_faults_detail::describe(field)
                    + QStringLiteral(" shows a scroll bar for its %1 lines, which fit").arg(lines);
    };
    for (QPlainTextEdit* field : root->findChildren<QPlainTextEdit*>())
        check(field);
    for (QTextEdit* field : root->findChildren<QTextEdit*>())
        check(field);
    return faults;
}

// Every text of the card's body that scrolls sideways while its scroll bar is not wholly
// in view in the body as it opens.
inline QStringList sidewaysScrollFaults(const DialogCard* card)
{
    QStringList faults;
    const QScrollArea* body = card->bodyScroll();
    for (const QAbstractScrollArea* area : body->widget()->findChildren<QAbstractScrollArea*>()) {
        const QScrollBar* bar = area->horizontalScrollBar();
        if (!area->isVisible() || area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff || bar->maximum() <= 0)
            continue;
        const QRect shown(bar->mapTo(body->viewport(), QPoint()), bar->size());
        if (!bar->isVisible() || !body->viewport()->rect().contains(shown))
            faults << layout_faults_detail::describe(area)
                    + QStringLiteral(" scrolls sideways with its scroll bar out of view");
    }
    return faults;
}

// Every field caption of the card's body with a text or field above it nearer than
// `least` pixels: an intro that runs into the label below it.
inline QStringList touchingCaptionFaults(const DialogCard* card, int least = 8)
{
    QStringList faults;
    const QWidget* content = card->bodyScroll()->widget();
    for (const QLabel* caption : content->findChildren<QLabel*>()) {
        if (!caption->isVisible() || caption->property("role").toString() != QLatin1String("fieldLabel"))
            continue;
        const QWidget* block = caption->parentWidget();
        const QRect own(caption->mapTo(content, QPoint()), caption->size());
        for (const QWidget* other : content->findChildren<QWidget*>()) {
            if (!other->isVisible() || other->isWindow() || other == caption || other->isAncestorOf(caption)
                || block->isAncestorOf(other) || other->height() <= 0)
                continue;
            const QRect rect(other->mapTo(content, QPoint()), other->size());
            const bool above = rect.bottom() < own.top() + 2 && rect.bottom() >= own.top() - least;
            if (above && rect.left() < own.right() && rect.right() > own.left()) {
                faults << layout_faults_detail::describe(other)
                        + QStringLiteral(" is %1 px above the caption \"").arg(own.top() - rect.bottom() - 1)
                        + caption->text() + QLatin1Char('"');
                break;
            }
        }
    }
    return faults;
}

// Presses Tab through the card's controls once round and gives every one the body
// then shows only in part although it would fit.
inline QStringList focusedOutOfViewFaults(DialogCard* card)
{
    QStringList faults;
    QScrollArea* body = card->bodyScroll();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !card->isAncestorOf(focus)) {
        // A dialog that opens without a field in focus: start from its first control.
        const QList<QWidget*> controls = card->findChildren<QWidget*>();
        const auto first = std::find_if(controls.begin(), controls.end(),
            [](const QWidget* w) { return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); });
        if (first == controls.end())
            return faults;
        focus = *first;
        focus->setFocus(Qt::TabFocusReason);
        settle();
        if (QApplication::focusWidget() != focus)
            return { QStringLiteral("no control of the card takes the focus") };
    }
    QList<QWidget*> reached;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        settle();
        focus = QApplication::focusWidget();
        if (!focus || reached.contains(focus))
            break;
        reached.append(focus);
        if (!body->widget()->isAncestorOf(focus) || focus->height() > body->viewport()->height())
            continue;
        const QRect shown(focus->mapTo(body->viewport(), QPoint()), focus->size());
        if (!body->viewport()->rect().contains(shown))
            faults << layout_faults_detail::describe(focus) + QStringLiteral(" has the focus at ")
                    + layout_faults_detail::rectText(shown) + QStringLiteral(", partly out of the body's ")
                    + layout_faults_detail::rectText(body->viewport()->rect());
    }
    return faults;
}

// The open `card` in a window of `size`: it fits the window, nothing in it is out of
// place or cut, it scrolls in one place only, every action is on show, and every
// multi-line field shows its lines.
inline void expectDialogFits(QWidget* window, DialogCard* card, QSize size, const QString& place)
{
    expectFits(window, size, place);
    EXPECT_TRUE(window->rect().contains(QRect(card->mapTo(window, QPoint()), card->size())))
        << place.toStdString() << ": the card reaches past the window";
    QStringList faults = nestedScrollFaults(card);
    for (const QPushButton* action : card->findChildren<QPushButton*>()) {
        if (action->isVisible() && !card->bodyScroll()->isAncestorOf(action)
            && !card->rect().contains(QRect(action->mapTo(card, QPoint()), action->size())))
            faults << QStringLiteral("the action \"") + action->text() + QStringLiteral("\" is cut");
    }
    faults << multiLineFieldFaults(card) << sidewaysScrollFaults(card) << touchingCaptionFaults(card);
    EXPECT_TRUE(faults.isEmpty()) << place.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace velmora::test

#pragma once

// Faults of geometry a person would otherwise find by looking at pictures of a screen:
// a widget that lies outside the parent that shows it (unless that parent scrolls that
// way), and a label whose text is cut because it was given less room than the text
// needs. A label that ends in an ellipsis on purpose (ElidedLabel) is not a fault.

#include "app/shell/kit/elided_label.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace velmora::test {

// A stored name of one 300-character word, as an import or an editor can leave it: a
// screen that shows it must wrap it anywhere or elide it.
inline QString longUnbrokenName()
{
    return QStringLiteral("Advanced") + QString(292, QLatin1Char('x'));
}

namespace layout_faults_detail {

inline QString describe(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        QString part = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            part += QLatin1Char('#') + w->objectName();
        path.prepend(part);
        if (path.size() == 4)
            break;
    }
    QString text = path.join(QStringLiteral(" > "));
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text += QStringLiteral(" \"") + label->text().left(40) + QLatin1Char('"');
    return text;
}

inline QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The scroll area whose viewport is `widget`, if it is one.
inline const QAbstractScrollArea* scrollAreaOfViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget ? widget->parentWidget() : nullptr);
    return area && area->viewport() == widget ? area : nullptr;
}

inline bool scrolls(const QScrollBar* bar, Qt::ScrollBarPolicy policy)
{
    return policy != Qt::ScrollBarAlwaysOff && bar && bar->maximum() > 0;
}

inline int leastWidth(const QWidget* widget)
{
    return std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
}

// The innermost shown widget under `root` that is held at its least width and still
// reaches past `width`: the one that makes `root` wider than it was asked to be.
inline const QWidget* widestDemand(const QWidget* root, int width)
{
    const QWidget* found = nullptr;
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isVisible() || child->width() > leastWidth(child) + 1)
            continue;
        if (child->mapTo(root, QPoint(child->width(), 0)).x() <= width + 1)
            continue;
        if (!found || found->isAncestorOf(child))
            found = child;
    }
    // Padding around a child held at its least width makes its holder stick out: follow
    // the widest such child down to the widget that asks for the width.
    while (found) {
        const QWidget* next = nullptr;
        for (const QObject* object : found->children()) {
            const auto* child = qobject_cast<const QWidget*>(object);
            if (!child || child->isWindow() || !child->isVisible() || child->width() > leastWidth(child) + 1)
                continue;
            if (!next || leastWidth(child) > leastWidth(next))
                next = child;
        }
        if (!next || 2 * leastWidth(next) < leastWidth(found))
            break;
        found = next;
    }
    return found;
}

inline QString demandText(const QWidget* root, int width)
{
    const QWidget* culprit = widestDemand(root, width);
    return culprit ? QStringLiteral(" (widened by ") + describe(culprit)
            + QStringLiteral(", at least %1 px)").arg(leastWidth(culprit))
                   : QString();
}

inline void checkPlace(const QWidget* widget, QStringList& faults)
{
    const QWidget* parent = widget->parentWidget();
    const QRect own = widget->geometry();
    if (!parent || own.isEmpty())
        return;
    const QRect room = parent->rect();
    const bool outLeft = own.left()<room.left() - 1, outRight = own.right()> room.right() + 1;
    const bool outTop = own.top()<room.top() - 1, outBottom = own.bottom()> room.bottom() + 1;
    bool sideways = outLeft || outRight, upright = outTop || outBottom;
    if (const QAbstractScrollArea* area = scrollAreaOfViewport(parent)) {
        // The scrolled content may be larger than its viewport in a direction it scrolls.
        if (sideways && scrolls(area->horizontalScrollBar(), area->horizontalScrollBarPolicy()))
            sideways = false;
        if (upright && scrolls(area->verticalScrollBar(), area->verticalScrollBarPolicy()))
            upright = false;
    }
    if (sideways || upright)
        faults << describe(widget) + QStringLiteral(" lies at ") + rectText(own) + QStringLiteral(" outside ")
                + rectText(room) + QStringLiteral(" of its parent")
                + (sideways ? demandText(widget, room.width() - own.left()) : QString());
}

inline void checkLabel(const QLabel* label, QStringList& faults)
{
    if (qobject_cast<const ElidedLabel*>(label) || label->text().isEmpty() || label->width() <= 0)
        return;
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return;
    const QRect room
        = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + 1)
            faults << describe(label)
                    + QStringLiteral(" needs %1 px of height and has %2").arg(needed).arg(label->height());
        return;
    }
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    if (widest > room.width() + 1)
        faults << describe(label)
                + QStringLiteral(" is cut: its text needs %1 px and has %2").arg(widest).arg(room.width());
}

inline void walk(const QWidget* widget, QStringList& faults)
{
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        checkPlace(w, faults);
        if (const auto* label = qobject_cast<const QLabel*>(w))
            checkLabel(label, faults);
        walk(w, faults);
    }
}

} // namespace layout_faults_detail

// Every fault of geometry among the shown widgets inside `root`, one line each.
inline QStringList layoutFaults(const QWidget* root)
{
    QStringList faults;
    layout_faults_detail::walk(root, faults);
    return faults;
}

// The windows both workspaces are checked at: a desktop, a 768-px laptop, a short
// window and a narrow one.
inline const QList<QSize>& sweepSizes()
{
    static const QList<QSize> sizes { QSize(1280, 860), QSize(1366, 700), QSize(1280, 560), QSize(600, 900) };
    return sizes;
}

inline QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The window kept the size it was given (nothing in it demands more), and nothing in
// it is out of place.
inline void expectFits(const QWidget* window, QSize asked, const QString& place)
{
    EXPECT_EQ(window->size(), asked) << place.toStdString() << ": the window cannot be this small"
                                     << layout_faults_detail::demandText(window, asked.width()).toStdString();
    const QStringList faults = layoutFaults(window);
    EXPECT_TRUE(faults.isEmpty()) << place.toStdString() << ":\n  "
                                  << faults.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace velmora::test

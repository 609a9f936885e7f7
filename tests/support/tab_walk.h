#pragma once

// Where Tab takes the keyboard on a page: the controls it reaches, in order, once round
// the window, and where in that round a named control stands.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace velmora::test {

// What a person finds a control by: its object name, a button's text, or its spoken
// name (a repeated button's name says its item after a colon: "View details: Hall").
inline bool controlCalled(const QWidget* widget, const QString& called)
{
    if (widget->objectName() == called)
        return true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        if (QString(button->text()).replace(QLatin1String("&&"), QLatin1String("&")) == called)
            return true;
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    const QString spoken = reader ? reader->text(QAccessible::Name) : QString();
    return spoken == called || spoken.startsWith(called + QLatin1Char(':'));
}

// The controls Tab reaches from `start`, in order, until it comes back round (at most
// `limit` presses). Each press is a key press on the focused control, as a person makes.
inline QList<QWidget*> tabRound(QWidget* start, int limit = 400)
{
    QList<QWidget*> reached;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            break;
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (!next || next == start || reached.contains(next))
            break;
        reached.append(next);
    }
    return reached;
}

// The names of `order` as the round reaches them (first match of each, in the round's
// order); a name Tab never reaches is left out. Equal to `order` when Tab follows it.
inline QStringList reachedInOrder(const QList<QWidget*>& round, const QStringList& order)
{
    QList<std::pair<qsizetype, QString>> found;
    for (const QString& called : order)
        for (qsizetype i = 0; i < round.size(); ++i)
            if (controlCalled(round[i], called)) {
                found.append({ i, called });
                break;
            }
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto& [at, called] : found)
        names.append(called);
    return names;
}

} // namespace velmora::test

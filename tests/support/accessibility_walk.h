#pragma once

// What a screen reader finds on the page a window shows: every enabled control that
// takes a click needs a name and a role that says it can be pressed, two controls of
// one page never share a name, and no button text holds a lone "&" (Qt would take it
// for a shortcut marker and drop it from the text and the name). Every list and scroll
// area has a name, a scroll area is a stop of Tab only with something to scroll to, and
// a chip is read by its words. A drop-down gives its choice as its value and as the one
// selected item of its list, however the screen filled it.

#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pressable_surface.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace velmora::test {

// Qt's own parts of a field (a line edit's clear button, a spin box's arrows) are
// reached through the field.
inline bool partOfAField(const QWidget* widget)
{
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QLineEdit*>(p) || qobject_cast<const QComboBox*>(p)
            || qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    return false;
}

// The enabled controls of the page `window` shows that take a click.
inline QList<QWidget*> clickableControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || partOfAField(widget))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
            || PressableSurface::of(widget)
            || (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor);
        if (control)
            controls.append(widget);
    }
    return controls;
}

inline bool pressableRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

inline QString describeControl(QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += u'#' + widget->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text += QStringLiteral(" \"") + button->text() + u'"';
    return text;
}

// What a screen reader misses of a drop-down's choice: its value, or the selected item
// of its list (read straight from the list, as a reader that has met the list before
// does); empty when it reads the choice.
inline QString dropDownValueFault(QComboBox* combo)
{
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(combo);
    if (!reader || reader->text(QAccessible::Value) != combo->currentText())
        return QStringLiteral("a drop-down whose value is not its choice \"") + combo->currentText() + u'"';
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo->view());
    QStringList selected;
    for (int i = 0; list && i < list->childCount(); ++i)
        if (QAccessibleInterface* item = list->child(i); item && item->state().selected)
            selected << item->text(QAccessible::Name);
    const QStringList expected = combo->currentIndex() < 0 ? QStringList() : QStringList { combo->currentText() };
    if (selected != expected)
        return QStringLiteral("a drop-down whose list marks \"") + selected.join(QStringLiteral("\", \""))
            + QStringLiteral("\" for its choice \"") + combo->currentText() + u'"';
    return {};
}

// One line per fault found on the page `window` shows; empty when there is none.
inline QStringList accessibilityFaults(QWidget* window, const QString& place)
{
    QStringList faults;
    QMap<QString, QStringList> byName;
    for (QWidget* widget : clickableControls(window)) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
        const QString name = reader ? reader->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            faults.append(place + QStringLiteral(": no name: ") + describeControl(widget));
        else
            byName[name].append(describeControl(widget));
        if (!reader || !pressableRole(reader->role()))
            faults.append(place + QStringLiteral(": not a pressable role: ") + describeControl(widget));
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QString text = button->text();
            text.remove(QLatin1String("&&"));
            if (text.contains(u'&'))
                faults.append(place + QStringLiteral(": \"&\" read as a shortcut: ") + describeControl(widget));
        }
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value().size() > 1)
            faults.append(place + QStringLiteral(": one name \"") + it.key() + QStringLiteral("\" for ")
                + it.value().join(QStringLiteral(", ")));
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || partOfAField(widget))
            continue;
        const auto nameOf = [widget] {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
            return reader ? reader->text(QAccessible::Name).trimmed() : QString();
        };
        auto* area = qobject_cast<QScrollArea*>(widget);
        if ((area || qobject_cast<QAbstractItemView*>(widget)) && nameOf().isEmpty())
            faults.append(place + QStringLiteral(": a list or scroll area with no name: ") + describeControl(widget));
        if (area && (area->focusPolicy() & Qt::TabFocus) && area->verticalScrollBar()->maximum() == 0
            && area->horizontalScrollBar()->maximum() == 0)
            faults.append(place + QStringLiteral(": a stop of Tab with nothing to scroll: ") + describeControl(widget));
        if (auto* chip = qobject_cast<InfoChip*>(widget); chip && nameOf() != chip->label().trimmed())
            faults.append(place + QStringLiteral(": a chip not read by its words: ") + chip->label());
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const QString fault = dropDownValueFault(combo);
            if (!fault.isEmpty())
                faults.append(place + QStringLiteral(": ") + fault + QStringLiteral(": ") + describeControl(widget));
        }
    }
    return faults;
}

} // namespace velmora::test

#pragma once

// Buttons that the theme does not draw: a screen button takes one of the theme's kinds
// or carries a style sheet of its own; anything else falls back to the platform look.

#include "app/shell/kit/theme.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace velmora::test {

// The text (or object name) of every button under `root` shown to the user that no
// style draws.
inline QStringList unstyledButtons(const QWidget* root)
{
    QStringList found;
    for (const QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(root->window()))
            continue;
        const QString kind = button->property("kind").toString();
        if (theme::buttonKinds().contains(kind) || !button->styleSheet().isEmpty())
            continue;
        found << (button->text().isEmpty() ? button->objectName() : button->text());
    }
    return found;
}

} // namespace velmora::test

#pragma once

#include <QString>

class QAbstractButton;

namespace velmora {

// Screen readers learn what the application's own drawn widgets are: a pressable
// surface is a button, a paragraph is static text with its words as name, and a
// drop-down is named by its label rather than by the value it shows. Installed once;
// every later call does nothing.
void installAccessibility();

// Names an icon-only button for screen readers and shows the same words as its
// tooltip: a tooltip alone is not a name.
void nameIconButton(QAbstractButton* button, const QString& name);

// Names one of the buttons that repeat on a page, one per item (a card's "View Details",
// a tile's "Upload document"), by its text and the item it acts on: "View Details:
// University of Manchester". An icon button without text is named by its tooltip: "Edit
// university: University of Manchester". Call again when the button's text or item
// changes.
void nameForItem(QAbstractButton* button, const QString& item);

// `text` for a widget that reads "&" as a shortcut marker (buttons, check boxes, menu
// entries): every "&" doubled, so that it shows and is read as written.
QString literalMnemonicText(const QString& text);

} // namespace velmora

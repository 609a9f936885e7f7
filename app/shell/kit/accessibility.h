#pragma once

#include <QString>

class QAbstractButton;

namespace velmora {

// Screen readers learn what the application's own drawn widgets are: a pressable
// surface is a button, a paragraph is static text with its words as name, and a
// drop-down is named by its label rather than by the value it shows, its choice marked
// selected in its list; a chip or a hero is read by its words, and a scroll area by the
// name it is given. Installed once; every later call does nothing.
void installAccessibility();

// A button whose property of this name is true is a tab of a bar that switches what a
// page shows (a navigation tab, a segment): it reads as a page tab, selected while it is
// checked (or its "selected" property holds), and a screen reader's press or toggle
// presses it as a click does, so the page switches rather than the tab ticking alone.
inline constexpr char kSwitchesPage[] = "switchesPage";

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

#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace velmora {

class DialogCard;
class VelmoraStore;

// Parts shared by the staff record editors.
namespace editor_fields {

// A drop-down of `values` showing `stored`. A stored value the list does not offer
// becomes an extra entry, selected, so that saving without touching the drop-down
// keeps it instead of quietly taking the first entry. Each entry's data is its value.
QComboBox* choiceBox(const QStringList& values, const QString& stored);
// Adds an entry showing `label` for `value`, unless one stands for it already, and
// selects the entry for `value`.
void selectValue(QComboBox* box, const QString& value, const QString& label);
// The value of the selected entry.
QString selectedValue(const QComboBox* box);

// Fills `box` with the staff directory, each entry a display name standing for its
// e-mail; an empty directory gives the main administrator alone, under the configured
// display name.
void fillAdvisors(QComboBox* box, const VelmoraStore& store);
// Selects the entry of `email`, compared trimmed and lower-cased; an address the list
// does not hold becomes an extra entry showing `label` (the address when blank).
void selectAdvisor(QComboBox* box, const QString& email, const QString& label);

// A web address that staff give students: trimmed, absolute, http or https, with a
// host. An empty text passes, since the address is optional.
bool isWebAddressOrEmpty(const QString& text);

// A one-line field under its floating label, `width` wide.
QWidget* textField(QLineEdit* field, const QString& label, int width, const QString& hint = QString());
// A field of `lines` lines under its label.
QWidget* multiLineField(QTextEdit* field, const QString& label, int lines, int width, const QString& hint = QString());
// A drop-down under its label.
QWidget* choiceField(QComboBox* box, const QString& label, int width);

// The "Save" button of an editor: it sits in the card's action row but does not close
// the card; the editor closes it once its save has landed.
QPushButton* saveButton(DialogCard* card, int answer);

} // namespace editor_fields

} // namespace velmora

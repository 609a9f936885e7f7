#pragma once

#include "app/records/event_webinar_record.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velmora {

class VelmoraStore;

// The places an event offers as staff typed them: a whole number, 50 when the text does
// not read as one, and never below 1.
qint64 capacityFromText(const QString& text);

// The editor of an event or webinar: "Add event" for a new one, "Manage event" for a
// given one. Its fields start from the event or from the defaults ("Open day", a week
// after opening, "Online", "Velmora Team", 50 places, published) and are never
// refreshed by later store changes. A category the list does not offer is shown as an
// extra entry and saved unchanged unless staff pick another; a capacity nobody edited
// is saved as stored. "Save" with a blank title or summary does nothing; a meeting link
// that is not an http or https address gives a notice and saves nothing; otherwise it
// saves the whole event, stays disabled while that runs, and closes once it has landed.
class EventWebinarEditorDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    EventWebinarEditorDialog(VelmoraStore& store, std::optional<EventWebinarRecord> event, const QWidget* sizing);

    QLineEdit* titleField() const { return title_; }
    QLineEdit* locationField() const { return location_; }
    QLineEdit* capacityField() const { return capacity_; }
    QLineEdit* hostField() const { return host_; }
    QLineEdit* meetingLinkField() const { return meetingUrl_; }
    QTextEdit* summaryField() const { return summary_; }
    QTextEdit* notesField() const { return notes_; }
    QComboBox* categoryBox() const { return category_; }
    QCheckBox* publishedSwitch() const { return published_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* saveButton() const { return save_; }
    const QDateTime& startsAt() const { return startsAt_; }

    // The event "Save" would write now (a new one without its id yet).
    EventWebinarRecord eventToSave() const;

private:
    QCoro::Task<> pickStart();
    QCoro::Task<> save();
    void showStart();

    VelmoraStore& store_;
    std::optional<EventWebinarRecord> event_;
    QDateTime startsAt_;
    bool capacityEdited_ = false;
    QLineEdit* title_;
    QLineEdit* location_;
    QLineEdit* capacity_;
    QLineEdit* host_;
    QLineEdit* meetingUrl_;
    QTextEdit* summary_;
    QTextEdit* notes_;
    QComboBox* category_;
    QCheckBox* published_;
    QPushButton* startButton_;
    QPushButton* save_;
    QString newId_;
};

// Opens the event editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showEventWebinarEditor(QWidget* from, std::optional<EventWebinarRecord> event);

// Opens the editor the same way without waiting for it: a row's "Manage" or a section's
// add button.
void openEventWebinarEditor(QWidget* from, std::optional<EventWebinarRecord> event);

} // namespace velmora

#pragma once

#include "app/records/consultation_availability.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <qcoro/qcorotask.h>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class VelmoraStore;

// Edits one staff member's weekly consultation calendar and the booking note all
// calendars share. Staff edit their own calendar (a new one when they have none); the
// main administrator chooses among the calendars when there are two or more. The drafts
// are filled from the store once; closing the dialog any way but "Save availability"
// discards them.
class ConsultationAvailabilityDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    ConsultationAvailabilityDialog(VelmoraStore& store, int contentWidth, QWidget* parent = nullptr);
    ~ConsultationAvailabilityDialog() override;

    QString selectedStaffEmail() const { return selectedStaffEmail_; }
    QComboBox* calendarChooser() const { return chooser_; }
    QLabel* ownerBox() const { return owner_; }
    int draftCount() const { return int(drafts_.size()); }
    QLineEdit* draftLabel(int index) const;
    QCheckBox* draftSwitch(int index) const;
    QPushButton* draftRemoveButton(int index) const;
    QPushButton* addSlotButton() const { return addSlot_; }
    QLabel* openChip() const { return openChip_; }
    QLabel* closedChip() const { return closedChip_; }
    QPlainTextEdit* noteField() const { return note_; }
    // The validation message; empty when none is shown.
    QString errorText() const;
    QPushButton* saveButton() const { return save_; }

    QCoro::Task<> save();

private:
    struct Draft {
        QString id;
        QWidget* block = nullptr;
        QLineEdit* label = nullptr;
        QCheckBox* open = nullptr;
        QLabel* subtitle = nullptr;
        QPushButton* remove = nullptr;
    };

    void loadCalendar(const QString& email);
    void appendDraft(const ConsultationSlotDefinition& slot);
    void removeDraft(QWidget* block);
    void clearDrafts();
    void showDraftState(const Draft& draft);
    // Names each slot's controls by the slot they act on, for a screen reader.
    void nameDrafts();
    void updateChips();
    void setError(const QString& text);
    QString nameFor(const QString& email) const;

    VelmoraStore& store_;
    QString selectedStaffEmail_;
    std::vector<Draft> drafts_;
    QComboBox* chooser_ = nullptr;
    QLabel* owner_ = nullptr;
    QLabel* openChip_;
    QLabel* closedChip_;
    QVBoxLayout* draftList_;
    QPushButton* addSlot_;
    QLabel* error_;
    QPlainTextEdit* note_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Opens the editor over the window that holds `from` and completes when it closes.
QCoro::Task<> openConsultationAvailabilityDialog(QWidget* from, VelmoraStore& store);

} // namespace velmora

#pragma once

#include "app/records/consultation_record.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/workspace/consultation_booking.h"
#include "app/student/workspace/workspace_icons.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class PressableSurface;
class SectionCard;
class StatusBanner;

// A tappable choice: an icon square, the label (two lines at most) and an optional
// subtitle; filled dark teal with a check when selected. A control of its own: focus,
// Space and Return, a button named by its label.
class ConsultationChoiceCard : public QWidget {
    Q_OBJECT

public:
    ConsultationChoiceCard(QString label, AnyIcon icon, QString subtitle = {}, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const QString& subtitle() const { return subtitle_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PressableSurface* surface_;
    QString label_;
    QString subtitle_;
    AnyIcon icon_;
    bool selected_ = false;
};

// Choice cards in columns by the width they are given: 3 from 760, 2 from 500, else 1,
// 12 apart; each row as high as its tallest card.
class ChoiceCardGrid : public QWidget {
    Q_OBJECT

public:
    explicit ChoiceCardGrid(QWidget* parent = nullptr);

    static int columnsFor(double width);
    void setCards(QList<ConsultationChoiceCard*> cards);
    QList<ConsultationChoiceCard*> cards() const { return cards_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;

    QList<ConsultationChoiceCard*> cards_;
};

// Moves a booked consultation to another offered slot: a drop-down of the labels that
// starts at the booked slot when it is offered, else at the first.
class ConsultationRescheduleDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Save = 1 };

    ConsultationRescheduleDialog(const ConsultationRecord& consultation, QStringList labels, const QWidget* sizing);

    QComboBox* slotChooser() const { return chooser_; }
    QString selectedSlot() const;

private:
    QComboBox* chooser_;
};

// Shows the dialog over the window of `from`; the chosen label, or nothing when it was
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> showConsultationRescheduleDialog(
    QWidget* from, ConsultationRecord consultation, QStringList labels);

// Booking a consultation: one of six topics, one of the offered slots and a note, with
// the student's consultations below, where a scheduled one can be moved or cancelled.
// The page has no app bar of its own; the shell's tab or a standalone route frames it.
//
// An empty name or e-mail field is filled from the student's record when the page opens
// and after every store change; typed text and the notes are never replaced. A
// selected slot that is no longer offered gives way to the first one. Bookings are made
// for the page's address whatever the e-mail field holds. Booking, moving and
// cancelling each keep their controls disabled while they run and show a failure,
// the store's refusal of a slot included.
class ConsultationPage : public QWidget, public StoreView {
    Q_OBJECT

public:
    static const QStringList& topics();
    // The icon of a topic by the first word its lower-cased text contains.
    static AnyIcon topicIcon(const QString& topic);

    // `booking` defaults to the store's own queries and operations.
    ConsultationPage(QString email, std::optional<QString> topic = std::nullopt,
        std::optional<QString> note = std::nullopt, std::optional<ConsultationBooking> booking = std::nullopt,
        QWidget* parent = nullptr);

    void refresh() override;

    const QString& email() const { return email_; }
    const QString& selectedTopic() const { return topic_; }
    const QString& selectedSlot() const { return timeSlot_; }
    HeroSummary* hero() const { return hero_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return emailField_; }
    QLabel* nameError() const { return nameError_; }
    QLabel* emailError() const { return emailError_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QPushButton* bookButton() const { return book_; }
    QList<ConsultationChoiceCard*> topicCards() const;
    QList<ConsultationChoiceCard*> slotCards() const;
    StatusBanner* noSlotsBanner() const { return noSlots_; }
    StatusBanner* guidanceBanner() const { return guidance_; }
    QWidget* sidePanel() const { return side_; }
    bool sidePanelBeside() const;
    SectionCard* historyCard() const { return history_; }
    // The rows of the history, in order; each holds its buttons.
    QList<QWidget*> historyRows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSidePanel();
    QWidget* buildForm();
    void selectTopic(const QString& topic);
    void refillEmptyFields();
    void refreshSlots();
    void refreshHistory(const QList<ConsultationRecord>& consultations);
    // The enabled control named `name` in the row of `consultationId`, else the row's
    // first control, else the nearest row's, else "Book consultation".
    QWidget* historyControl(const QString& consultationId, const QString& name) const;
    void applyWidths();
    QCoro::Task<> bookConsultation();
    QCoro::Task<> changeConsultationTime(ConsultationRecord consultation, QList<QWidget*> controls);
    QCoro::Task<> cancelConsultation(ConsultationRecord consultation, QList<QWidget*> controls);
    bool validate();
    void setBusy(const QString& consultationId, const QList<QWidget*>& controls);
    void endBusy(const QString& consultationId);
    // After a row's action: the focus goes to historyControl() unless the user moved it.
    void returnFocusToRow(const QString& consultationId, const QString& control);

    QString email_;
    ConsultationBooking booking_;
    bool bookingGiven_ = false;
    QString topic_;
    QString timeSlot_;
    QList<BookableConsultationSlot> shownSlots_;
    QSet<QString> busyConsultations_;

    HeroSummary* hero_ = nullptr;
    QBoxLayout* panel_ = nullptr;
    QWidget* panelHolder_ = nullptr;
    QWidget* side_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* fieldsRow_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLabel* emailError_ = nullptr;
    QList<QWidget*> fieldBlocks_;
    ChoiceCardGrid* topicGrid_ = nullptr;
    ChoiceCardGrid* slotGrid_ = nullptr;
    StatusBanner* noSlots_ = nullptr;
    StatusBanner* guidance_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* book_ = nullptr;
    SectionCard* history_ = nullptr;
    QLabel* historyEmpty_ = nullptr;
    QVBoxLayout* historyRows_ = nullptr;
};

// The consultation page as the shell and other pages open it.
QWidget* buildConsultationPage(
    const QString& email, std::optional<QString> topic = std::nullopt, std::optional<QString> note = std::nullopt);

} // namespace velmora

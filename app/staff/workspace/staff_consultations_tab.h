#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class FlowLayout;
class HeroSummary;
class StaffChip;

// The staff "Consults" tab: the counts over every loaded consultation, one row per
// consultation in the store's order, and the signed-in member's own booking calendar
// with the way into the availability editor. The member is the store's signed-in
// address, so the tab needs nothing but the store.
class StaffConsultationsTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StaffConsultationsTab(VelmoraStore& store, QWidget* parent = nullptr);

    void refresh() override;

    struct Row {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        StaffChip* status = nullptr;
    };

    HeroSummary* hero() const { return hero_; }
    // The rows on show, in the store's order.
    QList<Row> rows() const;
    QLabel* bookingNote() const { return note_; }
    // One chip per slot of the member's calendar, in its order.
    QList<StaffChip*> slotChips() const { return slotChips_; }
    StaffChip* openCountChip() const { return openCount_; }
    StaffChip* closedCountChip() const { return closedCount_; }
    // Shown to the main administrator only.
    StaffChip* calendarCountChip() const { return calendarCount_; }
    QPushButton* manageButton() const { return manage_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshRows();
    void refreshCalendar();

    VelmoraStore& store_;
    HeroSummary* hero_;
    QVBoxLayout* rowColumn_;
    QLabel* noRows_ = nullptr;
    std::vector<Row> rows_;
    qsizetype shownRows_ = 0;
    QLabel* note_;
    QWidget* slotBox_;
    FlowLayout* slotFlow_;
    QList<StaffChip*> slotChips_;
    QStringList slotKeys_;
    StaffChip* openCount_;
    StaffChip* closedCount_;
    StaffChip* calendarCount_;
    QPushButton* manage_;
};

} // namespace velmora

#pragma once

#include "app/records/staff_advisor.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class ActionItem;
class HeroSummary;
class TeamAdvisorCard;
class TeamStatusRow;

// The main administrator's view of the advisor team: the counts, the support routing
// mode with the rules it follows, the advisors online now ("Online" or "Busy hold") and
// a card per directory entry with "Manage", under "Add advisor".
//
// refresh() copies the store into widgets built once; it sets the mode drop-down
// without starting a save. A mode staff choose is saved through the store, which
// refuses everyone but the main administrator; the drop-down stays disabled while the
// save runs, and a refusal shows its notice and puts the store's mode back. The advisor
// editor opens once however often its buttons are pressed while it is open.
class StaffTeamTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StaffTeamTab(VelmoraStore& store, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    QComboBox* modeBox() const { return mode_; }
    QList<ActionItem*> routingRules() const { return rules_; }
    QPushButton* addAdvisorButton() const { return addAdvisor_; }
    QLabel* noneOnlineText() const { return noneOnline_; }
    QLabel* noAdvisorsText() const { return noAdvisors_; }
    // The rows and cards on show, in display order.
    QList<TeamStatusRow*> statusRows() const;
    QList<TeamAdvisorCard*> advisorCards() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> chooseMode(int index);
    QCoro::Task<> openAdvisorEditor(std::optional<StaffAdvisor> advisor, QPushButton* pressed);

    VelmoraStore& store_;
    HeroSummary* hero_;
    QComboBox* mode_;
    QList<ActionItem*> rules_;
    QLabel* noneOnline_;
    QVBoxLayout* statusColumn_;
    std::vector<TeamStatusRow*> statusRows_;
    QPushButton* addAdvisor_;
    QLabel* noAdvisors_;
    QVBoxLayout* cardColumn_;
    std::vector<TeamAdvisorCard*> cards_;
    int shownRows_ = 0;
    int shownCards_ = 0;
    bool editorOpen_ = false;
};

// One advisor online now: the icon by availability, the name, the specialty with the
// open cases and the last activity, and the chip "Online" or "Busy hold".
class TeamStatusRow : public QWidget {
    Q_OBJECT

public:
    explicit TeamStatusRow(QWidget* parent = nullptr);

    void setAdvisor(const StaffAdvisor& advisor, int openCases);

    bool showsAvailable() const { return available_; }
    QString name() const;
    QString subtitle() const;
    QString chip() const;

private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* subtitle_;
    QLabel* chip_;
    bool available_ = true;
};

// One directory entry: name, e-mail, specialty with availability and presence, open
// cases with the last activity, and "Manage".
class TeamAdvisorCard : public QWidget {
    Q_OBJECT

public:
    explicit TeamAdvisorCard(QWidget* parent = nullptr);

    void setAdvisor(const StaffAdvisor& advisor, int openCases);

    const QString& email() const { return email_; }
    QString name() const;
    QStringList lines() const;
    QPushButton* manageButton() const { return manage_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString email_;
    QLabel* name_;
    QLabel* address_;
    QLabel* standing_;
    QLabel* activity_;
    QPushButton* manage_;
};

} // namespace velmora

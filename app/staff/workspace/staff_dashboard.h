#pragma once

#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/workspace/staff_tabs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace velmora {

class StaffChoiceBar;
class StaffTopBar;

// The screen that holds the staff workspace back until the session proves its second
// factor, made for one staff address and the main-administrator test of it.
using StaffSecondFactorGate = std::function<QWidget*(const QString& staffEmail, bool isMainAdmin)>;

// The entry screen of the staff workspace for one signed-in address (the store's
// e-mail, or empty when there is none). It has no state of its own: it always shows the
// staff shell for that address.
class StaffDashboard : public QWidget {
    Q_OBJECT

public:
    explicit StaffDashboard(QString email, QWidget* parent = nullptr);

    const QString& email() const { return email_; }

    // The gate screen the staff shell shows while the second factor is required and not
    // proven. Without one installed it is the second-factor page.
    static void setSecondFactorGate(StaffSecondFactorGate gate);
    // How the shell asks for the catalogue; by default the store's shared load, whose
    // result nobody awaits. Tests count the asks.
    static void setCatalogueRequest(std::function<void(VelmoraStore&)> request);

private:
    QString email_;
};

// The staff shell: on every refresh, while the signed-in role is staff, the runtime
// settings require a second factor and the session has not proven one, it shows the
// gate instead of the workspace, and nothing of the workspace is built until then.
//
// Past the gate: the top bar, the "Staff workspace" header, the shown tab and the
// bottom bar. The tab set follows the window width (narrow below 760) and the
// main-administrator test of the address. The selected index outlives layout changes
// (an index past the current set shows tab 0 and is kept); only the shown tab exists,
// and a refresh or resize that keeps the tab keeps its widget and view state.
class StaffShell : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StaffShell(QString email, QWidget* parent = nullptr);

    void refresh() override;
    bool showsGate() const;
    QWidget* gate() const { return gate_; }
    // The workspace's frame; empty while the gate has held from the start.
    QWidget* workspace() const { return workspace_; }

    // Chooses a tab of the current set, as the bottom bar does.
    void selectTab(int index);
    int tabIndex() const { return tabIndex_; }
    int shownIndex() const;
    QList<StaffTabEntry> tabs() const;
    QWidget* currentTab() const { return tab_; }
    StaffTopBar* topBar() const { return topBar_; }
    StaffChoiceBar* navigationBar() const { return navigation_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWorkspace();
    void layOut();
    void runCatalogueRule();
    void requestCatalogue();
    bool wide() const;
    StaffTabContext context();

    QString email_;
    QStackedLayout* stack_;
    QWidget* workspace_;
    QWidget* gate_ = nullptr;
    bool built_ = false;
    bool firstRuleQueued_ = false;
    int tabIndex_ = 0;

    StaffTopBar* topBar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    StaffChoiceBar* navigation_ = nullptr;
    QPointer<QWidget> tab_;
    std::optional<StaffTab> tabKind_;
};

} // namespace velmora

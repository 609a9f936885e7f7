#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velmora {

class SignedInSummary;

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

private:
    QString email_;
};

// The staff shell: on every refresh, while the signed-in role is staff, the runtime
// settings require a second factor and the session has not proven one, it shows the
// gate instead of the workspace; the workspace returns as soon as the factor is proven.
class StaffShell : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StaffShell(QString email, QWidget* parent = nullptr);

    void refresh() override;
    bool showsGate() const;
    QWidget* gate() const { return gate_; }
    QWidget* workspace() const;

private:
    QString email_;
    QStackedLayout* stack_;
    SignedInSummary* workspace_;
    QWidget* gate_ = nullptr;
};

} // namespace velmora

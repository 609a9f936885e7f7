#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include "platform/auth/authentication.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class ActionItem;
class SectionCard;
class StatusBanner;

// The staff member's second factor on one card: whether this sign-in proved one, the
// account's enrolled factors, and enrolling an authenticator app, removing a factor
// and reloading the state. The factor list is read when the card is first shown and
// when "Refresh security state" is pressed; store notifications only redraw it.
class StaffMfaManagementCard : public QWidget, public StoreView {
    Q_OBJECT

public:
    // Without fullWidth the body keeps to kNarrowBodyWidth however wide the card is.
    static constexpr int kNarrowBodyWidth = 656;

    explicit StaffMfaManagementCard(bool fullWidth, QWidget* parent = nullptr);

    void refresh() override;

    bool isLoading() const { return loading_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const std::vector<EnrolledFactor>& factors() const { return factors_; }

    ActionItem* statusItem() const { return status_; }
    QPushButton* enrolButton() const { return enrolButton_; }
    QPushButton* reloadButton() const { return reloadButton_; }
    QWidget* body() const { return body_; }
    // The "Remove" buttons of the listed factors, in list order.
    QList<QPushButton*> removeButtons() const { return removeButtons_; }

    // The title of a factor's row: its display name, else a name for its kind.
    static QString factorTitle(const EnrolledFactor& factor);
    // "TOTP · enrolled 7 Mar 2026". A row whose title and subtitle another row shares
    // adds " · ID ends " and the last four characters of the factor's id.
    static QString factorSubtitle(const EnrolledFactor& factor);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> refreshFactors();
    QCoro::Task<> startTotpEnrollment();
    QCoro::Task<> removeFactor(EnrolledFactor factor);
    void start(QCoro::Task<> task, const QString& source);
    void render();
    void rebuildFactorRows();

    bool fullWidth_;
    bool loading_ = true;
    bool busy_ = false;
    bool reloadStarted_ = false;
    std::optional<QString> error_;
    std::vector<EnrolledFactor> factors_;
    std::vector<EnrolledFactor> shownFactors_;

    QWidget* body_;
    SectionCard* section_;
    ActionItem* status_;
    QPushButton* enrolButton_;
    QPushButton* reloadButton_;
    QProgressBar* progress_;
    StatusBanner* errorBanner_;
    QLabel* emptyLine_;
    QWidget* factorList_;
    QVBoxLayout* factorRows_;
    QList<QPushButton*> removeButtons_;
};

} // namespace velmora

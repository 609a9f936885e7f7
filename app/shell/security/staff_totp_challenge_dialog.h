#pragma once

#include "app/shell/machinery/overlay_dialog.h"
#include "platform/auth/authentication.h"

#include <QString>

#include <optional>

class QLineEdit;

namespace velmora {

// The code prompt of a staff sign-in that needs the second factor. A click beside it
// does not close it; Cancel (or Escape) answers nothing, Verify the code as typed.
class StaffTotpChallengeDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Verify = 1 };

    StaffTotpChallengeDialog(const EnrolledFactor& hint, int contentWidth, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return code_; }
    QString prompt() const;

    // The line above the field for a factor hint.
    static QString promptFor(const EnrolledFactor& hint);

private:
    QLineEdit* code_;
    QString prompt_;
};

// Opens the prompt over the window that holds `from`; the code as typed, or nothing.
QCoro::Task<std::optional<QString>> askStaffTotpCode(QWidget* from, EnrolledFactor hint);

} // namespace velmora

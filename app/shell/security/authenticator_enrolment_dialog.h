#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include "platform/auth/authentication.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velmora {

// The set-up dialog of a new authenticator: the secret key and set-up link to add the
// staff account to an authenticator app, and the field for its first code. The scrim
// does not close it; Escape and "Cancel" answer nothing. The dialog itself judges
// neither length nor digits of the code.
class StaffTotpEnrollmentDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Verify = 1 };

    // `sizing` is the widget whose window the dialog is sized for. A non-empty `problem`
    // shows under the code field (the code given last time was refused).
    StaffTotpEnrollmentDialog(
        TotpSecret secret, QString setupLink, QString accountEmail, const QWidget* sizing, QString problem = {});
    ~StaffTotpEnrollmentDialog() override;

    QLineEdit* codeField() const { return codeField_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* openButton() const { return openButton_; }
    // The code field's text as typed when "Verify and enable" was pressed.
    const QString& confirmedCode() const { return *confirmedCode_; }
    std::shared_ptr<const QString> confirmedCodeHandle() const { return confirmedCode_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySizes(const QWidget* sizing);
    QCoro::Task<> openOtpApp();
    QCoro::Task<> copy(QString name, QString text);
    void forgetSecret();
    void startTask(QCoro::Task<> task);

    TotpSecret secret_;
    QString setupLink_;
    QLineEdit* codeField_;
    QLabel* problem_;
    QPushButton* openButton_;
    QWidget* content_ = nullptr;
    QWidget* codeBlock_ = nullptr;
    QList<QWidget*> blocks_;
    QList<QTextEdit*> texts_;
    QList<QTextEdit*> secretTexts_;
    QPointer<QWidget> watchedWindow_;
    bool opening_ = false;
    std::shared_ptr<QString> confirmedCode_ = std::make_shared<QString>();
};

// Opens the dialog over the window of `from` and completes with the typed code, or
// nothing when it was cancelled. Once it is closed the clipboard is cleared when it
// still holds the secret key or the set-up link, whoever put it there. `problem` is
// shown under the code field when not empty.
QCoro::Task<std::optional<QString>> showTotpEnrollmentDialog(
    QWidget* from, TotpSecret secret, QString setupLink, QString accountEmail, QString problem = {});

} // namespace velmora

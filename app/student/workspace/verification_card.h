#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace velmora {

// The reminder to verify the account's e-mail address, shown by the student shell while
// the signed-in address is not verified: a short text with "Resend email" and
// "Refresh". Each control stays disabled while its request runs.
class EmailVerificationCard : public QWidget {
    Q_OBJECT

public:
    static inline const QString kText = QStringLiteral(
        "Verify your email address to keep account recovery and Velmora service messages more reliable.");

    explicit EmailVerificationCard(QWidget* parent = nullptr);

    // The text box is 420 wide on wide windows, min(300, window width - 88) on narrow ones.
    // The card is drawn inside its contents margins, which stand in for a page's own
    // margins where it stands outside one.
    void setWindowWidth(int windowWidth, bool narrow);

    QPushButton* resendButton() const { return resend_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> resend();
    QCoro::Task<> recheck();

    QLabel* text_;
    QPushButton* resend_;
    QPushButton* refresh_;
};

} // namespace velmora

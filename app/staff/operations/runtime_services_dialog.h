#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmora {

class VelmoraStore;

// The main administrator's control of the live runtime settings: push delivery, the
// web-push key and the staff second factor, plus a live push test to one student. The
// three values are taken from the store once, when the dialog is built; later store
// changes do not reach it. The store refuses the settings to anyone else.
class RuntimeServicesDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    RuntimeServicesDialog(VelmoraStore& store, int contentWidth, QWidget* parent = nullptr);

    QCheckBox* pushDeliverySwitch() const { return pushDelivery_; }
    QCheckBox* staffMfaSwitch() const { return staffMfa_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* recipientField() const { return recipient_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* consoleButton() const { return console_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    QCoro::Task<> save();
    QCoro::Task<> sendLivePushTest();
    QCoro::Task<> openMessagingConsole();

private:
    QCoro::Task<> applySettings();
    void updateTestButton();

    VelmoraStore& store_;
    QCheckBox* pushDelivery_;
    QCheckBox* staffMfa_;
    QLineEdit* key_;
    QLineEdit* recipient_;
    QPushButton* test_;
    QPushButton* console_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool sendingTest_ = false;
};

// Opens the dialog over the window that holds `from` and completes when it closes.
QCoro::Task<> openRuntimeServicesDialog(QWidget* from, VelmoraStore& store);

} // namespace velmora

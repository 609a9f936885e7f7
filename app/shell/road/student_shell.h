#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QWidget>

namespace velmora {

class SignedInSummary;

// The root of the student workspace for one signed-in address (the store's trimmed,
// lower-cased e-mail, or empty when there is none). The session router keeps the same
// instance, and with it the workspace's view state, for as long as the session's role
// and address stay the same.
class StudentShell : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StudentShell(QString email, QWidget* parent = nullptr);

    const QString& email() const { return email_; }
    void refresh() override;

private:
    QString email_;
    SignedInSummary* summary_;
};

} // namespace velmora

#pragma once

#include "app/records/staff_task.h"
#include "app/records/support_case.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>

class QVBoxLayout;

namespace velmora {

class HeroSummary;
class VelmoraStore;

// What waits for one staff member: their own open support cases with the shared
// staff-chat requests nobody has claimed (newest activity first), and their open tasks.
QList<SupportCase> staffUpdateCases(const QList<SupportCase>& cases, const QString& staffEmail);
QList<StaffTaskEntry> staffOpenTasks(const QList<StaffTaskEntry>& tasks);

// The staff member's notification page, pushed by the bell of the staff shell. A case
// row opens the private chat with its student as this member.
class StaffUpdatesPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    explicit StaffUpdatesPage(QString staffEmail, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    // The rows currently shown, each with the "caseId" or "taskId" property.
    QList<QWidget*> caseRows() const { return caseRows_; }
    QList<QWidget*> taskRows() const { return taskRows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openChat(const QString& studentEmail);

    QString email_;
    HeroSummary* hero_;
    QVBoxLayout* caseColumn_;
    QVBoxLayout* taskColumn_;
    QList<QWidget*> caseRows_;
    QList<QWidget*> taskRows_;
};

} // namespace velmora

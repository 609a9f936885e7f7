#pragma once

#include "app/records/application_case.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class InfoChip;
class VelmoraStore;
struct StudentRecord;

// One student's case card on the staff students tab: name row, contact line, chips,
// counts, the casework buttons, the optional sections and the status line. It stands
// for a student address, not a row position: refresh() lays the current record over
// the widgets built once, and the buttons only report the address they belong to.
class StudentCaseCard : public QFrame {
    Q_OBJECT

public:
    StudentCaseCard(VelmoraStore& store, QString email, bool isMainAdmin, QWidget* parent = nullptr);

    const QString& email() const { return email_; }
    void refresh(const StudentRecord& student);
    // Makes the card stand for another student (a card the list no longer needs is
    // kept for the next one instead of being built anew); refresh() then fills it.
    void rebind(const QString& email);

    QPushButton* button(const QString& objectName) const;
    // The "Edit case" and "Delete case" buttons of one application case.
    QPushButton* caseButton(const QString& caseId, const QString& objectName) const;
    QStringList sectionTitles() const;

signals:
    void deleteStudentPressed(const QString& email);
    void deleteCasePressed(const QString& email, const QString& caseId);
    void editCasePressed(const QString& email);
    // One of the casework buttons, by its object name ("openChat", "assignTask", ...).
    void actionPressed(const QString& action, const QString& email);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Section {
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
        QStringList shownKeys;
    };
    Section makeSection(const QString& title);
    void clearSection(Section& section);
    void fillSection(Section& section, const QStringList& keys, const std::function<QList<QWidget*>()>& rows);
    void refreshCases(const StudentRecord& student);
    void refreshDocuments(const StudentRecord& student);

    VelmoraStore& store_;
    QString email_;
    bool isMainAdmin_;
    QLabel* name_;
    QPushButton* delete_;
    QPushButton* update_;
    QLabel* contact_;
    InfoChip* stageChip_;
    InfoChip* counselorChip_;
    InfoChip* completionChip_;
    QLabel* counts_;
    QList<QPushButton*> actions_;
    Section saved_;
    Section requested_;
    Section cases_;
    Section uploads_;
    Section shared_;
    Section notes_;
    Section contacts_;
    QLabel* statusLine_;
    QList<StudentApplicationCase> shownCases_;
};

} // namespace velmora

#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class InfoChip;
class StudentCaseCard;
struct StudentRecord;

// The students tab of the staff workspace: the hero with the counts over all students,
// the search, the chip with the number of matches and the case cards of the matching
// students in name order (plain code-unit order).
//
// Only a window of the matches has cards (24 at first, 24 more per "Load more
// students"); a new query starts the window again. Cards are kept per student address
// and refreshed in place, so a rebuild that moves a student moves its card. Every
// card action looks its student up by address when it runs: a student that is gone by
// then gives "This student record is no longer available." and nothing else.
class StaffStudentsTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kPageSize = 24;

    StaffStudentsTab(VelmoraStore& store, bool isMainAdmin, QWidget* parent = nullptr);

    void refresh() override;

    QLineEdit* searchField() const { return search_; }
    InfoChip* matchChip() const { return chip_; }
    HeroSummary* hero() const { return hero_; }
    QLabel* emptyText() const { return empty_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    // The cards on show, in display order.
    QList<StudentCaseCard*> cards() const;
    StudentCaseCard* cardFor(const QString& email) const;

    // Whether a student matches a query already trimmed and lower-cased: the name,
    // e-mail, country, intake, study interest, counsellor and stage joined by single
    // spaces, lower-cased, hold it.
    static bool matches(const StudentRecord& student, const QString& query);
    static QString searchText(const StudentRecord& student);

protected:
    void showEvent(QShowEvent* event) override;
    // Lays the current query over the students as last read from the store.
    virtual void render();

private:
    void onQueryChanged(const QString& text);
    void indexStudents();
    StudentCaseCard* newCard(const QString& email);
    void onAction(const QString& action, const QString& email);
    // The record of the address now, or null after the notice that it is gone.
    const StudentRecord* studentNow(const QString& email);
    QCoro::Task<> deleteStudent(QString email);
    QCoro::Task<> deleteCase(QString email, QString caseId);
    QCoro::Task<> assignTask(QString email);

    VelmoraStore& store_;
    bool isMainAdmin_;
    HeroSummary* hero_;
    QLineEdit* search_;
    InfoChip* chip_;
    QLabel* empty_;
    QVBoxLayout* cardColumn_;
    QPushButton* loadMore_;
    QString query_;
    int window_ = kPageSize;
    // The students in name order with their search texts, read again on every store
    // notification; typing only searches them.
    std::vector<std::pair<std::shared_ptr<StudentRecord>, QString>> index_;
    bool indexed_ = false;
    std::map<QString, StudentCaseCard*> cards_;
    // Cards the window no longer shows, kept hidden by the address they last stood for:
    // that student gets the card back as it was, any other the first one free.
    std::multimap<QString, StudentCaseCard*> spare_;
    QList<StudentCaseCard*> order_;
};

} // namespace velmora

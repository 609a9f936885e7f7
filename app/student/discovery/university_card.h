#pragma once

#include "app/records/course.h"
#include "app/records/university.h"

#include <QFrame>
#include <QList>
#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace velmora {

class ExternalResourceButton;
class InfoChip;
class Paragraph;
class StatusBanner;

// What a card shows of one explorer result.
struct UniversityCardContent {
    University university;
    QList<Course> visibleCourses;
    QString query;
    int matchedCourseCount = 0;
    bool showMatchedCourses = false;
    bool isDirectCourseMatch = false;
};

// One search result of the explorer: the university, its note and support chips, the
// matched or similar course, the student's own choice there, and the ways on to the
// detail page and the official website. Its shortlist state and chosen course come from
// the store each time the card refreshes.
class UniversityCard : public QFrame {
    Q_OBJECT

public:
    UniversityCard(QString email, UniversityCardContent content, QWidget* parent = nullptr);

    const UniversityCardContent& content() const { return content_; }
    // New result values for the same card (the screen keeps cards across refreshes).
    void setContent(UniversityCardContent content);
    // Copies the store's shortlist, lock, chosen course and loading flag in. Never
    // inserts or notifies.
    void refresh();

    // The course query "View Details" opens the detail page with.
    QString detailCourseQuery() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyContent();

    QString email_;
    UniversityCardContent content_;
    QLabel* destination_;
    Paragraph* name_;
    Paragraph* place_;
    InfoChip* shortlistChip_;
    Paragraph* note_;
    QFrame* courseBox_;
    QLabel* courseBoxTitle_;
    Paragraph* courseBoxCourse_;
    QLabel* courseBoxMore_;
    QFrame* choiceBox_;
    Paragraph* choice_;
    StatusBanner* loadingBanner_;
    QBoxLayout* actions_;
    QPushButton* viewDetails_;
    ExternalResourceButton* officialWebsite_;
};

} // namespace velmora

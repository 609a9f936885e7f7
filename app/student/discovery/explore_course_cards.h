#pragma once

#include "app/records/application_case.h"
#include "app/records/course.h"
#include "app/records/university.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class InfoChip;
class Paragraph;

// The explorer's two course cards. Both are tappable as a whole; the tap runs the open
// action the explorer gives.

// One course the student chose: locked once sent to staff, otherwise with a chip that
// marks it for "Proceed with Selected".
class ExploreSelectedCourseCard : public QFrame {
    Q_OBJECT

public:
    ExploreSelectedCourseCard(std::function<void()> open, QWidget* parent = nullptr);

    // No toggle when locked.
    void setState(
        const University& university, const Course& course, bool locked, bool included, std::function<void()> toggle);

    QPushButton* toggleButton() const { return toggle_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> open_;
    std::function<void()> toggleAction_;
    Paragraph* course_;
    InfoChip* sentChip_;
    Paragraph* university_;
    Paragraph* facts_;
    QLabel* sentLabel_;
    QPushButton* toggle_;
};

// One course staff recommended ("Staff pick"), with their note and name.
class ExploreStaffRecommendationCard : public QFrame {
    Q_OBJECT

public:
    ExploreStaffRecommendationCard(std::function<void()> open, QWidget* parent = nullptr);

    void setState(const University& university, const Course& course, const StaffCourseRecommendation& recommendation);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> open_;
    Paragraph* course_;
    Paragraph* university_;
    Paragraph* facts_;
    Paragraph* note_;
    QLabel* recommendedBy_;
};

} // namespace velmora

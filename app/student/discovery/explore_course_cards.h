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
class PressableSurface;
class Paragraph;

// The explorer's two course cards. Both are tappable as a whole, and pressable from the
// keyboard as buttons named by their course; the press runs the open action the
// explorer gives.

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

private:
    PressableSurface* surface_;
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

private:
    PressableSurface* surface_;
    Paragraph* course_;
    Paragraph* university_;
    Paragraph* facts_;
    Paragraph* note_;
    QLabel* recommendedBy_;
};

} // namespace velmora

#pragma once

#include "app/records/testimonial_entry.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QWidget>

#include <map>

class QLabel;

namespace velmora {

class HeroSummary;
class SectionCard;

// One published story as the wall presents it: the "Featured story" badge for a
// featured one, the outcome, the story, and two bullets naming the student with the
// country and intake, and the university with the course.
class SuccessStoryCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    explicit SuccessStoryCard(const TestimonialEntry& story, QWidget* parent = nullptr);

    const TestimonialEntry& story() const { return story_; }
    bool showsBadge() const { return badge_ != nullptr; }
    QString outcome() const;
    QStringList bullets() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TestimonialEntry story_;
    QLabel* badge_ = nullptr;
    QLabel* outcome_;
    QList<QWidget*> bullets_;
};

// The success wall: the published stories, featured first and then newest, the way
// students are meant to see them, so that staff can preview the wall while they curate
// stories. With none published it shows "Coming soon".
class SuccessStoriesPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    explicit SuccessStoriesPage(QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    SectionCard* comingSoon() const { return comingSoon_; }
    // The cards on show, in display order.
    QList<SuccessStoryCard*> cards() const { return order_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    HeroSummary* hero_;
    SectionCard* comingSoon_;
    QWidget* wall_;
    QList<SuccessStoryCard*> order_;
};

} // namespace velmora

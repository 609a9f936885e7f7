/*
 * Builds the students' success wall and its story cards. The page reads the published testimonials
 * from the store found through VelmoraScope, updates the hero counters only when a value differs,
 * switches between "Coming soon" and the wall, and rebuilds the wall while reusing each card whose
 * story still reads the same. showEvent subscribes the page to its scope once it can find one and
 * refreshes at that point; later refreshes come through StoreView. Each card paints its own
 * rounded background and sizes itself from kWidth.
 */
#include "app/staff/operations/success_stories_page.h"

#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/store/velmora_store.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Fill of each card's rounded background.
constexpr QRgb kCardBackground = 0xFFF8F6F1;
constexpr QRgb kFeaturedTint = 0xFFF6E9D5;

// Only the id and the fields a card shows are compared; an entry that differs elsewhere keeps its
// old card and that card's old copy of the story.
bool sameStory(const TestimonialEntry& a, const TestimonialEntry& b)
{
    return a.id == b.id && a.outcomeTitle == b.outcomeTitle && a.story == b.story && a.studentLabel == b.studentLabel
        && a.country == b.country && a.intake == b.intake && a.universityName == b.universityName
        && a.courseName == b.courseName && a.featured == b.featured;
}

} // namespace

// ---- Story card ---------------------------------------------------------------------------

SuccessStoryCard::SuccessStoryCard(const TestimonialEntry& story, QWidget* parent)
    : QWidget(parent)
    , story_(story)
    , outcome_(theme::label(story.outcomeTitle, theme::TextRole::TitleLarge))
{
    setObjectName(QStringLiteral("successStoryCard"));
    // Cards never grow past kWidth; minimumSizeHint lets them shrink below it.
    setMaximumWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(8);
    if (story.featured) {
        badge_ = new QLabel(QStringLiteral("Featured story"));
        badge_->setObjectName(QStringLiteral("featuredBadge"));
        badge_->setStyleSheet(QStringLiteral("QLabel { background: #F6E9D5; color: #16302B; border-radius: 10px; "
                                             "padding: 4px 12px; font-weight: 700; }"));
        column->addWidget(badge_, 0, Qt::AlignLeft);
        // The gap after the badge totals 12 px: the column's own 8 px spacing plus 4 extra.
        column->addSpacing(12 - column->spacing());
    }
    outcome_->setObjectName(QStringLiteral("storyOutcome"));
    theme::styleLabel(outcome_, theme::TextRole::TitleLarge, {}, QFont::Bold);
    column->addWidget(outcome_);
    QLabel* text = theme::label(story.story, theme::TextRole::BodyMedium);
    text->setObjectName(QStringLiteral("storyText"));
    column->addWidget(text);
    column->addSpacing(4);
    // The separators stand even when the country or intake is empty.
    bullets_ = detailBullets(
        { story.studentLabel + QStringLiteral(" · ") + story.country + QStringLiteral(" · ") + story.intake,
            story.universityName + QStringLiteral(" · ") + story.courseName });
    for (QWidget* bullet : bullets_)
        column->addWidget(bullet);
}

QString SuccessStoryCard::outcome() const
{
    return outcome_->text();
}

QStringList SuccessStoryCard::bullets() const
{
    QStringList texts;
    for (QWidget* bullet : bullets_)
        texts.append(static_cast<DetailBullet*>(bullet)->text());
    return texts;
}

QSize SuccessStoryCard::sizeHint() const
{
    // The preferred height is whatever the contents need at the full 340 px width.
    return { kWidth, heightForWidth(kWidth) };
}

QSize SuccessStoryCard::minimumSizeHint() const
{
    // A window narrower than the card narrows it; the text wraps.
    return { 0, 0 };
}

void SuccessStoryCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(theme::color(kCardBackground));
    // The half-pixel inset keeps the 1 px antialiased border inside the widget's rect instead of
    // clipping half of it.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
}

// ---- The page ------------------------------------------------------------------------------

SuccessStoriesPage::SuccessStoriesPage(QWidget* parent)
    : ScreenPage(QStringLiteral("Velmora Success Wall"), parent)
    , hero_(new HeroSummary(QStringLiteral("Real student outcomes"),
          QStringLiteral("A separate space to show placements, offer progress, and real Velmora journeys in our own "
                         "words."),
          {}))
    , comingSoon_(sectionCard(QStringLiteral("Coming soon"),
          { theme::label(QStringLiteral("Your published success stories will appear here once the team adds them "
                                        "from the staff workspace."),
              theme::TextRole::BodyMedium) }))
    , wall_(new QWidget)
{
    setObjectName(QStringLiteral("successStoriesPage"));
    comingSoon_->setObjectName(QStringLiteral("comingSoon"));
    wall_->setObjectName(QStringLiteral("successWall"));
    auto* flow = new FlowLayout(16, 16, wall_);
    flow->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = scrollColumn();
    column->setSpacing(20);
    column->addWidget(hero_);
    column->addWidget(comingSoon_);
    column->addWidget(wall_);
    // Without a stretch the column is laid out at its size hint, which a wrapping wall
    // and hero underestimate in a narrow window.
    column->addStretch(1);
    // Without a scope the story list is empty here, so "Coming soon" shows until showEvent finds
    // the store.
    refresh();
}

void SuccessStoriesPage::showEvent(QShowEvent* event)
{
    ScreenPage::showEvent(event);
    // Subscribing and refreshing happen only when the page is not yet subscribed, so repeated
    // shows neither subscribe twice nor refresh again.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

void SuccessStoriesPage::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    const QList<TestimonialEntry> published
        = scope ? scope->store().publishedTestimonials() : QList<TestimonialEntry>();

    // Only the "Published" value changes with the data; the other two stats are fixed.
    const QList<SummaryStat> stats { { QStringLiteral("Published"), QString::number(published.size()) },
        { QStringLiteral("Review"), QStringLiteral("Staff") },
        { QStringLiteral("Consent"), QStringLiteral("Required") } };
    // Only the count and the values are compared, not the labels; for example a count going from 3
    // to 4 rebuilds the hero, while an unchanged count leaves it alone.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    comingSoon_->setVisible(published.isEmpty());
    wall_->setVisible(!published.isEmpty());

    // A card stays while its story reads the same; the order follows the store.
    std::map<QString, SuccessStoryCard*> kept;
    for (SuccessStoryCard* card : order_)
        kept.emplace(card->story().id, card);
    QList<SuccessStoryCard*> order;
    order.reserve(published.size());
    for (const TestimonialEntry& story : published) {
        SuccessStoryCard* card = nullptr;
        // A card is reused only when its id matches and sameStory holds; otherwise a new card is
        // built and the old one stays in `kept` to be deleted below.
        if (auto found = kept.find(story.id); found != kept.end() && sameStory(found->second->story(), story)) {
            card = found->second;
            kept.erase(found);
        } else {
            card = new SuccessStoryCard(story);
        }
        order.append(card);
    }
    // Every card not reused is deleted; deleting a widget also takes it out of the wall's layout.
    for (auto& [id, card] : kept)
        delete card;
    // The layout changes only when the card sequence differs; taking each card out and adding it
    // back puts them in store order, and show() makes newly added cards visible on an already
    // shown wall.
    if (order != order_) {
        QLayout* flow = wall_->layout();
        for (SuccessStoryCard* card : order)
            flow->removeWidget(card);
        for (SuccessStoryCard* card : order) {
            flow->addWidget(card);
            card->show();
        }
        order_ = order;
    }
}

} // namespace velmora

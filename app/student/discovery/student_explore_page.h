#pragma once

#include "app/records/ordered.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/discovery/catalogue_search.h"
#include "app/student/discovery/explore_results.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace velmora {

class ColumnGrid;
class ExploreSelectedCourseCard;
class ExploreStaffRecommendationCard;
class HeroSummary;
class InfoChip;
class PullToRefresh;
class SectionCard;
class StatusBanner;
class UniversityCard;

// The student's "Explore" tab: browse the published catalogue by country group,
// destination, city/area and study level, search it with one query, review the chosen
// and staff-recommended courses, and send newly chosen courses to staff.
class StudentExplorePage : public QWidget, public StoreView {
    Q_OBJECT

public:
    // Area and nearby windows: how many results are built as cards, and what each
    // "Load more" adds.
    static constexpr int kAreaWindow = 12;
    static constexpr int kNearbyWindow = 8;
    static constexpr int kSearchPauseMs = 220;
    // What the page shows is built over the turns after a refresh, a slice a turn: first
    // the result cards not made yet, this many a turn (a card with its styling and first
    // layout costs what a turn can still spend beside a paint of the whole page), then
    // the search texts of the catalogue, for this long a turn.
    static constexpr int kCardsPerTurn = 1;
    static constexpr qint64 kIndexSliceNs = 2'000'000;

    explicit StudentExplorePage(QString email, QWidget* parent = nullptr);

    void refresh() override;

    const QString& email() const { return email_; }
    const ExploreFilters& filters() const { return filters_; }
    const records::OrderedSet<QString>& markedUniversityIds() const { return marked_; }
    // The search texts of the catalogue on show are all built (they are built over later
    // turns after each catalogue change; a search meanwhile builds what it reads).
    bool searchIndexComplete() const { return index_.isComplete(); }
    // Every result card the page shows is made. New cards are made over the turns after
    // a refresh, each in its place in the results, with room kept for those still to come.
    bool resultCardsBuilt() const { return cardsBuilt_; }
    // Replaces kCardsPerTurn.
    void setCardsPerTurn(int cards) { cardsPerTurn_ = cards; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The results cache: recomputed only when the catalogue revision, its load time, a
    // filter or the query changes.
    struct ResultsKey {
        quint64 revision = 0;
        qint64 loadedAtMs = 0;
        ExploreFilters filters;
        bool operator==(const ResultsKey&) const = default;
    };

    const ExploreResults& results(const VelmoraStore& store);
    void buildFilters(QWidget* parent);
    void setFilter(void (*apply)(ExploreFilters&, const QString&), const QString& value);
    void resetWindows();
    void settleQuery();

    // Shows the selected course entries; returns how many there are.
    int refreshSelected(const VelmoraStore& store);
    void refreshStaffPicks(const VelmoraStore& store);
    void refreshCatalogueState(const VelmoraStore& store);
    void refreshFilters(const ExploreResults& results);
    void refreshResults(const VelmoraStore& store, const ExploreResults& results);
    // Shows both grids' results as far as their cards are made; true when all are.
    bool showResultCards(int& newCards);
    // Shows `shown` in `grid` in this order, with the cards the grid or the spare pool
    // holds and up to `newCards` new ones (counted down); returns whether every result
    // has its card. The results without one keep their room after those shown.
    bool showCards(ColumnGrid* grid, std::map<QString, UniversityCard*>& cards,
        const QList<ExploreUniversityResult>& shown, int& newCards);
    // Makes the next slice of the result cards, or else of the search texts.
    void buildSome();

    // Marked or requested, shortlisted with a resolvable choice.
    QStringList includedUniversityIds(const VelmoraStore& store) const;
    QCoro::Task<> proceedWithSelected();
    // The first card, in the order shown, of a course whose university is among `ids`;
    // the card takes the focus as a button.
    QWidget* firstSelectedCard(const records::OrderedSet<QString>& ids) const;
    QCoro::Task<> retryCatalogue();

    QString email_;
    ExploreFilters filters_;
    int areaWindow_ = kAreaWindow;
    int nearbyWindow_ = kNearbyWindow;
    records::OrderedSet<QString> marked_;
    bool retrying_ = false;
    bool catalogueRequested_ = false;

    std::optional<ResultsKey> cachedKey_;
    ExploreResults cachedResults_;
    std::optional<quint64> indexRevision_;
    CatalogueSearchIndex index_;
    int cardsPerTurn_ = kCardsPerTurn;
    // The results each grid shows now, its window applied.
    QList<ExploreUniversityResult> areaShown_;
    QList<ExploreUniversityResult> nearbyShown_;
    bool cardsBuilt_ = true;

    QTimer* searchTimer_;
    // Builds the next slice on the next turn. A timer, not a queued call: a call queued
    // while queued calls are delivered runs in the same turn.
    QTimer* building_;
    QScrollArea* scroll_;
    PullToRefresh* pull_;
    HeroSummary* hero_;

    SectionCard* selectedSection_;
    InfoChip* selectedChip_;
    QLabel* selectedEmpty_;
    ColumnGrid* selectedGrid_;
    std::map<QString, ExploreSelectedCourseCard*> selectedCards_;
    QLabel* requestsSent_;
    QLabel* proceedHint_;
    QPushButton* proceed_;

    SectionCard* staffSection_;
    InfoChip* staffChip_;
    ColumnGrid* staffGrid_;
    std::map<QString, ExploreStaffRecommendationCard*> staffCards_;

    SectionCard* errorCard_;
    QLabel* errorText_;
    QLabel* lastSync_;
    QPushButton* retry_;
    StatusBanner* loadingBanner_;
    StatusBanner* notLiveBanner_;

    QComboBox* country_;
    QLineEdit* search_;
    QComboBox* destination_;
    QComboBox* area_;
    QComboBox* level_;

    QWidget* loadingCard_;
    QWidget* resultsBlock_;
    StatusBanner* areaBanner_;
    QWidget* noLiveItems_;
    QLabel* noLiveItemsText_;
    QLabel* areaHeading_;
    ColumnGrid* areaGrid_;
    std::map<QString, UniversityCard*> areaCards_;
    QPushButton* loadMoreArea_;
    QLabel* nearbyHeading_;
    ColumnGrid* nearbyGrid_;
    std::map<QString, UniversityCard*> nearbyCards_;
    // Cards no result shows now, kept hidden for the next results: a new card costs far
    // more than new content in an old one.
    std::vector<UniversityCard*> spareCards_;
    QPushButton* loadMoreNearby_;
    QWidget* noMatch_;
    QLabel* noMatchText_;
};

} // namespace velmora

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
    // How long one turn may spend building the search texts of the catalogue.
    static constexpr qint64 kIndexSliceNs = 4'000'000;

    explicit StudentExplorePage(QString email, QWidget* parent = nullptr);

    void refresh() override;

    const QString& email() const { return email_; }
    const ExploreFilters& filters() const { return filters_; }
    const records::OrderedSet<QString>& markedUniversityIds() const { return marked_; }
    // The search texts of the catalogue on show are all built (they are built over later
    // turns after each catalogue change; a search meanwhile builds what it reads).
    bool searchIndexComplete() const { return index_.isComplete(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
    void applyFieldWidths();

    // Shows the selected course entries; returns how many there are.
    int refreshSelected(const VelmoraStore& store);
    void refreshStaffPicks(const VelmoraStore& store);
    void refreshCatalogueState(const VelmoraStore& store);
    void refreshFilters(const ExploreResults& results);
    void refreshResults(const VelmoraStore& store, const ExploreResults& results);
    void showCards(ColumnGrid* grid, std::map<QString, UniversityCard*>& cards,
        const QList<ExploreUniversityResult>& results, int window);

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

    QTimer* searchTimer_;
    // Builds the next slice of the search texts on the next turn. A timer, not a queued
    // call: a call queued while queued calls are delivered runs in the same turn.
    QTimer* indexing_;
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

#pragma once

#include "app/records/accommodation_listing.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/discovery/accommodation_search.h"
#include "platform/database/document_database.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace velmora {

class AccommodationCard;
class AdaptiveWrapGrid;
class ColumnGrid;
class HeroSummary;
class HttpClient;
class InfoChip;
class SelectedAccommodationChoiceCard;
class StatusBanner;

// The student's "Stay" tab: searches the partner's live inventory (falling back to the
// backend's copies of it, then to the catalogue's own listings), filters what was
// loaded on the client, and sends the selected listings to staff in one step.
class AccommodationPage : public QWidget, public StoreView {
    Q_OBJECT

public:
    // Backend documents asked for per page.
    static constexpr int kBackendPageSize = 24;
    // Cards shown at first, and added per "Load more listings": the shown listings can
    // run to hundreds, and only a window of them has cards on show.
    static constexpr int kCardWindow = 24;

    explicit AccommodationPage(QString email, QWidget* parent = nullptr);
    ~AccommodationPage() override;

    void refresh() override;

    // Starts a load from the first page (with the filters as last applied) or of the
    // next page; an answer of an older load changes nothing.
    void reload();
    void loadMore();

    const QList<AccommodationListing>& listings() const { return listings_; }
    const AccommodationFilters& filters() const { return filters_; }
    // The listings the filters let through, in page order.
    QList<AccommodationListing> shownListings() const;
    bool isLoading() const { return loading_; }
    bool isLoadingMore() const { return loadingMore_; }
    bool hasMore() const { return hasMore_; }
    // How many of the shown listings have cards on show at most.
    int cardWindow() const { return cardWindow_; }
    const std::optional<QString>& error() const { return error_; }

    HeroSummary* hero() const { return hero_; }
    QLineEdit* locationField() const { return location_; }
    QLineEdit* minPriceField() const { return minPrice_; }
    QLineEdit* maxPriceField() const { return maxPrice_; }
    QComboBox* roomTypeMenu() const { return roomType_; }
    QComboBox* availabilityMenu() const { return availability_; }
    QPushButton* searchButton() const { return search_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* proceedButton() const { return proceed_; }
    QLabel* shownPill() const { return shownPill_; }
    QLabel* sourcePill() const { return sourcePill_; }
    QLabel* statusPill() const { return statusPill_; }
    InfoChip* selectedChip() const { return selectedChip_; }
    QLabel* sentLine() const { return sentLine_; }
    QLabel* proceedText() const { return proceedText_; }
    QLabel* emptyResultsText() const { return emptyResults_; }
    StatusBanner* errorBanner() const { return errorBanner_; }
    QList<AccommodationCard*> resultCards() const;
    QList<SelectedAccommodationChoiceCard*> choiceCards() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool staffView(const VelmoraStore& store) const;
    HttpClient* http() const;
    void applySearchFields();
    void clearFilters();
    // "Load more listings": first the shown listings beyond the window, then the next page.
    void showMoreOrLoad();
    void setListings(QList<AccommodationListing> listings);
    void appendNew(const QList<AccommodationListing>& page, int* added = nullptr);

    QCoro::Task<> load(bool reset);
    // True when the backend answered (the load is then over).
    QCoro::Task<bool> loadFromBackend(bool reset, bool staff, quint64 generation, QList<AccommodationListing> seeds);
    bool current(quint64 generation) const;

    QCoro::Task<> proceed();
    QCoro::Task<> removeChoice(AccommodationListing listing, QPushButton* button);

    void refreshSelected(VelmoraStore& store);
    void refreshFilterMenus();
    void refreshResults(VelmoraStore& store);

    QString email_;
    QList<AccommodationListing> listings_;
    AccommodationSearchIndex index_;
    AccommodationFilters filters_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool hasMore_ = true;
    int cardWindow_ = kCardWindow;
    int shownCount_ = 0;
    int partnerPage_ = 0;
    std::optional<DocumentSnapshot> backendCursor_;
    std::optional<QString> error_;
    quint64 generation_ = 0;
    bool firstLoadScheduled_ = false;
    bool proceeding_ = false;
    std::optional<bool> statusStyled_; // the issue state the status pill is styled for

    QScrollArea* scroll_;
    HeroSummary* hero_;
    QWidget* filterPanel_;
    QLineEdit* location_;
    QLineEdit* minPrice_;
    QLineEdit* maxPrice_;
    QComboBox* roomType_;
    QComboBox* availability_;
    QPushButton* search_;
    QPushButton* clear_;
    QLabel* shownPill_;
    QLabel* sourcePill_;
    QLabel* statusPill_;

    InfoChip* selectedChip_;
    QLabel* selectedEmpty_;
    ColumnGrid* selectedGrid_;
    std::map<QString, SelectedAccommodationChoiceCard*> choiceCards_;
    QString choiceKey_;
    QLabel* sentLine_;
    QLabel* proceedText_;
    QWidget* proceedRow_;
    QPushButton* proceed_;

    QWidget* loadingBox_;
    QWidget* errorBox_;
    StatusBanner* errorBanner_;
    QPushButton* retry_;
    QWidget* resultsBox_;
    AdaptiveWrapGrid* resultsGrid_;
    std::map<QString, AccommodationCard*> cards_;
    QLabel* emptyResults_;
    QPushButton* loadMore_;
};

} // namespace velmora

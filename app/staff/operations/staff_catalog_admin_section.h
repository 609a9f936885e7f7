#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <map>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpacerItem;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmora {

class InfoChip;
class ListingAdminTile;
class StatusBanner;
class UniversityAdminCard;

// The staff workspace's catalogue tab: search, filter, add, edit, publish and delete
// universities (with their courses) and, for the main administrator, accommodation
// listings. Only a window of the matches has cards (24, 24 more per "Load more"); the
// search applies 220 ms after the last keystroke. University cards are kept per id and
// refreshed in place, so an expanded card stays with its university. F5 reloads the
// live catalogue.
class StaffCatalogAdminSection : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kPageSize = 24;
    static constexpr int kSearchDelayMillis = 220;
    // How long one turn may spend building new university cards; laying them out and
    // painting them follow in the same turn.
    static constexpr int kBuildSliceMillis = 2;
    // The first slice after an input, a refresh or the opening puts its cards where the
    // list on show was and so repaints the whole list: it builds less.
    static constexpr int kFirstSliceMillis = 2;

    explicit StaffCatalogAdminSection(VelmoraStore& store, QWidget* parent = nullptr);

    void refresh() override;

    // "Universities" or "Accommodation".
    QString section() const { return section_; }
    QString statusFilter() const { return status_; }
    // The applied query, trimmed and lower-cased.
    QString appliedQuery() const { return query_; }
    int visibleCount() const { return window_; }
    // Cards of the window are still being built on later turns.
    bool building() const { return building_; }

    QLineEdit* searchField() const { return search_; }
    QComboBox* statusBox() const { return statusBox_; }
    QPushButton* universitiesSegment() const { return universitiesSegment_; }
    QPushButton* accommodationSegment() const { return accommodationSegment_; }
    QPushButton* addUniversityButton() const { return addUniversity_; }
    QPushButton* addAccommodationButton() const { return addAccommodation_; }
    InfoChip* lockChip() const { return lockChip_; }
    StatusBanner* loadingBanner() const { return loadingBanner_; }
    QWidget* errorCard() const { return errorCard_; }
    QLabel* errorText() const { return errorText_; }
    QLabel* lastSyncText() const { return lastSync_; }
    QPushButton* retryButton() const { return retry_; }
    QWidget* loadingCard() const { return loadingCard_; }
    QWidget* listArea() const { return list_; }
    QLabel* emptyText() const { return emptyText_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    // The cards or tiles on show, in display order.
    QList<UniversityAdminCard*> universityCards() const { return shownCards_; }
    QList<ListingAdminTile*> listingTiles() const { return shownTiles_; }
    UniversityAdminCard* cardFor(const QString& universityId) const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Lays the view state over the catalogue as the store holds it.
    virtual void render();

private:
    bool isMainAdmin() const;
    // What the list says when nothing of the current section is on show.
    QString emptyListMessage() const;
    void applySearch();
    void resetWindow();
    void renderUniversities(int& matching);
    // Moves the focus off a card about to go to the nearest card still `shown`.
    void handFocusOn(const UniversityAdminCard* leaving, const QList<UniversityAdminCard*>& shown);
    void renderListings(int& matching);
    // Keeps room below the cards on show for `count` cards more.
    void keepRoomFor(int count);
    // Puts the cards or tiles on show in the keys' order as they stand in the list, with
    // "Load more" after them.
    void orderForKeys(const QList<QWidget*>& order);
    QCoro::Task<> retry();
    QCoro::Task<> reloadOnRequest();

    VelmoraStore& store_;
    QString section_;
    QString status_;
    QString query_;
    int window_ = kPageSize;
    // The first card the last "Load more" asked for.
    int firstNewCard_ = 0;
    bool askedForCatalogue_ = false;
    QLineEdit* search_;
    QTimer* searchDelay_;
    QComboBox* statusBox_;
    QPushButton* universitiesSegment_;
    QPushButton* accommodationSegment_;
    QPushButton* addUniversity_;
    QPushButton* addAccommodation_;
    InfoChip* lockChip_;
    StatusBanner* loadingBanner_;
    QWidget* errorCard_;
    QLabel* errorText_;
    QLabel* lastSync_;
    QPushButton* retry_;
    QWidget* loadingCard_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    // Holds the room of the window's cards still to be built, so that the list, and the
    // card around it, keep their height while the cards come: the card's gradient runs
    // over its whole height, and a card that grew would repaint all of it on every turn.
    // A spacer rather than a widget: a widget moved or resized repaints where it was and
    // where it is, though it paints nothing.
    QSpacerItem* pendingRoom_;
    QWidget* emptyCard_;
    QLabel* emptyText_;
    QPushButton* loadMore_;
    // The control the keys reach just before the first card: the section's last before its list.
    QWidget* beforeCards_ = nullptr;
    std::map<QString, UniversityAdminCard*> cards_;
    QList<UniversityAdminCard*> shownCards_;
    // Listing tiles by id, with what they were built from.
    std::map<QString, std::pair<QString, ListingAdminTile*>> tiles_;
    QList<ListingAdminTile*> shownTiles_;
    bool retrying_ = false;
    bool building_ = false;
    // The render under way is the continuation's, which may build new cards.
    bool buildSlice_ = false;
    // No slice has run since the last render that was not one.
    bool firstSlice_ = true;
    // The continuation was started by the opening, an input or a refresh, not by a slice.
    bool continueAfterPaint_ = false;
    // Where the opening stands: the first cards are built on the turn after the section's
    // first paint, or after kOpeningTurns turns without one.
    enum class Opening { awaitingPaint, painted, done };
    static constexpr int kOpeningTurns = 4;
    Opening opening_ = Opening::awaitingPaint;
    int openingTurns_ = 0;
    // Builds the rest of the window on the next turn of the event loop. A timer, not a
    // queued call: a call queued while queued calls are delivered runs in the same
    // turn, and the slices would add up to one long block.
    QTimer* continuation_;
};

} // namespace velmora

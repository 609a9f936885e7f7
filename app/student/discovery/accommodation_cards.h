#pragma once

#include "app/records/accommodation_listing.h"
#include "app/shell/kit/icons.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QFrame>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace velmora {

class AccommodationResolvedImage;
class Paragraph;
class HttpClient;

// The room-type line of a card: the room type split at "·", "," and "/", then the
// type, each trimmed; repeats (ignoring case) and empty pieces dropped.
QString accommodationRoomTypeLine(const AccommodationListing& listing);
// The card's address line: the address, else the walking distance, else a pointer to
// the details.
QString accommodationAddressLine(const AccommodationListing& listing);
// The line under a choice card's title: the city and the price, each when known.
QString accommodationChoicePlaceLine(const AccommodationListing& listing);

// A labelled line across the card: an icon and up to two lines of text.
class AccommodationMetaRow : public QFrame {
    Q_OBJECT

public:
    AccommodationMetaRow(Icon icon, const QString& text, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);

private:
    Paragraph* text_;
};

// One search result: photo, title, price, summary, address and the student's
// selection button. Kept per listing id by the search page and refreshed in place.
class AccommodationCard : public QFrame, public StoreView {
    Q_OBJECT

public:
    // Both buttons side by side from this action width on.
    static constexpr int kSideBySideWidth = 430;

    AccommodationCard(
        VelmoraStore& store, HttpClient* http, AccommodationListing listing, QString email, QWidget* parent = nullptr);

    void setListing(const AccommodationListing& listing);
    void refresh() override;

    const AccommodationListing& listing() const { return listing_; }
    QPushButton* selectionButton() const { return select_; }
    QPushButton* detailsButton() const { return details_; }
    AccommodationResolvedImage* photo() const { return photo_; }
    bool actionsSideBySide() const;

    // Pushes the detail page of the listing.
    void openDetails();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> toggleSelection();
    void fill();

    VelmoraStore& store_;
    HttpClient* http_;
    AccommodationListing listing_;
    QString email_;
    bool selecting_ = false;
    // The selection state the button last showed (sent, selected, neither), or -1.
    int shownState_ = -1;
    AccommodationResolvedImage* photo_;
    Paragraph* title_;
    Paragraph* place_;
    QFrame* pricePill_;
    Paragraph* price_;
    Paragraph* summary_;
    Paragraph* address_;
    AccommodationMetaRow* roomRow_;
    AccommodationMetaRow* availabilityRow_;
    QWidget* actions_;
    QBoxLayout* actionsLayout_;
    QPushButton* details_;
    QPushButton* select_;
};

// A compact card of the "Selected accommodations" section.
class SelectedAccommodationChoiceCard : public QFrame {
    Q_OBJECT

public:
    SelectedAccommodationChoiceCard(const AccommodationListing& listing, bool sent, std::function<void()> open,
        std::function<void()> remove = {}, QWidget* parent = nullptr);

    QString chipText() const;
    QPushButton* removeButton() const { return remove_; }
    QPushButton* detailsButton() const { return details_; }

private:
    QLabel* chip_;
    QPushButton* details_;
    QPushButton* remove_ = nullptr;
};

} // namespace velmora

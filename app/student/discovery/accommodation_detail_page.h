#pragma once

#include "app/records/accommodation_listing.h"
#include "app/records/support_case.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace velmora {

class HttpClient;
class HeroSummary;

// Whether one of the student's cases asks for help with this listing: an open
// "Accommodation" case whose summary ends in "Listing ID: <id>." (staff finish such
// cases as "Resolved", which frees the listing again).
bool accommodationSupportRequested(const QList<SupportCase>& cases, const QString& listingId);

// Everything known about one listing, with the student's selection and support buttons.
// Its states come from the store on every refresh.
class AccommodationDetailPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    // http fetches the photo and may be null.
    AccommodationDetailPage(
        VelmoraStore& store, HttpClient* http, AccommodationListing listing, QString email, QWidget* parent = nullptr);

    void refresh() override;

    QPushButton* selectionButton() const { return select_; }
    QPushButton* supportButton() const { return support_; }
    HeroSummary* hero() const { return hero_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> toggleSelection();
    QCoro::Task<> requestSupport();

    VelmoraStore& store_;
    AccommodationListing listing_;
    QString email_;
    HeroSummary* hero_;
    QPushButton* select_ = nullptr;
    QPushButton* support_ = nullptr;
    bool selecting_ = false;
    bool requesting_ = false;
};

} // namespace velmora

#pragma once

#include "app/records/accommodation_listing.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace velmora {

class HttpClient;
class VelmoraStore;

// The photo address of a listing, completed against the partner's image host.
struct AccommodationImageSource {
    QString url;
    bool hasImage() const { return !url.trimmed().isEmpty(); }
};

// Completes the listing's image address (for every listing, whatever its source);
// the empty source when nothing is left.
AccommodationImageSource resolveAccommodationImageSource(const AccommodationListing& listing);

// Whether a photo address may be requested: only absolute http and https addresses.
// Addresses come from outside, so file:, data: and relative paths get the placeholder.
bool isRequestablePhotoAddress(const QString& url);

// The substitute picture: a soft diagonal gradient, an apartment icon and the title.
class AccommodationImagePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit AccommodationImagePlaceholder(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    // The line under the icon: the title, or "Accommodation photo" without one.
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

// The listing photo, filling its box (cropped to cover). The photo is fetched through
// the HTTP client and decoded to the decode width; the placeholder stands in while it
// loads and after a failed load. An answer for an address no longer shown is dropped.
class AccommodationResolvedImage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardDecodeWidth = 960;
    static constexpr int kDetailDecodeWidth = 1600;

    // http may be null (no photo is then fetched); the store runs the fetches.
    AccommodationResolvedImage(VelmoraStore& store, HttpClient* http, const AccommodationListing& listing,
        int decodeWidth, QWidget* parent = nullptr);

    // A listing with another image address starts a new photo; the same address keeps it.
    void setListing(const AccommodationListing& listing);

    const AccommodationImageSource& source() const { return source_; }
    bool showsPhoto() const { return !photo_.isNull(); }
    const QImage& photo() const { return photo_; }
    AccommodationImagePlaceholder* placeholder() const { return placeholder_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startLoad();
    QCoro::Task<> load(QString address, quint64 generation);

    VelmoraStore& store_;
    HttpClient* http_;
    int decodeWidth_;
    QString imageUrl_;
    AccommodationImageSource source_;
    QImage photo_;
    quint64 generation_ = 0;
    AccommodationImagePlaceholder* placeholder_;
};

} // namespace velmora

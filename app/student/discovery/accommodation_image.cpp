/*
 * Shows a listing photo that fills its box, with a placeholder child widget covering the box until
 * a photo is ready. The listing's image address is passed through normalizeAmberAssetUrl, checked
 * to be an absolute http or https address, then fetched by a coroutine that the store runs. The
 * result is decoded to a set width. Every new address bumps a generation counter, so an answer
 * that arrives for an earlier address is dropped. Painting crops the photo to cover the widget.
 */
#include "app/student/discovery/accommodation_image.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/amber_inventory.h"
#include "platform/os/http_client.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace velmora {

AccommodationImageSource resolveAccommodationImageSource(const AccommodationListing& listing)
{
    // When nothing usable is left, the url is empty or blank, so hasImage() is false and no fetch
    // starts.
    return { normalizeAmberAssetUrl(listing.imageUrl) };
}

bool isRequestablePhotoAddress(const QString& url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == u"http" || scheme == u"https") && !address.host().isEmpty();
}

AccommodationImagePlaceholder::AccommodationImagePlaceholder(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setTitle(title);
}

void AccommodationImagePlaceholder::setTitle(const QString& title)
{
    // Only a blank or all-space title falls back to the fixed label; any other title is kept
    // untrimmed.
    label_ = title.trimmed().isEmpty() ? QStringLiteral("Accommodation photo") : title;
    update();
}

void AccommodationImagePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, theme::color(theme::kOutlineTeal));
    gradient.setColorAt(1, theme::color(theme::kWarmTint));
    painter.fillRect(rect(), gradient);

    const QColor ink = theme::color(theme::kMutedInk);
    const int iconSize = 30;
    const int lineHeight = fontMetrics().height();
    // Centres the icon, a 6 px gap and one text line vertically: at height 200 with a 16 px line,
    // top = (200 - 30 - 6 - 16) / 2 = 74.
    const int top = (height() - iconSize - 6 - lineHeight) / 2;
    painter.drawPixmap((width() - iconSize) / 2, top, iconPixmap(Icon::Home, iconSize, ink, devicePixelRatioF()));
    painter.setPen(ink);
    const QRect line(12, top + iconSize + 6, width() - 24, lineHeight);
    painter.drawText(line, Qt::AlignCenter, fontMetrics().elidedText(label_, Qt::ElideRight, line.width()));
}

AccommodationResolvedImage::AccommodationResolvedImage(
    VelmoraStore& store, HttpClient* http, const AccommodationListing& listing, int decodeWidth, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , http_(http)
    , decodeWidth_(decodeWidth)
    , imageUrl_(listing.imageUrl)
    , source_(resolveAccommodationImageSource(listing))
    , placeholder_(new AccommodationImagePlaceholder(listing.title, this))
{
    // Loading starts during construction, so the placeholder shows and the fetch is requested at
    // once.
    startLoad();
}

void AccommodationResolvedImage::setListing(const AccommodationListing& listing)
{
    // The title is updated even when the address is unchanged, so a renamed listing keeps its
    // photo but gets the new label.
    placeholder_->setTitle(listing.title);
    if (listing.imageUrl == imageUrl_)
        return;
    imageUrl_ = listing.imageUrl;
    source_ = resolveAccommodationImageSource(listing);
    startLoad();
}

void AccommodationResolvedImage::startLoad()
{
    // The bump happens before the early return, so any fetch still in flight is invalidated. The
    // old photo is also cleared even when the new address cannot be requested.
    ++generation_;
    photo_ = QImage();
    placeholder_->show();
    update();
    if (!source_.hasImage() || !http_ || !isRequestablePhotoAddress(source_.url))
        return;
    store_.detach(load(source_.url, generation_), QStringLiteral("accommodation-photo"));
}

QCoro::Task<> AccommodationResolvedImage::load(QString address, quint64 generation)
{
    // http_ and decodeWidth_ are copied before the first suspension, because the widget may be
    // destroyed while the request is awaited. After it resumes, only self is used.
    const QPointer<AccommodationResolvedImage> self(this);
    HttpClient* http = http_;
    const int decodeWidth = decodeWidth_;
    const QUrl url(address);
    HttpResponse response;
    try {
        response = co_await http->get(url);
    } catch (const std::exception&) {
        // A photo that cannot be fetched leaves the placeholder; nothing is reported.
        co_return;
    }
    // The answer is dropped if the widget is gone, if a newer load has started, or if the status
    // is anything but 200.
    if (!self || self->generation_ != generation || response.status != 200)
        co_return;
    QImage image;
    if (!image.loadFromData(response.body) || image.isNull())
        co_return;
    // The width is scaled while keeping the aspect ratio: for example, 3200x2000 at width 1600
    // becomes 1600x1000.
    self->photo_ = image.width() == decodeWidth ? image : image.scaledToWidth(decodeWidth, Qt::SmoothTransformation);
    self->placeholder_->hide();
    self->update();
}

void AccommodationResolvedImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The placeholder always covers the whole widget, so it hides the empty paint while no photo
    // is shown.
    placeholder_->setGeometry(rect());
}

void AccommodationResolvedImage::paintEvent(QPaintEvent*)
{
    // Without a photo nothing is painted here; the placeholder child draws the box.
    if (photo_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cover: scale until both sides fill the box, then crop the centre.
    const QSizeF box = size();
    // Example: a 1600x1000 photo in a 400x400 box scales to 640x400, so factor = 0.4. The source
    // rect is x = (640-400)/2/0.4 = 300, y = 0, 1000x1000, which is the centre square of the
    // photo.
    const QSizeF scaled = QSizeF(photo_.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const double factor = scaled.width() / photo_.width();
    const QRectF sourceRect((scaled.width() - box.width()) / 2 / factor, (scaled.height() - box.height()) / 2 / factor,
        box.width() / factor, box.height() / factor);
    painter.drawImage(QRectF(QPointF(0, 0), box), photo_, sourceRect);
}

} // namespace velmora

// Feeds arbitrary bytes to the partner feed's page reader and, when they are a JSON
// object, to the inventory conversion itself. A feed the page cannot use must end in
// AmberFeedError or JsonReadError; anything else escaping, or a crash, is a finding.
#include "app/records/deployment_settings.h"
#include "app/records/json_reader.h"
#include "app/student/discovery/amber_inventory.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

using velmora::AccommodationListing;
using velmora::AmberFeedError;
using velmora::records::JsonReadError;

namespace {

void installPartner()
{
    static const bool installed = [] {
        velmora::Settings settings;
        settings.partner.apiBaseUrl = QStringLiteral("https://partner.example");
        settings.partner.partnerId = QStringLiteral("velmora-12345678");
        settings.partner.imageHost = QStringLiteral("https://img.partner.example");
        settings.partner.siteLink = QStringLiteral("https://book.partner.example/");
        velmora::DeploymentSettings::set(settings);
        return true;
    }();
    (void)installed;
}

void checkListing(const AccommodationListing& listing)
{
    // Every listing names itself by a partner id, and the page always has a price line.
    if (!listing.id.startsWith(QStringLiteral("amber-")) || listing.id.size() <= 6 || listing.price.isEmpty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    installPartner();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const velmora::AmberInventoriesPage page = velmora::readAmberInventoriesPage(bytes);
        QSet<QString> ids;
        for (const AccommodationListing& listing : page.listings) {
            checkListing(listing);
            // One listing per id, or selecting one would select them all.
            if (ids.contains(listing.id))
                __builtin_trap();
            ids.insert(listing.id);
        }
    } catch (const AmberFeedError&) {
    } catch (const JsonReadError&) {
    }
    try {
        const velmora::Value value = velmora::records::readJson(bytes);
        if (value.isMap()) {
            const AccommodationListing listing = velmora::amberInventoryToAccommodationListing(value.toMap());
            velmora::normalizeAmberAssetUrl(listing.imageUrl);
        }
    } catch (const AmberFeedError&) {
    } catch (const JsonReadError&) {
    }
    return 0;
}

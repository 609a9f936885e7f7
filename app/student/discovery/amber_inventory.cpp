/*
 * Turns the accommodation partner's inventory JSON into AccommodationListing records and fetches
 * pages of that inventory over HTTP. fetchAmberInventoriesPage builds the request address with
 * amberInventoriesUrl, awaits the HTTP client, and hands the body to readAmberInventoriesPage.
 * That function walks data.result and converts each object through
 * amberInventoryToAccommodationListing. The key readers in the anonymous namespace treat an absent
 * or null key as missing and throw AmberFeedError when a text, list, object or flag has the wrong
 * kind, while number and date keys of another kind quietly read as missing. Partner addresses are
 * read from DeploymentSettings::current() on every call, so a settings change applies to the next
 * request.
 */
#include "app/student/discovery/amber_inventory.h"

#include "app/records/deployment_settings.h"
#include "app/records/json_reader.h"
#include "app/records/number_text.h"
#include "platform/os/http_client.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>
#include <optional>

namespace velmora {
namespace {

// formatPrice returns this exact text when no price can be formed, and formatUnitOption compares
// against it to leave the price out, so both sides must share this constant.
const QString kOnRequest = QStringLiteral("Price on request");
// Joins the parts of a unit option, the room types and a distance's place and length.
const QString kSeparator = QStringLiteral(" · ");

// Marked noreturn so the key readers can call it in place of a return on the wrong-kind branch.
[[noreturn]] void wrongKind(const QString& key, const char* kind)
{
    throw AmberFeedError(
        QStringLiteral("Amber inventory key \"%1\" is not %2.").arg(key, QLatin1String(kind)).toStdString());
}

// A raw value in its text form: text unchanged, a number in decimal, anything else empty.
QString textForm(const Value& value)
{
    if (value.isText())
        return value.toText();
    return records::numberText(value);
}

// A key read as text: absent or null is missing; another kind fails the object.
std::optional<QString> textKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isText())
        wrongKind(key, "text");
    return value.toText();
}

// Missing reads as an empty string after trimming, but a key of the wrong kind still throws
// through textKey.
QString trimmedText(const ValueMap& map, const QString& key)
{
    return textKey(map, key).value_or(QString()).trimmed();
}

// A missing list reads as empty, so loops over it simply run zero times.
ValueList listKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (value.isNull())
        return {};
    if (!value.isList())
        wrongKind(key, "a list");
    return value.toList();
}

// A missing object reads as an empty map, so every later key read on it reports missing rather
// than failing.
ValueMap objectKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (value.isNull())
        return {};
    if (!value.isMap())
        wrongKind(key, "an object");
    return value.toMap();
}

std::optional<bool> flagKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isBool())
        wrongKind(key, "true or false");
    return value.toBool();
}

// Anything but a finite number reads as missing: one stray price must not empty a page.
std::optional<double> numberKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (!value.isNumber())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// The first key wins whenever it holds a finite number, even zero: available_price 0 beside price
// 500 gives 0.
std::optional<double> numberPair(const ValueMap& map, const QString& first, const QString& second)
{
    if (const auto value = numberKey(map, first))
        return value;
    return numberKey(map, second);
}

// A date key: text or number; an object, list or flag reads as missing like null.
std::optional<QString> dateKey(const ValueMap& map, const QString& key)
{
    const Value& value = map.value(key);
    if (value.isText() || value.isNumber())
        return textForm(value);
    return std::nullopt;
}

// Whole amounts print without decimals and others with two: 150 gives "150", 149.5 gives "149.50".
QString amountText(double amount)
{
    if (std::floor(amount) == amount)
        return QString::number(amount, 'f', 0);
    return QString::number(amount, 'f', 2);
}

// Skips empty text and repeats and stops at the cap, so the first cap distinct values in arrival
// order are the ones kept.
void addDistinct(QStringList& list, const QString& text, qsizetype cap)
{
    if (text.isEmpty() || list.size() >= cap || list.contains(text))
        return;
    list.append(text);
}

// Upper-cases the first character and lower-cases the rest: "enSUITE" gives "Ensuite".
QString titleCaseToken(const QString& token)
{
    if (token.isEmpty())
        return token;
    return token.left(1).toUpper() + token.mid(1).toLower();
}

// A missing or empty currency defaults to GBP, and any other unknown code is upper-cased as given,
// so "cad" becomes "CAD".
QString formatCurrency(const Value& value)
{
    const QString text = textForm(value).trimmed().toLower();
    if (text.isEmpty() || text == u"pound" || text == u"gbp")
        return QStringLiteral("GBP");
    if (text == u"dollar" || text == u"usd")
        return QStringLiteral("USD");
    if (text == u"euro" || text == u"eur")
        return QStringLiteral("EUR");
    return text.toUpper();
}

// An empty unit reads as "term", and any unit other than the two named ones passes through
// lower-cased, so "Night" gives "night".
QString formatDuration(const Value& value)
{
    const QString text = textForm(value).trimmed().toLower();
    if (text.isEmpty())
        return QStringLiteral("term");
    if (text == u"monthly")
        return QStringLiteral("month");
    if (text == u"weekly")
        return QStringLiteral("week");
    return text;
}

// A single price takes precedence over a range, and a range needs both ends: min 150 and max 210
// with currency "gbp" and duration "weekly" give "GBP 150-210/week", while equal ends collapse to
// "GBP 150/week".
QString formatPrice(const ValueMap& pricing)
{
    const QString currency = formatCurrency(pricing.value(QStringLiteral("currency")));
    const QString unit = formatDuration(pricing.value(QStringLiteral("duration")));
    if (const auto single = numberPair(pricing, QStringLiteral("available_price"), QStringLiteral("price")))
        return currency + u' ' + amountText(*single) + u'/' + unit;
    const auto minimum = numberPair(pricing, QStringLiteral("min_available_price"), QStringLiteral("min_price"));
    const auto maximum = numberPair(pricing, QStringLiteral("max_available_price"), QStringLiteral("max_price"));
    if (!minimum || !maximum)
        return kOnRequest;
    if (*minimum == *maximum)
        return currency + u' ' + amountText(*minimum) + u'/' + unit;
    return currency + u' ' + amountText(*minimum) + u'-' + amountText(*maximum) + u'/' + unit;
}

// Empty when neither key holds a finite number, so the listing shows no deposit; deposit 250 with
// currency "usd" gives "USD 250 deposit".
QString formatDeposit(const ValueMap& pricing)
{
    const auto amount = numberPair(pricing, QStringLiteral("deposit"), QStringLiteral("refundable_token"));
    if (!amount)
        return {};
    return formatCurrency(pricing.value(QStringLiteral("currency"))) + u' ' + amountText(*amount)
        + QStringLiteral(" deposit");
}

// A range needs both ends; otherwise available_lease_duration alone is used. Min 44 and max 51
// with unit "weekly" give "44-51 week", and a missing unit prints as "term".
QString formatLeaseDuration(const ValueMap& meta)
{
    const QString unit = formatDuration(meta.value(QStringLiteral("lease_duration_unit")));
    const auto minimum = numberKey(meta, QStringLiteral("min_lease_duration"));
    const auto maximum = numberKey(meta, QStringLiteral("max_lease_duration"));
    if (!minimum || !maximum) {
        const auto available = numberKey(meta, QStringLiteral("available_lease_duration"));
        if (!available)
            return {};
        return amountText(*available) + u' ' + unit;
    }
    if (*minimum == *maximum)
        return amountText(*minimum) + u' ' + unit;
    return amountText(*minimum) + u'-' + amountText(*maximum) + u' ' + unit;
}

// Only day-month-year text with a four-digit year is rewritten as day, three-letter month and
// year; text holding a comma, or any other shape, is returned trimmed but otherwise unchanged.
QString formatDate(const QString& raw)
{
    static const QRegularExpression dayMonthYear(QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{4})$"));
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QString text = raw.trimmed();
    if (text.isEmpty() || text.contains(u','))
        return text;
    const QRegularExpressionMatch match = dayMonthYear.match(text);
    if (!match.hasMatch())
        return text;
    // toInt drops leading zeros, so a day written "07" prints as 7.
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    if (month < 1 || month > 12)
        return text;
    return QStringLiteral("%1 %2 %3").arg(day).arg(QLatin1String(months[month - 1]), match.captured(3));
}

// The start comes from the first of three keys that holds a text or number, tried in this order;
// the end comes only from max_available_from.
QString formatAvailability(const ValueMap& item, const ValueMap& meta)
{
    std::optional<QString> startRaw = dateKey(meta, QStringLiteral("min_available_from"));
    if (!startRaw)
        startRaw = dateKey(meta, QStringLiteral("available_from"));
    if (!startRaw)
        startRaw = dateKey(item, QStringLiteral("available_from"));
    const QString start = formatDate(startRaw.value_or(QString()));
    const QString end = formatDate(dateKey(meta, QStringLiteral("max_available_from")).value_or(QString()));
    if (start.isEmpty() && end.isEmpty())
        return {};
    // Equal start and end fall through to the single "From" form rather than printing a range of
    // one day.
    if (!start.isEmpty() && !end.isEmpty() && start != end)
        return start + QStringLiteral(" to ") + end;
    if (!start.isEmpty())
        return QStringLiteral("From ") + start;
    return QStringLiteral("Up to ") + end;
}

// Known codes get fixed names and "1b" to "3b" become "N bed"; any other text is split on
// underscores with each piece title-cased, so "en_suite_room" gives "En Suite Room" and empty text
// gives an empty string.
QString formatUnitType(const QString& raw)
{
    const QString text = raw.trimmed().toLower();
    if (text == u"student_accommodation")
        return QStringLiteral("Student accommodation");
    if (text == u"studio")
        return QStringLiteral("Studio");
    if (text == u"1b" || text == u"2b" || text == u"3b")
        return text.left(1) + QStringLiteral(" bed");
    QStringList pieces;
    for (const QString& piece : text.split(u'_', Qt::SkipEmptyParts))
        pieces.append(titleCaseToken(piece));
    return pieces.join(u' ');
}

// Collects the name, message, price and start date as they are present and joins them with
// kSeparator; an option with none of them yields an empty string, which addDistinct then skips.
QString formatUnitOption(const ValueMap& option)
{
    QStringList parts;
    const auto add = [&parts](const QString& part) {
        if (!part.isEmpty())
            parts.append(part);
    };
    add(trimmedText(option, QStringLiteral("name")));
    add(trimmedText(option, QStringLiteral("message")));
    const QString price = formatPrice(objectKey(option, QStringLiteral("pricing")));
    // A price on request is left out rather than shown for each option.
    if (price != kOnRequest)
        add(price);
    const ValueMap meta = objectKey(option, QStringLiteral("meta"));
    // The preformatted date is preferred; either one still passes through formatDate.
    std::optional<QString> from = dateKey(meta, QStringLiteral("available_from_formatted"));
    if (!from)
        from = dateKey(meta, QStringLiteral("available_from"));
    const QString date = formatDate(from.value_or(QString()));
    if (!date.isEmpty())
        add(QStringLiteral("From ") + date);
    return parts.join(kSeparator);
}

// Tags become spaces rather than vanishing, so words on either side of a tag stay apart; only the
// two named entities are decoded, then every run of whitespace collapses to one blank.
QString stripHtmlTags(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = html;
    text.replace(tag, QStringLiteral(" "));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(space, QStringLiteral(" "));
    return text.trimmed();
}

// Candidates in order: the item's featured link, the item's featured image path, the first image
// flagged featured (base_path, then path), then the first image (base_path, then path). The first
// that is non-empty after normalisation wins.
QString resolveImageUrl(const ValueMap& item, const std::vector<ValueMap>& images)
{
    ValueMap featured;
    for (const ValueMap& image : images) {
        const Value& flag = image.value(QStringLiteral("featured"));
        if (flag.isBool() && flag.toBool()) {
            featured = image;
            break;
        }
    }
    std::vector<const Value*> candidates = {
        &item.value(QStringLiteral("image_featured_link")),
        &item.value(QStringLiteral("inventory_featured_image_path")),
        &featured.value(QStringLiteral("base_path")),
        &featured.value(QStringLiteral("path")),
    };
    // Without images only the item's own keys can supply an address, since featured stays an empty
    // map.
    if (!images.empty()) {
        candidates.push_back(&images.front().value(QStringLiteral("base_path")));
        candidates.push_back(&images.front().value(QStringLiteral("path")));
    }
    for (const Value* candidate : candidates) {
        const QString address = normalizeAmberAssetUrl(textForm(*candidate));
        if (!address.isEmpty())
            return address;
    }
    return {};
}

// Non-object elements are dropped without error, unlike the typed key readers.
std::vector<ValueMap> objectsOf(const ValueList& list)
{
    std::vector<ValueMap> objects;
    for (const Value& element : list)
        if (element.isMap())
            objects.push_back(element.toMap());
    return objects;
}

} // namespace

// Absolute addresses are kept, protocol-relative ones get "https:", and root-relative ones or ones
// starting "inventories/" are placed under the image host: "/inventories/a.jpg" becomes the host
// followed by "/inventories/a.jpg". Anything else is returned trimmed.
QString normalizeAmberAssetUrl(const QString& text)
{
    const QString address = text.trimmed();
    if (address.isEmpty() || address.startsWith(u"http://") || address.startsWith(u"https://"))
        return address;
    if (address.startsWith(u"//"))
        return QStringLiteral("https:") + address;
    const QString host = DeploymentSettings::current().partner.imageHost;
    if (address.startsWith(u'/'))
        return host + address;
    if (address.startsWith(u"inventories/"))
        return host + u'/' + address;
    return address;
}

AccommodationListing amberInventoryToAccommodationListing(const ValueMap& item)
{
    // These four reads come first, so a wrong kind in any of them throws before any listing field
    // is filled.
    const ValueMap pricing = objectKey(item, QStringLiteral("pricing"));
    const ValueMap meta = objectKey(item, QStringLiteral("meta"));
    const std::optional<QString> name = textKey(item, QStringLiteral("name"));
    const std::optional<QString> locationName = textKey(item, QStringLiteral("location_name"));

    AccommodationListing listing;
    // A numeric id 812 gives "amber-812".
    listing.id = QStringLiteral("amber-") + textForm(item.value(QStringLiteral("id")));
    listing.title = name.value_or(QStringLiteral("Accommodation listing"));

    // The city is the text after the last comma of the name: "Sky Plaza, Leeds" gives "Leeds".
    // Without a comma, or with nothing after it, the location name is used, then "UK".
    const QString trimmedName = name.value_or(QString()).trimmed();
    const qsizetype comma = trimmedName.lastIndexOf(u',');
    const QString cityFromName = comma >= 0 ? trimmedName.mid(comma + 1).trimmed() : QString();
    listing.city = !cityFromName.isEmpty() ? cityFromName : locationName.value_or(QStringLiteral("UK"));

    const std::optional<QString> unitType = textKey(meta, QStringLiteral("unit_type"));
    // The default has a space, not an underscore, so it goes through the split branch as one piece
    // and comes out as "Student accommodation".
    listing.type = formatUnitType(unitType.value_or(QStringLiteral("student accommodation")));
    listing.price = formatPrice(pricing);

    listing.summary = QStringLiteral("Live partner accommodation listing available through the Velmora housing feed.");
    // The default summary stays unless some description object's value strips to non-empty text;
    // the first such one wins.
    for (const ValueMap& description : objectsOf(listKey(item, QStringLiteral("description")))) {
        const QString text = stripHtmlTags(textKey(description, QStringLiteral("value")).value_or(QString()));
        if (!text.isEmpty()) {
            listing.summary = text;
            break;
        }
    }

    // The trimmed location name serves both as walkingDistance and, further down, as the listing
    // address.
    const QString address = locationName.value_or(QString()).trimmed();
    listing.walkingDistance = address.isEmpty() ? QStringLiteral("Address available in listing") : address;

    // Up to three formatted unit types in feed order; non-text elements are skipped and repeats
    // are not removed.
    QStringList roomTypes;
    for (const Value& element : listKey(meta, QStringLiteral("unit_types")))
        if (element.isText()) {
            const QString text = formatUnitType(element.toText());
            if (!text.isEmpty() && roomTypes.size() < 3)
                roomTypes.append(text);
        }
    listing.roomType = roomTypes.isEmpty() ? QStringLiteral("Room options available") : roomTypes.join(kSeparator);

    // A missing is_partnered flag reads as false.
    listing.bookingSupport = flagKey(meta, QStringLiteral("is_partnered")).value_or(false)
        ? QStringLiteral("Amber partner booking")
        : QStringLiteral("Partner listing");

    // Every feature element is read in full, so a wrong kind anywhere fails the object.
    struct FeatureGroup {
        QString type;
        QStringList names;
    };
    std::vector<FeatureGroup> groups;
    for (const ValueMap& feature : objectsOf(listKey(item, QStringLiteral("features")))) {
        FeatureGroup group { textKey(feature, QStringLiteral("type")).value_or(QString()), {} };
        for (const ValueMap& value : objectsOf(listKey(feature, QStringLiteral("values")))) {
            const QString text = trimmedText(value, QStringLiteral("name"));
            if (!text.isEmpty())
                group.names.append(text);
        }
        groups.push_back(std::move(group));
    }
    // Feature names from every group come first, then the tags with underscores turned to blanks
    // ("free_wifi" gives "free wifi"), sharing one cap of six distinct entries.
    for (const FeatureGroup& group : groups)
        for (const QString& text : group.names)
            addDistinct(listing.features, text, 6);
    for (const Value& tag : listKey(item, QStringLiteral("tags")))
        if (tag.isText())
            addDistinct(listing.features, QString(tag.toText()).replace(u'_', u' ').trimmed(), 6);
    // Merges the names of every group with the given type, up to ten distinct values.
    const auto valuesOfType = [&groups](const QString& type) {
        QStringList values;
        for (const FeatureGroup& group : groups)
            if (group.type == type)
                for (const QString& text : group.names)
                    addDistinct(values, text, 10);
        return values;
    };
    listing.commonAmenities = valuesOfType(QStringLiteral("common_amenities"));
    listing.roomAmenities = valuesOfType(QStringLiteral("unit_amenities"));
    listing.billsIncluded = valuesOfType(QStringLiteral("bills_included"));

    listing.imageUrl = resolveImageUrl(item, objectsOf(listKey(item, QStringLiteral("images"))));

    const QString inventoryUrl = trimmedText(item, QStringLiteral("partner_inventory_url"));
    const QString partnerLink = trimmedText(item, QStringLiteral("partner_link"));
    // The inventory URL wins over the partner link, and the partner's site link from the settings
    // is used only when both are empty.
    listing.listingUrl = !inventoryUrl.isEmpty() ? inventoryUrl
        : !partnerLink.isEmpty()                 ? partnerLink
                                                 : DeploymentSettings::current().partner.siteLink;
    listing.address = address;
    const QString country = trimmedText(item, QStringLiteral("country_long_name"));
    // The placeholder appears only on country; listing.address keeps the empty text.
    listing.country = country.isEmpty() ? QStringLiteral("Country available in listing") : country;
    listing.deposit = formatDeposit(pricing);
    listing.availability = formatAvailability(item, meta);
    listing.leaseDuration = formatLeaseDuration(meta);

    // Up to four distinct fact values.
    for (const ValueMap& fact : objectsOf(listKey(meta, QStringLiteral("facts"))))
        addDistinct(listing.facts, trimmedText(fact, QStringLiteral("value")), 4);
    for (const ValueMap& distance : objectsOf(listKey(meta, QStringLiteral("distances")))) {
        const QString place = trimmedText(distance, QStringLiteral("place"));
        const QString length = trimmedText(distance, QStringLiteral("distance"));
        // Both parts give "place · length", one part gives that part alone, and neither gives an
        // empty line, which addDistinct skips.
        const QString line = place.isEmpty() ? length : length.isEmpty() ? place : place + kSeparator + length;
        addDistinct(listing.distances, line, 6);
    }
    // active_children is used whenever it is present and not null, even as an empty list; only
    // otherwise is children read.
    const ValueList options = item.value(QStringLiteral("active_children")).isNull()
        ? listKey(item, QStringLiteral("children"))
        : listKey(item, QStringLiteral("active_children"));
    for (const ValueMap& option : objectsOf(options))
        addDistinct(listing.unitOptions, formatUnitOption(option), 8);

    // A listing counts as published unless the available flag is explicitly false.
    listing.isPublished = flagKey(item, QStringLiteral("available")).value_or(true);
    return listing;
}

AmberInventoriesPage readAmberInventoriesPage(const QByteArray& body)
{
    const Value top = records::readJson(body);
    static const Value null;
    // The static null gives each missing level something to refer to, so a body without data or
    // result yields an empty page.
    const Value& data = top.isMap() ? top[QStringLiteral("data")] : null;
    const Value& meta = data.isMap() ? data[QStringLiteral("meta")] : null;
    const Value& result = data.isMap() ? data[QStringLiteral("result")] : null;
    const std::vector<ValueMap> objects = objectsOf(result.isList() ? result.toList() : ValueList());

    AmberInventoriesPage page;
    QSet<QString> seen;
    for (const ValueMap& object : objects) {
        // The id is trimmed only for this check; the listing id keeps the untrimmed text, and
        // repeats are detected on that listing id.
        const QString id = textForm(object.value(QStringLiteral("id"))).trimmed();
        if (id.isEmpty())
            continue;
        AccommodationListing listing = amberInventoryToAccommodationListing(object);
        if (seen.contains(listing.id))
            continue;
        seen.insert(listing.id);
        page.listings.push_back(std::move(listing));
    }
    const bool hasNext = meta.isMap() && !meta[QStringLiteral("next")].isNull();
    // Counts the objects before skipping, so 24 objects containing two repeats give 22 listings
    // with hasMore still true.
    page.hasMore = hasNext || qsizetype(objects.size()) >= kAmberPageSize;
    return page;
}

QUrl amberInventoriesUrl(const QString& locationQuery, int page)
{
    const PartnerFeedSettings& partner = DeploymentSettings::current().partner;
    QString base = partner.apiBaseUrl;
    // Trailing slashes are stripped so the fixed path never starts with a doubled slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    QUrl url(base + QStringLiteral("/api/v0/leads/partners/")
        + QString::fromLatin1(QUrl::toPercentEncoding(partner.partnerId)) + QStringLiteral("/inventories"));
    // Encoded by hand: QUrlQuery would leave "+" in a place name, which servers read as a space.
    QString query = QStringLiteral("p=%1&limit=%2").arg(page).arg(kAmberPageSize);
    const QString place = locationQuery.trimmed();
    if (!place.isEmpty())
        query += QStringLiteral("&location_place_name=") + QString::fromLatin1(QUrl::toPercentEncoding(place));
    // toPercentEncoding output holds only unreserved characters and escapes, which strict mode
    // takes as they stand. Page 2 for "Kings Cross" gives
    // "p=2&limit=24&location_place_name=Kings%20Cross".
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

// The location query is taken by value so that the coroutine frame owns its own copy across the
// suspension at co_await.
QCoro::Task<AmberInventoriesPage> fetchAmberInventoriesPage(HttpClient& http, QString locationQuery, int page)
{
    const QUrl url = amberInventoriesUrl(locationQuery, page);
    const HttpHeaders headers { { QByteArrayLiteral("accept"), QByteArrayLiteral("application/json") },
        { QByteArrayLiteral("user-agent"), QByteArrayLiteral("Velmora-App/1.0") } };
    const HttpResponse response = co_await http.get(url, headers);
    // Any status other than 200, including other 2xx codes, fails the page, with the status in the
    // message.
    if (response.status != 200)
        throw AmberFeedError(QStringLiteral("Amber partner feed returned %1.").arg(response.status).toStdString());
    // Runs only after the status check, so errors from reading the body reach the caller through
    // the awaited task.
    AmberInventoriesPage result = readAmberInventoriesPage(response.body);
    co_return result;
}

} // namespace velmora

/*
 * Tests StoredFields, the fields of a document as last read, and DocumentChanges, which turns a
 * local copy into what a save writes. holdsSame compares one stored field with a local value,
 * changedEntries gives per-key updates and deleteField markers for a map field, and set replaces
 * what later comparisons use. whenAsked defers building the fields to a callback that runs once
 * for the value and all its copies. The last test lays one desktop's changes over a document
 * another desktop changed meanwhile, merging list entries by id or by value and map entries by
 * key.
 */
#include "app/store/stored_fields.h"

#include "app/store/document_changes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Forty x characters then the given one, so two results differ only in their 41st character and a
// comparison that shortened the text would miss it.
QString longText(QChar last)
{
    return QString(40, u'x') + last;
}

// Twenty notifications alike except for their ids and isRead, true at even n; only the last, n 19,
// has the given title, so two lists differ in their final element alone.
ValueList notificationsEndingWith(const char* title)
{
    ValueList list;
    for (int n = 0; n < 20; ++n)
        list.emplace_back(ValueMap { { QStringLiteral("id"), QStringLiteral("notification-%1").arg(n) },
            { QStringLiteral("title"), n == 19 ? QString::fromUtf8(title) : QStringLiteral("Update") },
            { QStringLiteral("isRead"), n % 2 == 0 } });
    return list;
}

// One row of the parameterized test: a stored value, a local value and whether holdsSame must call
// them equal; name becomes the instance's suffix.
struct SameCase {
    const char* name;
    Value stored;
    Value local;
    bool same;
};

// Values that a save must tell apart, short ones and ones long enough to be kept as a
// digest, beside values that are equal.
const SameCase kSameCases[] = {
    { "EqualTexts", QStringLiteral("Counselling"), QStringLiteral("Counselling"), true },
    { "TextsOneLetterApart", QStringLiteral("Counselling"), QStringLiteral("Counsellinh"), false },
    { "IntegerAgainstDouble", Value(1), Value(1.0), false },
    { "IntegersApart", Value(1), Value(2), false },
    { "TrueAgainstText", Value(true), QStringLiteral("true"), false },
    { "NullAgainstEmptyText", Value(), QString(), false },
    { "EqualTimestamps", Timestamp { 1767225600000000 }, Timestamp { 1767225600000000 }, true },
    { "TimestampsOneMicrosecondApart", Timestamp { 1767225600000000 }, Timestamp { 1767225600000001 }, false },
    { "ServerTimestampAgainstItself", Value::serverTimestamp(), Value::serverTimestamp(), true },
    { "ServerTimestampAgainstNull", Value::serverTimestamp(), Value(), false },
    { "EqualLongTexts", longText(u'a'), longText(u'a'), true },
    { "LongTextsApartAtTheEnd", longText(u'a'), longText(u'b'), false },
    { "ListsInAnotherOrder", Value::list({ QStringLiteral("leeds"), QStringLiteral("york") }),
        Value::list({ QStringLiteral("york"), QStringLiteral("leeds") }), false },
    { "ListAgainstItsElementsJoined", Value::list({ QStringLiteral("ab"), QStringLiteral("c") }),
        Value::list({ QStringLiteral("a"), QStringLiteral("bc") }), false },
    { "MapsWithKeysInAnotherOrder", Value::map({ { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 2 } }),
        Value::map({ { QStringLiteral("b"), 2 }, { QStringLiteral("a"), 1 } }), false },
    { "EqualLongLists", Value(notificationsEndingWith("Offer")), Value(notificationsEndingWith("Offer")), true },
    { "LongListsApartInTheLastElement", Value(notificationsEndingWith("Offer")),
        Value(notificationsEndingWith("Offer!")), false },
};

// Runs TellsEqualValuesFromDifferentOnes once for each row of kSameCases.
class StoredFieldsSame : public ::testing::TestWithParam<SameCase> { };

TEST_P(StoredFieldsSame, TellsEqualValuesFromDifferentOnes)
{
    const SameCase& c = GetParam();
    // A document with one field, named field, holding the row's stored value.
    const StoredFields stored(ValueMap { { QStringLiteral("field"), c.stored } });
    // Equality is strict about type and order: 1 against 1.0, true against "true" and null against
    // an empty text all differ, as do lists and maps with the same entries in another order.
    EXPECT_EQ(stored.holdsSame(QStringLiteral("field"), c.local), c.same);
    // A field the document lacks never matches, even when the local value is null.
    EXPECT_FALSE(stored.holdsSame(QStringLiteral("other"), c.local)) << "a field that is not stored";
}

// Names each instance after its row, for example
// Values/StoredFieldsSame.TellsEqualValuesFromDifferentOnes/EqualTexts.
INSTANTIATE_TEST_SUITE_P(Values, StoredFieldsSame, ::testing::ValuesIn(kSameCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredFieldsTest, SettingAFieldReplacesOrAddsIt)
{
    StoredFields stored(ValueMap { { QStringLiteral("stage"), QStringLiteral("Counselling") } });
    // The first set replaces the stage the document had; the second adds intake, which it lacked.
    stored.set(QStringLiteral("stage"), QStringLiteral("Offer"));
    stored.set(QStringLiteral("intake"), QStringLiteral("September 2026"));
    EXPECT_TRUE(stored.holdsSame(QStringLiteral("stage"), QStringLiteral("Offer")));
    EXPECT_FALSE(stored.holdsSame(QStringLiteral("stage"), QStringLiteral("Counselling")));
    EXPECT_TRUE(stored.holdsSame(QStringLiteral("intake"), QStringLiteral("September 2026")));
    // stage holds a text, so it is no map field.
    EXPECT_FALSE(stored.holdsMap(QStringLiteral("stage")));
}

TEST(StoredFieldsTest, AMapFieldGivesTheEntriesALocalMapChangesAddsAndRemoves)
{
    // bath holds a long text, so a change in its last letter must still be caught.
    const ValueMap choices { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
        { QStringLiteral("york"), QStringLiteral("msc-ai") }, { QStringLiteral("bath"), longText(u'a') },
        { QStringLiteral("kent"), QStringLiteral("msc-law") } };
    StoredFields stored(ValueMap { { QStringLiteral("choices"), choices } });
    ASSERT_TRUE(stored.holdsMap(QStringLiteral("choices")));

    const ValueMap local { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
        { QStringLiteral("york"), QStringLiteral("msc-ml") }, { QStringLiteral("bath"), longText(u'b') },
        { QStringLiteral("hull"), QStringLiteral("msc-bio") } };
    // Against the stored map, leeds is unchanged and left out, york and bath carry their local
    // values, hull is new, and kent, missing locally, gets a deleteField marker.
    const ValueMap expected { { QStringLiteral("york"), QStringLiteral("msc-ml") },
        { QStringLiteral("bath"), longText(u'b') }, { QStringLiteral("hull"), QStringLiteral("msc-bio") },
        { QStringLiteral("kent"), Value::deleteField() } };
    EXPECT_EQ(stored.changedEntries(QStringLiteral("choices"), local), expected);
    // The stored map compared with itself gives no entries.
    EXPECT_TRUE(stored.changedEntries(QStringLiteral("choices"), choices).isEmpty());

    // Once written, the local map is what the next save compares against.
    stored.set(QStringLiteral("choices"), local);
    EXPECT_TRUE(stored.changedEntries(QStringLiteral("choices"), local).isEmpty());
    // An empty local map deletes every key of the map now held, the four of local, and kent no
    // longer appears.
    EXPECT_EQ(stored.changedEntries(QStringLiteral("choices"), ValueMap()),
        (ValueMap { { QStringLiteral("leeds"), Value::deleteField() }, { QStringLiteral("york"), Value::deleteField() },
            { QStringLiteral("bath"), Value::deleteField() }, { QStringLiteral("hull"), Value::deleteField() } }));
}

// Fields asked for later are those of the document as it was given, made once for all
// copies, and a field set before they are made stays set.
TEST(StoredFieldsTest, FieldsAskedForLaterAreMadeOnceFromTheDocument)
{
    const ValueMap choices { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
        { QStringLiteral("york"), QStringLiteral("msc-ai") } };
    const ValueMap document { { QStringLiteral("stage"), QStringLiteral("Counselling") },
        { QStringLiteral("choices"), choices }, { QStringLiteral("notifications"), notificationsEndingWith("Offer") } };
    int made = 0;
    // The callback counts its runs and gives the same document each time.
    const StoredFields later = StoredFields::whenAsked([&] {
        ++made;
        return document;
    });
    StoredFields copy = later;
    StoredFields setFirst = later;
    // Copies taken before any question share the pending build, so it has not run yet.
    EXPECT_EQ(made, 0);

    // Set before anything is built: stage is replaced while choices still comes from the document.
    setFirst.set(QStringLiteral("stage"), QStringLiteral("Offer"));
    EXPECT_TRUE(setFirst.holdsSame(QStringLiteral("stage"), QStringLiteral("Offer")));
    EXPECT_TRUE(setFirst.holdsMap(QStringLiteral("choices")));
    // copy still answers from the document, unaffected by setFirst's set.
    EXPECT_TRUE(copy.holdsSame(QStringLiteral("stage"), QStringLiteral("Counselling"))) << "a copy's set is its own";
    EXPECT_TRUE(later.holdsSame(QStringLiteral("notifications"), Value(notificationsEndingWith("Offer"))));
    EXPECT_FALSE(later.holdsSame(QStringLiteral("notifications"), Value(notificationsEndingWith("Visa"))));
    // The local map lacks york, so only york is deleted; leeds matches and is left out.
    EXPECT_EQ(later.changedEntries(QStringLiteral("choices"),
                  ValueMap { { QStringLiteral("leeds"), QStringLiteral("msc-data") } }),
        (ValueMap { { QStringLiteral("york"), Value::deleteField() } }));
    // One build served setFirst, copy and later, though each asked on its own.
    EXPECT_EQ(made, 1);

    // A save's changes against them are those against the document's fields made at once.
    const ValueMap local { { QStringLiteral("stage"), QStringLiteral("Offer") },
        { QStringLiteral("choices"), ValueMap { { QStringLiteral("york"), QStringLiteral("msc-ml") } } },
        { QStringLiteral("notifications"), notificationsEndingWith("Visa") } };
    // Fields built on demand must give the same save as fields built straight from the document:
    // both change sets, applied to it, give the same result.
    EXPECT_EQ(DocumentChanges::between(later, local).appliedTo(document),
        DocumentChanges::between(StoredFields(document), local).appliedTo(document));
}

// A notification with the id, title and read flag the merge test needs; it starts unread.
ValueMap notification(const char* id, const char* title, bool isRead = false)
{
    return { { QStringLiteral("id"), QString::fromUtf8(id) }, { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("isRead"), isRead } };
}

// A save lays what this desktop changed since its read over what another desktop
// stored meanwhile.
TEST(DocumentChangesTest, ListEntriesByIdOrValueAndMapEntriesByKeyOverAnotherDesktopsChanges)
{
    const ValueMap choices { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
        { QStringLiteral("york"), QStringLiteral("msc-ai") }, { QStringLiteral("kent"), QStringLiteral("msc-law") } };
    // read is what this desktop loaded, local its edited copy, and stored the document as another
    // desktop left it by the time of the save.
    const StoredFields read(ValueMap {
        { QStringLiteral("notifications"),
            Value::list({ notification("n-2", "Offer"), notification("n-1", "Welcome") }) },
        { QStringLiteral("booked"), Value::list({ QStringLiteral("event-1"), QStringLiteral("event-2") }) },
        { QStringLiteral("choices"), choices }, { QStringLiteral("stage"), QStringLiteral("Discovery") } });
    // This desktop adds a notification first, marks "Welcome" read, books event-3
    // instead of event-1 and changes its course at York instead of Kent's.
    const ValueMap local {
        { QStringLiteral("notifications"),
            Value::list({ notification("n-4", "Visa"), notification("n-2", "Offer"),
                notification("n-1", "Welcome", true) }) },
        { QStringLiteral("booked"), Value::list({ QStringLiteral("event-2"), QStringLiteral("event-3") }) },
        { QStringLiteral("choices"),
            ValueMap { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
                { QStringLiteral("york"), QStringLiteral("msc-ml") } } },
        { QStringLiteral("stage"), QStringLiteral("Discovery") } };
    // Another desktop added n-3, deleted "Offer", booked event-4, chose Cardiff and
    // moved the stage on.
    const ValueMap stored {
        { QStringLiteral("notifications"),
            Value::list({ notification("n-3", "Deposit"), notification("n-1", "Welcome") }) },
        { QStringLiteral("booked"),
            Value::list({ QStringLiteral("event-1"), QStringLiteral("event-2"), QStringLiteral("event-4") }) },
        { QStringLiteral("choices"),
            ValueMap { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
                { QStringLiteral("york"), QStringLiteral("msc-ai") }, { QStringLiteral("kent"), QStringLiteral("msc-law") },
                { QStringLiteral("cardiff"), QStringLiteral("msc-art") } } },
        { QStringLiteral("stage"), QStringLiteral("Offer") } };

    // Notifications match by id: n-4 is added, n-1 takes the local read flag, n-3 stays and n-2
    // stays deleted since this desktop left it alone. booked merges by value: event-1 goes,
    // event-3 joins event-4. In choices york takes msc-ml, kent goes and cardiff stays; stage
    // keeps Offer since this desktop did not change it.
    const ValueMap expected {
        { QStringLiteral("notifications"),
            Value::list({ notification("n-4", "Visa"), notification("n-3", "Deposit"),
                notification("n-1", "Welcome", true) }) },
        { QStringLiteral("booked"),
            Value::list({ QStringLiteral("event-2"), QStringLiteral("event-3"), QStringLiteral("event-4") }) },
        { QStringLiteral("choices"),
            ValueMap { { QStringLiteral("leeds"), QStringLiteral("msc-data") },
                { QStringLiteral("york"), QStringLiteral("msc-ml") }, { QStringLiteral("cardiff"), QStringLiteral("msc-art") } } },
        { QStringLiteral("stage"), QStringLiteral("Offer") } };
    // The changes come from read and local alone; stored is seen only when they are applied.
    const DocumentChanges changes = DocumentChanges::between(read, local);
    EXPECT_EQ(changes.appliedTo(stored), expected);
    // A copy compared with the same values gives nothing to save.
    EXPECT_TRUE(DocumentChanges::between(StoredFields(local), local).isEmpty());
}

} // namespace
} // namespace velmora

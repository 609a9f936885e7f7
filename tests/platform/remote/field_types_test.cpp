/*
 * Checks server::checkFieldTypes against a table of writes: an allowed write must pass without
 * throwing, while a refused one must throw a ServiceError whose code is "invalid-argument" and
 * whose message ends with a full stop. Cases pair a path with a Merge or Set and the data it
 * carries, covering texts, numbers, nulls, deleted fields, server timestamps, increments, nested
 * maps and lists, and a device-token length cap.
 */
#include "server/field_types.h"

#include "platform/core/service_error.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct TypedWriteCase {
    const char* name;
    QString path;
    WriteOperation::Kind kind;
    ValueMap data;
    bool allowed;
};

// listing, checklist and token build nested values so a case can vary one inner value: a listing
// title, a checklist label or a token's length.
std::vector<TypedWriteCase> typedWriteCases()
{
    using K = WriteOperation::Kind;
    const QString ada = QStringLiteral("students/ada@example.com");
    const auto listing = [](const Value& title) { return Value::map({ { "listing-1", Value::map({ { "title", title } }) } }); };
    const auto checklist = [](const Value& label) {
        return Value::list({ Value::map({ { "id", "u1-msc" },
            { "documentChecklist", Value::list({ Value::map({ { "label", label } }) }) } }) });
    };
    const auto token = [](int length) {
        return Value::list({ Value::map({ { "token", QString(length, u'x') }, { "enabled", true } }) });
    };
    // Length 512 passes and 513 fails, pinning the token cap exactly; a non-map applicationCases
    // entry is let through while a non-text checklist label is not.
    return {
        { "TextWhereTextIsRead", ada, K::Merge, { { "phone", "0700" } }, true },
        { "NumberWhereTextIsRead", ada, K::Merge, { { "phone", 700 } }, false },
        { "NullReadsAsTheDefault", ada, K::Merge, { { "phone", nullptr } }, true },
        { "RemovingAFieldLeavesNothingToRead", ada, K::Merge, { { "phone", Value::deleteField() } }, true },
        { "ServerTimeWhereTextIsRead", ada, K::Merge, { { "name", Value::serverTimestamp() } }, false },
        { "ServerTimeOnATimeField", QStringLiteral("staff/sam@velmora.example"), K::Merge,
            { { "lastSeenAt", Value::serverTimestamp() } }, true },
        { "WholeStepOnAWholeCount", QStringLiteral("communityPosts/p1"), K::Merge,
            { { "reportCount", Value::increment(qint64(1)) } }, true },
        { "DoubleStepOnAWholeCount", QStringLiteral("communityPosts/p1"), K::Merge,
            { { "reportCount", Value::increment(1.0) } }, false },
        { "WholeDoubleWhereANumberIsCut", QStringLiteral("appAnalytics/a1"), K::Set, { { "durationMs", 12.0 } }, true },
        { "MapValueOfAMapInItsType", ada, K::Merge, { { "selectedPartnerListings", listing("Hall") } }, true },
        { "MapValueOfAMapOfAnotherType", ada, K::Merge, { { "selectedPartnerListings", listing(3) } }, false },
        { "EntryOfAnEntryOfAnotherType", ada, K::Set, { { "applicationCases", checklist(true) } }, false },
        { "EntriesThatAreNotMapsAreSkippedByTheReader", ada, K::Set,
            { { "applicationCases", Value::list({ "stray" }) } }, true },
        { "ListOfTextsWithANumber", QStringLiteral("jobs/j1"), K::Set,
            { { "highlights", Value::list({ "Paid", 3 }) } }, false },
        { "FieldNoReaderReads", ada, K::Merge, { { "updatedAt", 5 } }, true },
        { "KindNoReaderReads", QStringLiteral("eventBookings/w1-abc"), K::Set, { { "eventId", 5 } }, true },
        // A device token: as long as a push service makes one, and no longer.
        { "DeviceTokenAtItsCap", ada, K::Merge, { { "pushSubscriptions", token(512) } }, true },
        { "DeviceTokenPastItsCap", ada, K::Merge, { { "pushSubscriptions", token(513) } }, false },
        { "SubcollectionOfItsOwnKind", ada + QStringLiteral("/chats/c1"), K::Set, { { "createdAt", "today" } },
            false },
    };
}

class TypedWrites : public ::testing::TestWithParam<TypedWriteCase> { };

TEST_P(TypedWrites, AreRefusedWhenTheReaderWouldRefuseThem)
{
    const TypedWriteCase& c = GetParam();
    // Only kind and data are set; the path reaches checkFieldTypes separately, as segments.
    WriteOperation write;
    write.kind = c.kind;
    write.data = c.data;
    if (c.allowed) {
        EXPECT_NO_THROW(server::checkFieldTypes(c.path.split(u'/'), write));
        return;
    }
    // A refused write that does not throw is a failure; an exception other than ServiceError
    // leaves the test body, and gtest counts that as a failure.
    try {
        server::checkFieldTypes(c.path.split(u'/'), write);
        ADD_FAILURE() << "not refused";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid-argument"));
        EXPECT_TRUE(error.message().endsWith(u'.')) << error.message().toStdString();
    }
}

// Each test is named after its case, so case names must be unique.
INSTANTIATE_TEST_SUITE_P(Server, TypedWrites, ::testing::ValuesIn(typedWriteCases()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test

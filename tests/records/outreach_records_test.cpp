/*
 * Tests the outreach records (events, testimonials, broadcasts and community posts) through their
 * fromMap readers and toMap writers. FixedTimeRecordTest fixes the clock, so an absent date can be
 * compared with readingTime(). The cases cover the defaults given to absent keys, the rule that
 * counts must be stored as integers, the key order each writer produces along with a write, read
 * and write round trip, and read errors that name the offending key.
 */
#include "app/records/broadcast_message.h"
#include "app/records/community_post.h"
#include "app/records/event_webinar_record.h"
#include "app/records/testimonial_entry.h"
#include "tests/records/record_test_support.h"

namespace velmora {
namespace {

using test::expectReadError;
using test::storedStamp;
using test::storedTime;

// Each test runs with the clock fixed, so a date that a record does not store reads as
// readingTime().
class OutreachRecords : public test::FixedTimeRecordTest {};

TEST_F(OutreachRecords, EmptyMapsReadWithTheirDefaults)
{
    // Only the title is stored; every other field takes its default, and startsAt takes the fixed
    // reading time.
    const EventWebinarRecord event = EventWebinarRecord::fromMap("event-1", {{"title", "Visa briefing"}});
    EXPECT_EQ(event.category, QStringLiteral("Webinar"));
    EXPECT_EQ(event.capacity, 100);
    EXPECT_EQ(event.hostLabel, QStringLiteral("Velmora"));
    EXPECT_TRUE(event.isPublished);
    EXPECT_EQ(event.startsAt, readingTime());

    const TestimonialEntry story = TestimonialEntry::fromMap("testimonial-1", {});
    EXPECT_EQ(story.studentLabel, QStringLiteral("Velmora Student"));
    EXPECT_FALSE(story.featured);
    EXPECT_TRUE(story.isPublished);

    // BroadcastMessage::fromMap takes no id argument, unlike the other three readers.
    const BroadcastMessage broadcast = BroadcastMessage::fromMap({{"title", "Deadline"}, {"authorEmail", "x@y"}});
    EXPECT_EQ(broadcast.stageFilter, QStringLiteral("All"));
    EXPECT_EQ(broadcast.countryFilter, QStringLiteral("All"));
    EXPECT_EQ(broadcast.intakeFilter, QStringLiteral("All"));
    EXPECT_FALSE(broadcast.pinned);
    EXPECT_EQ(broadcast.createdAt, readingTime());

    const CommunityPost post = CommunityPost::fromMap("origin-india-1", {});
    EXPECT_EQ(post.reportCount, 0);
    EXPECT_EQ(post.authorLabel, QStringLiteral("Student"));
    EXPECT_FALSE(post.isHidden || post.isPinned);
}

// Counts are whole numbers only: a stored 50.0 is refused where a duration of
// 1532.7 ms is cut to 1532 (the analytics reader).
TEST_F(OutreachRecords, CountsMustBeStoredAsWholeNumbers)
{
    // An integer 50 reads, while the double 50.0 and the text "50" both fail with an error naming
    // "capacity"; no conversion is tried.
    EXPECT_EQ(EventWebinarRecord::fromMap("e", {{"capacity", 50}}).capacity, 50);
    expectReadError([] { EventWebinarRecord::fromMap("e", {{"capacity", 50.0}}); }, "capacity");
    expectReadError([] { EventWebinarRecord::fromMap("e", {{"capacity", "50"}}); }, "capacity");
    EXPECT_EQ(CommunityPost::fromMap("p", {{"reportCount", 3}}).reportCount, 3);
    expectReadError([] { CommunityPost::fromMap("p", {{"reportCount", 2.0}}); }, "reportCount");
}

TEST_F(OutreachRecords, WritersGiveTheStoredKeysAndReadBack)
{
    // startsAt is given as a stored timestamp so the written value can be compared with
    // storedStamp(); left absent, it would be written as the reading time.
    EventWebinarRecord event = EventWebinarRecord::fromMap("event-2", {{"capacity", 40}, {"startsAt", storedStamp()}});
    const ValueMap eventMap = event.toMap();
    // Every field is written in this fixed order, including the ones that were absent from the
    // input; the id goes to fromMap separately and is not among the written keys.
    EXPECT_EQ(eventMap.keys(), QStringList({"title", "summary", "category", "startsAt", "location", "capacity",
                                            "createdAt", "hostLabel", "isPublished", "meetingUrl", "notes"}));
    EXPECT_EQ(eventMap.value("capacity"), Value(40));
    EXPECT_EQ(eventMap.value("startsAt"), storedStamp());
    // Reading the written map back under the same id and writing it again must give an identical
    // map.
    EXPECT_EQ(EventWebinarRecord::fromMap(event.id, eventMap).toMap(), eventMap);

    const ValueMap storyMap = TestimonialEntry::fromMap("t", {{"featured", true}}).toMap();
    EXPECT_EQ(storyMap.keys(), QStringList({"studentLabel", "outcomeTitle", "story", "universityName", "courseName",
                                            "country", "intake", "createdAt", "featured", "isPublished"}));
    EXPECT_EQ(TestimonialEntry::fromMap("t", storyMap).toMap(), storyMap);

    CommunityPost post = CommunityPost::fromMap("university-uom-1", {{"groupId", "university-uom"},
                                                                     {"isHidden", true},
                                                                     {"hiddenBy", "mia@b"},
                                                                     {"createdAt", storedStamp()}});
    const ValueMap postMap = post.toMap();
    EXPECT_EQ(postMap.keys(), QStringList({"groupId", "groupLabel", "authorEmail", "authorLabel", "text", "createdAt",
                                           "isHidden", "isPinned", "reportCount", "hiddenBy"}));
    // reportCount was not stored, yet it is written as the integer 0.
    EXPECT_EQ(postMap.value("reportCount"), Value(0));
    EXPECT_EQ(CommunityPost::fromMap(post.id, postMap).toMap(), postMap);
    // createdAt reads back as the stored instant, not the reading time.
    EXPECT_EQ(post.createdAt, storedTime());
}

TEST_F(OutreachRecords, MistypedValuesFailTheRead)
{
    struct Case {
        const char* name;
        std::function<void()> read;
        QString key;
    };
    // Each case stores one key with a value of the wrong kind; a text that looks like a date, a
    // number or a flag is not converted, and neither is a number given for a flag.
    const Case cases[] = {
        {"event published as text", [] { EventWebinarRecord::fromMap("e", {{"isPublished", "yes"}}); }, "isPublished"},
        {"event start as text", [] { EventWebinarRecord::fromMap("e", {{"startsAt", "2026-01-01"}}); }, "startsAt"},
        {"story featured as number", [] { TestimonialEntry::fromMap("t", {{"featured", 1}}); }, "featured"},
        {"broadcast author as number", [] { BroadcastMessage::fromMap({{"authorEmail", 5}}); }, "authorEmail"},
        {"broadcast pinned as text", [] { BroadcastMessage::fromMap({{"pinned", "true"}}); }, "pinned"},
        {"post hidden by as flag", [] { CommunityPost::fromMap("p", {{"hiddenBy", false}}); }, "hiddenBy"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure raised inside expectReadError with the case name.
        SCOPED_TRACE(c.name);
        expectReadError(c.read, c.key);
    }
}

} // namespace
} // namespace velmora

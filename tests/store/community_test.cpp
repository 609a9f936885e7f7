/*
 * Tests the store's community features: a single shared load with loading, loaded and failed
 * flags, staff-only hidden posts, skipping of unreadable posts, group suggestions built from a
 * student's origin and universities, author names, posting and nickname rules, group feed order,
 * and reporting and moderation rights. Several tests pause reads with fault-injection holds. If a
 * hold set after the first read is never reached, no second read was started. The fixture adds
 * students to the store's memory, writes posts through CommunityPost::toMap so they match what the
 * store reads, and compares post lists by their ids.
 */
#include "tests/store/store_fixture.h"

#include "tests/store/store_test_data.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/store/community_nickname.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

class CommunityTest : public StoreTest {
protected:
    // Adds a student only to the store's in-memory list and returns a reference, so a test can
    // edit the record the store will read. The record lives while store->students holds its shared
    // pointer.
    StudentRecord& loaded(const QString& email, const QString& name = QStringLiteral("Ana Diaz"))
    {
        auto record = std::make_shared<StudentRecord>(name, email, QString(), QString(), QString());
        store->students.append(record);
        return *record;
    }

    // Every stored post has kAna as author and the text "Hello"; only id, group, time and the
    // hidden flag vary.
    void storePost(const QString& id, const QString& group, const QDateTime& createdAt, bool hidden = false)
    {
        CommunityPost post;
        post.id = id;
        post.groupId = group;
        post.authorEmail = kAna;
        post.text = QStringLiteral("Hello");
        post.createdAt = createdAt;
        post.isHidden = hidden;
        writeDocument(QStringLiteral("communityPosts/") + id, post.toMap());
    }

    static QStringList ids(const QList<CommunityPost>& posts)
    {
        QStringList out;
        for (const CommunityPost& post : posts)
            out.append(post.id);
        return out;
    }

    // Builds a university-kind group with the given id. The post id prefix in the posting test
    // comes from this id.
    static CommunityGroup group(const char* id)
    {
        return CommunityGroup { QString::fromUtf8(id), QStringLiteral("Leeds"), QString(),
            QStringLiteral("university") };
    }
};

TEST_F(CommunityTest, CallersShareOneLoadAndALoadedListIsNotReadAgain)
{
    storePost(QStringLiteral("p1"), QStringLiteral("g"), clock.now().addDays(-1));
    storePost(QStringLiteral("p2"), QStringLiteral("g"), clock.now());
    // The hold pauses the first read of communityPosts, so the test can start a second caller
    // while that read is still in progress.
    const auto hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));

    QCoro::Task<> first = store->ensureCommunityLoaded();
    QCoro::Task<> second = store->ensureCommunityLoaded();
    // Both callers have started before the read is released, and the store reports itself as
    // loading.
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    EXPECT_TRUE(store->communityLoading);
    // A second read would wait at a second hold that nobody releases.
    const auto secondHold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));
    hold->release();
    await(std::move(first));
    await(std::move(second));

    // secondHold was never reached, so both callers shared the one read.
    EXPECT_FALSE(secondHold->reached());
    EXPECT_TRUE(store->communityLoaded);
    EXPECT_FALSE(store->communityLoading);
    // Posts come newest first: p2, stored now, before p1 from a day earlier.
    EXPECT_EQ(ids(store->communityPosts), (QStringList { "p2", "p1" }));
    // Once loaded, another call does not read again.
    await(store->ensureCommunityLoaded());
    EXPECT_FALSE(secondHold->reached());
    // Drops the unreleased second hold and any other faults.
    db->faults().clear();
}

TEST_F(CommunityTest, AFailedLoadWaitsForARetry)
{
    CommunityPost kept;
    kept.id = QStringLiteral("kept");
    store->communityPosts = { kept };
    storePost(QStringLiteral("p1"), QStringLiteral("g"), clock.now());
    db->faults().failReads(QStringLiteral("communityPosts"));
    QSignalSpy changed(store.get(), &VelmoraStore::changed);

    // The failed load sets the failed flag, leaves loaded false, and keeps the earlier list
    // instead of emptying it.
    await(store->ensureCommunityLoaded());
    EXPECT_TRUE(store->communityLoadFailed);
    EXPECT_FALSE(store->communityLoaded);
    EXPECT_EQ(ids(store->communityPosts), QStringList { "kept" });

    // Redraws after the failure start nothing.
    const auto hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));
    // Snapshot of the signal count, so only notifications after the failure are counted.
    const int notified = int(changed.count());
    await(store->ensureCommunityLoaded());
    await(store->ensureCommunityLoaded());
    EXPECT_FALSE(hold->reached());
    EXPECT_EQ(changed.count(), notified);

    // An explicit retry starts a new read, and a redraw made during that read joins it rather than
    // starting a second one.
    QCoro::Task<> retry = store->retryCommunityLoad();
    QCoro::Task<> redraw = store->ensureCommunityLoaded();
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    const auto secondHold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));
    hold->release();
    await(std::move(retry));
    await(std::move(redraw));
    EXPECT_FALSE(secondHold->reached());
    EXPECT_TRUE(store->communityLoaded);
    EXPECT_FALSE(store->communityLoadFailed);
    // The successful retry replaces the earlier list entirely, so "kept" is gone.
    EXPECT_EQ(ids(store->communityPosts), QStringList { "p1" });
    db->faults().clear();
}

TEST_F(CommunityTest, OnlyStaffAskForHiddenPosts)
{
    storePost(QStringLiteral("shown"), QStringLiteral("g"), clock.now());
    storePost(QStringLiteral("hidden"), QStringLiteral("g"), clock.now().addDays(-1), true);
    struct Row {
        const char* name;
        std::optional<UserRole> role;
        QString email;
        QStringList expected;
    };
    // The role and email are set directly. A visitor has neither, a student sees only shown posts,
    // and staff also get the hidden post, listed after the newer shown post.
    const Row rows[] = {
        { "visitor", std::nullopt, QString(), { "shown" } },
        { "student", UserRole::student, kAna, { "shown" } },
        { "staff", UserRole::staff, kAdvisor, { "shown", "hidden" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store->currentRole = row.role;
        store->currentUserEmail = row.role ? std::optional<QString>(row.email) : std::nullopt;
        await(store->loadCommunityPostsFromCloud());
        EXPECT_EQ(ids(store->communityPosts), row.expected);
    }
}

TEST_F(CommunityTest, AnUnreadablePostIsLeftOutOfALoadedList)
{
    CommunityPost kept;
    kept.id = QStringLiteral("kept");
    store->communityPosts = { kept };
    storePost(QStringLiteral("p1"), QStringLiteral("g"), clock.now());
    ValueMap unreadable;
    // reportCount holds text instead of a number, which makes this document unreadable.
    unreadable[QStringLiteral("createdAt")] = Value(clock.now());
    unreadable[QStringLiteral("reportCount")] = Value(QStringLiteral("many"));
    unreadable[QStringLiteral("isHidden")] = Value(false);
    writeDocument(QStringLiteral("communityPosts/bad"), unreadable);

    await(store->loadCommunityPostsFromCloud());

    // The bad document is dropped and the rest of the load succeeds, so the stored list replaces
    // "kept" and the load counts as loaded, not failed.
    EXPECT_EQ(ids(store->communityPosts), QStringList { "p1" });
    EXPECT_FALSE(store->communityLoadFailed);
    EXPECT_TRUE(store->communityLoaded);
}

TEST_F(CommunityTest, GroupSuggestions)
{
    store->universities = universityRepository();
    const QString uom = store->universities[0].id;
    const QString second = store->universities[1].id;
    const QString third = store->universities[2].id;

    // Ana's universities come from three sources. uom appears in two of them, and "gone" is an id
    // missing from the repository.
    StudentRecord& ana = loaded(kAna);
    ana.countryOfOrigin = QStringLiteral("Sri Lanka");
    ana.shortlistedUniversityIds.insert(third);
    ana.shortlistedUniversityIds.insert(QStringLiteral("gone"));
    ana.shortlistedUniversityIds.insert(uom);
    ana.selectedCourseByUniversity.insert(second, QStringLiteral("msc"));
    ana.applicationRequestUniversityIds.insert(uom);

    // The padded, mixed-case address still finds Ana. The origin group comes first, with a
    // lowercase hyphenated id. Each known university appears once, in the order universities[0],
    // [1], [2], whatever order the ids were added in; the unknown "gone" id is left out.
    const QList<CommunityGroup> groups = store->communityGroupSuggestions(QStringLiteral(" Ana@example.com"));
    QStringList groupIds;
    for (const CommunityGroup& g : groups)
        groupIds.append(g.id);
    EXPECT_EQ(groupIds,
        (QStringList { "origin-sri-lanka", "university-" + uom, "university-" + second, "university-" + third }));
    EXPECT_EQ(groups[0].label, QStringLiteral("Sri Lanka students"));
    EXPECT_EQ(groups[0].kind, QStringLiteral("origin"));
    EXPECT_EQ(groups[1].label, store->universities[0].name);
    EXPECT_EQ(groups[1].description,
        QStringLiteral("Talk with other Velmora students interested in ") + store->universities[0].name + ".");

    // Not opted in: nothing recommended, whatever the universities.
    EXPECT_TRUE(store->recommendedCommunityGroups(kAna).isEmpty());
    ana.communityOptIn = true;
    EXPECT_EQ(store->recommendedCommunityGroups(kAna), groups);

    ana.countryOfOrigin = QStringLiteral("   ");
    // A blank origin drops the origin group, so a university group comes first.
    EXPECT_EQ(store->communityGroupSuggestions(kAna).value(0).kind, QStringLiteral("university"));
    // Drawing never inserts a student.
    EXPECT_TRUE(store->communityGroupSuggestions(QStringLiteral("nobody@example.com")).isEmpty());
    EXPECT_EQ(store->findStudent(QStringLiteral("nobody@example.com")), nullptr);
}

TEST_F(CommunityTest, AuthorNames)
{
    struct Row {
        const char* name;
        const char* nickname;
        const char* studentName;
        const char* shown;
    };
    // A trimmed nickname is shown when present. Otherwise, or when the nickname contains a phone
    // number or is too long, the first word of the trimmed name is shown, and "Student" when the
    // name is blank too.
    const Row rows[] = {
        { "nickname trimmed", "  Ana D  ", "Ana Diaz", "Ana D" },
        { "blank nickname: first word of the name", "   ", "  Ben   Okafor ", "Ben" },
        { "nothing to show", "", "   ", "Student" },
        { "nickname with a phone number is never shown", "call 07700 900123", "Cy Lee", "Cy" },
        { "nickname past the limit is never shown", "Dee the longest nickname anyone ever chose", "Dee Ray", "Dee" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A standalone record, not in the store, since communityDisplayName is static and reads
        // only the record it is given.
        StudentRecord student(QString::fromUtf8(row.studentName), kAna, QString(), QString(), QString());
        student.communityNickname = QString::fromUtf8(row.nickname);
        EXPECT_EQ(VelmoraStore::communityDisplayName(student), QString::fromUtf8(row.shown));
    }
}

TEST_F(CommunityTest, Posting)
{
    signIn(UserRole::student, kAna);
    StudentRecord& ana = loaded(kAna);
    ana.communityOptIn = true;

    struct Row {
        const char* name;
        const char* text;
        bool optedIn;
        bool posted;
    };
    // Rows run in order on the same store and session. Refused posts return false and add nothing;
    // only the last row posts, and its text is trimmed.
    const Row rows[] = {
        { "only blanks", "   ", true, false },
        { "phone number", "Call me on 07700 900123", true, false },
        { "e-mail address", "write to ana@example.com", true, false },
        { "not opted in", "Hello everyone", false, false },
        { "plain text", "  Hello everyone  ", true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ana.communityOptIn = row.optedIn;
        const qsizetype before = store->communityPosts.size();
        EXPECT_EQ(await(store->createCommunityPostAndSync(group("university-uom"), kAna, QString::fromUtf8(row.text))),
            row.posted);
        EXPECT_EQ(store->communityPosts.size(), before + (row.posted ? 1 : 0));
    }

    // The one accepted post; its id begins with the group id and a hyphen.
    const CommunityPost post = store->communityPosts.first();
    EXPECT_TRUE(post.id.startsWith(QStringLiteral("university-uom-")));
    EXPECT_EQ(post.text, QStringLiteral("Hello everyone"));
    // Ana has no nickname, so the label is the first word of "Ana Diaz".
    EXPECT_EQ(post.authorLabel, QStringLiteral("Ana"));
    EXPECT_EQ(post.authorEmail, kAna);
    const ValueMap stored = readDocument(QStringLiteral("communityPosts/") + post.id);
    EXPECT_EQ(stored.value(QStringLiteral("text")), Value(QStringLiteral("Hello everyone")));

    // A student posts only as themselves.
    loaded(kBen).communityOptIn = true;
    // Ben has opted in, but the session belongs to Ana, so posting as Ben throws instead of
    // returning false.
    EXPECT_THROW(await(store->createCommunityPostAndSync(group("g"), kBen, QStringLiteral("Hi"))), std::runtime_error);
}

TEST_F(CommunityTest, FeedOfAGroup)
{
    const auto post = [this](const char* id, const char* groupId, int daysAgo, bool pinned, bool hidden) {
        CommunityPost p;
        p.id = QString::fromUtf8(id);
        p.groupId = QString::fromUtf8(groupId);
        p.createdAt = clock.now().addDays(-daysAgo);
        p.isPinned = pinned;
        p.isHidden = hidden;
        return p;
    };
    // Six posts cover pinned and unpinned, different ages, a hidden post, and a post in another
    // group.
    store->communityPosts = { post("today", "g", 0, false, false), post("hidden", "g", 0, false, true),
        post("other", "h", 0, false, false), post("pinned-old", "g", 7, true, false),
        post("yesterday", "g", 1, false, false), post("pinned-new", "g", 2, true, false) };

    // Only visible posts of group "g" are listed. Pinned posts come first, newest first, so
    // "pinned-new" from two days ago leads "pinned-old" from seven. Unpinned posts follow, newest
    // first.
    EXPECT_EQ(ids(store->communityPostsForGroup(QStringLiteral("g"))),
        (QStringList { "pinned-new", "pinned-old", "today", "yesterday" }));
}

TEST_F(CommunityTest, ReportsAndModeration)
{
    storePost(QStringLiteral("p1"), QStringLiteral("g"), clock.now());
    await(store->loadCommunityPostsFromCloud());

    signIn(UserRole::student, kAna);
    // Three reports from a student raise the count locally and in the stored document, and the
    // post stays in the feed.
    for (int i = 0; i < 3; ++i)
        await(store->reportCommunityPostAndSync(QStringLiteral("p1")));
    EXPECT_EQ(store->communityPosts[0].reportCount, 3);
    EXPECT_EQ(readDocument(QStringLiteral("communityPosts/p1")).value(QStringLiteral("reportCount")), Value(3));
    EXPECT_EQ(store->communityPostsForGroup(QStringLiteral("g")).size(), 1);

    // Moderation is for staff alone.
    EXPECT_THROW(await(store->moderateCommunityPostAndSync(QStringLiteral("p1"), true)), std::runtime_error);
    // Clearing role and email turns the session into a visitor's, which is also refused.
    store->currentRole.reset();
    store->currentUserEmail.reset();
    EXPECT_THROW(await(store->moderateCommunityPostAndSync(QStringLiteral("p1"), true)), std::runtime_error);
    EXPECT_FALSE(store->communityPosts[0].isHidden);

    signIn(UserRole::staff, kAdvisor);
    await(store->moderateCommunityPostAndSync(QStringLiteral("p1"), true));
    EXPECT_TRUE(store->communityPosts[0].isHidden);
    EXPECT_EQ(store->communityPosts[0].hiddenBy, kAdvisor);
    // With nullopt for the hidden flag, only the pin changes and the post stays hidden.
    await(store->moderateCommunityPostAndSync(QStringLiteral("p1"), std::nullopt, true));
    EXPECT_TRUE(store->communityPosts[0].isHidden);
    EXPECT_TRUE(store->communityPosts[0].isPinned);
    EXPECT_EQ(store->communityPosts[0].hiddenBy, QString());
    const ValueMap stored = readDocument(QStringLiteral("communityPosts/p1"));
    EXPECT_EQ(stored.value(QStringLiteral("isHidden")), Value(true));
    EXPECT_EQ(stored.value(QStringLiteral("hiddenBy")), Value(QString()));
    // Moderation stores an updatedAt timestamp with the change.
    EXPECT_TRUE(stored.value(QStringLiteral("updatedAt")).isTimestamp());
}

TEST_F(CommunityTest, OnlyASignedInSessionReportsAPost)
{
    storePost(QStringLiteral("p1"), QStringLiteral("g"), clock.now());
    await(store->loadCommunityPostsFromCloud());

    // A desktop nobody is signed in to.
    try {
        // With nobody signed in, the report throws this exact message and changes neither the
        // local count nor the stored one.
        await(store->reportCommunityPostAndSync(QStringLiteral("p1")));
        ADD_FAILURE() << "a visitor reported a post";
    } catch (const std::runtime_error& refusal) {
        EXPECT_STREQ(refusal.what(), "Sign in to your own student account to continue.");
    }
    EXPECT_EQ(store->communityPosts[0].reportCount, 0);
    EXPECT_EQ(readDocument(QStringLiteral("communityPosts/p1")).value(QStringLiteral("reportCount")), Value(0));

    signIn(UserRole::staff, kAdvisor);
    // A staff session may report, and the stored count becomes 1.
    await(store->reportCommunityPostAndSync(QStringLiteral("p1")));
    EXPECT_EQ(readDocument(QStringLiteral("communityPosts/p1")).value(QStringLiteral("reportCount")), Value(1));
}

TEST_F(CommunityTest, Preference)
{
    signIn(UserRole::student, kAna);
    loaded(kAna);

    // Opting in trims the nickname, stores it on the student document, and adds a "Community
    // access enabled" update at the front of the student's updates.
    await(store->updateCommunityPreferenceAndSync(true, QStringLiteral("  Ana D "), kAna));
    StudentRecord* ana = store->findStudent(kAna);
    EXPECT_TRUE(ana->communityOptIn);
    EXPECT_EQ(ana->communityNickname, QStringLiteral("Ana D"));
    EXPECT_EQ(ana->liveUpdates.value(0).title, QStringLiteral("Community access enabled"));
    EXPECT_EQ(readDocument(QStringLiteral("students/") + kAna).value(QStringLiteral("communityNickname")),
        Value(QStringLiteral("Ana D")));

    // A new nickname with contact details is refused; nothing changes.
    EXPECT_THROW(await(store->updateCommunityPreferenceAndSync(true, QStringLiteral("ana@example.com"), kAna)),
        std::runtime_error);
    EXPECT_EQ(ana->communityNickname, QStringLiteral("Ana D"));

    // The nickname labels every post: 40 characters once trimmed, no more.
    const QString forty = QString(40, u'a');
    EXPECT_THROW(
        await(store->updateCommunityPreferenceAndSync(true, forty + QStringLiteral("b"), kAna)), std::runtime_error);
    EXPECT_EQ(ana->communityNickname, QStringLiteral("Ana D"));
    // The same refusal text is available from communityNicknameRefusal without calling the store.
    EXPECT_EQ(communityNicknameRefusal(forty + QStringLiteral("b")).value_or(QString()),
        QStringLiteral("Choose a shorter nickname: at most 40 characters are shown in the community."));
    // Padding is trimmed before the length check, so exactly 40 characters are accepted.
    await(store->updateCommunityPreferenceAndSync(true, QStringLiteral("  ") + forty + QStringLiteral(" "), kAna));
    EXPECT_EQ(ana->communityNickname, forty);

    // Leaving with a nickname stored before the check is never refused.
    ana->communityNickname = QStringLiteral("whatsapp me");
    // Snapshot of the update count; opting out adds no update and does not check the old nickname.
    const qsizetype updates = ana->liveUpdates.size();
    await(store->updateCommunityPreferenceAndSync(false, QStringLiteral("whatsapp me"), kAna));
    EXPECT_FALSE(ana->communityOptIn);
    EXPECT_EQ(ana->liveUpdates.size(), updates);

    // Someone else's preference.
    EXPECT_THROW(await(store->updateCommunityPreferenceAndSync(true, QStringLiteral("B"), kBen)), std::runtime_error);
}

} // namespace
} // namespace velmora::test

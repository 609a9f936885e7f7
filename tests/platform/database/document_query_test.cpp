/*
 * Checks that queries over a collection return exactly the matching documents, in a set order, on
 * both database kinds. writeUniversities lays down six universities that differ by value type,
 * missing fields and ties, plus look-alike documents in another collection and a subcollection;
 * each QueryCase refines the universities collection and names the ids it must return, and every
 * case runs twice so the second pass uses the index the first built. Further tests cover results
 * after later writes, ties settled by the bytes of ids, refused cursors and limits, paging with
 * startAfter, and subcollections outliving their parent.
 */
#include "tests/platform/database/database_fixture.h"

#include <QSet>

#include <functional>

namespace velmora::test {
namespace {

// Six universities that tell types, missing fields and ties apart.
void writeUniversities(DocumentDatabase& db)
{
    {
        // The expected orders need kT1 < kT2 < kT3: by createdAt the ids come b, f (kT1), e (kT2),
        // a, d (kT3). c has no createdAt, and e has no n, flag or isPublished.
        WriteBatch batch = db.batch();
        batch.set(db.doc("universities/a"), {{"kind", "x"}, {"n", 1}, {"flag", true}, {"createdAt", kT3}, {"isPublished", 1}});
        batch.set(db.doc("universities/b"), {{"kind", "x"}, {"n", 1.0}, {"flag", "true"}, {"createdAt", kT1},
                                             {"isPublished", 1.0}});
        batch.set(db.doc("universities/c"), {{"kind", "y"}, {"n", 2}, {"flag", true}, {"isPublished", 2}});
        batch.set(db.doc("universities/d"), {{"kind", "x"}, {"n", 2}, {"flag", nullptr}, {"createdAt", kT3},
                                             {"isPublished", 1}});
        batch.set(db.doc("universities/e"), {{"kind", "x"}, {"createdAt", kT2}});
        batch.set(db.doc("universities/f"), {{"kind", "X"}, {"n", 1}, {"flag", true}, {"createdAt", kT1},
                                             {"tags", Value::list({1, 2})}, {"isPublished", 1}});
        // Same fields in other collections must never leak into the results.
        batch.set(db.doc("leads/a"), {{"kind", "x"}, {"flag", true}, {"createdAt", kT1}});
        batch.set(db.doc("universities/a/courses/z"), {{"kind", "x"}, {"flag", true}, {"createdAt", kT1}});
        await(batch.commit());
    }
}

class QueryTest : public OnBothDatabasesTest {
protected:
    // Each test starts from the six universities and the look-alikes.
    void SetUp() override { writeUniversities(db); }
};
VELMORA_ON_BOTH_DATABASES(QueryTest);

// One row: refine is applied to the universities collection, and expected lists the ids it must
// return, in order.
struct QueryCase {
    const char* name;
    std::function<Query(const Query&)> refine;
    QStringList expected;
};

// TwoOrders traced: kind puts X (f) before x and drops c, which lacks createdAt; within x,
// createdAt descending gives d and a (both kT3, so ids descend), then e (kT2) and b (kT1).
const std::vector<QueryCase> kQueryCases = {
    {"WholeCollectionGoesById", [](const Query& q) { return q; }, {"a", "b", "c", "d", "e", "f"}},
    {"BoolIsNotText", [](const Query& q) { return q.where("flag", true); }, {"a", "c", "f"}},
    {"TextIsNotBool", [](const Query& q) { return q.where("flag", "true"); }, {"b"}},
    {"IntegerIsNotDouble", [](const Query& q) { return q.where("n", 1); }, {"a", "f"}},
    {"DoubleIsNotInteger", [](const Query& q) { return q.where("n", 1.0); }, {"b"}},
    {"NullMatchesStoredNullNotMissing", [](const Query& q) { return q.where("flag", nullptr); }, {"d"}},
    {"TextIsCaseSensitive", [](const Query& q) { return q.where("kind", "X"); }, {"f"}},
    {"FiltersCombine", [](const Query& q) { return q.where("kind", "x").where("flag", true); }, {"a"}},
    {"ListEquality", [](const Query& q) { return q.where("tags", Value::list({1, 2})); }, {"f"}},
    {"NothingMatches", [](const Query& q) { return q.where("kind", "z"); }, {}},
    {"OrderDropsDocumentsWithoutTheFieldTiesById",
     [](const Query& q) { return q.orderBy("createdAt"); }, {"b", "f", "e", "a", "d"}},
    {"DescendingOrderTiesByIdDescending",
     [](const Query& q) { return q.orderBy("createdAt", true); }, {"d", "a", "e", "f", "b"}},
    {"LimitAppliesAfterOrder", [](const Query& q) { return q.orderBy("createdAt", true).limit(3); }, {"d", "a", "e"}},
    {"FilterOrderAndLimit",
     [](const Query& q) { return q.where("kind", "x").orderBy("createdAt").limit(2); }, {"b", "e"}},
    {"TwoOrders", [](const Query& q) { return q.orderBy("kind").orderBy("createdAt", true); },
     {"f", "d", "a", "e", "b"}},
    {"LimitWithoutOrderGoesById", [](const Query& q) { return q.where("kind", "x").limit(2); }, {"a", "b"}},
    // a and f hold the integer 1, b the double 1.0: one value, so the id decides.
    {"IntegerAndDoubleOfOneValueTieById", [](const Query& q) { return q.orderBy("n"); }, {"a", "b", "f", "c", "d"}},
    {"IntegerAndDoubleOfOneValueTieByIdThroughTheIndex", [](const Query& q) { return q.orderBy("n").limit(4); },
     {"a", "b", "f", "c"}},
    {"IntegerAndDoubleOfOneValueTieByIdDescending", [](const Query& q) { return q.orderBy("n", true).limit(9); },
     {"d", "c", "f", "b", "a"}},
    {"IntegerAndDoubleOfOneValueAfterAFilter", [](const Query& q) { return q.where("kind", "x").orderBy("n"); },
     {"a", "b", "d"}},
    // isPublished is a field the shared backend indexes: its limited reads stop at the
    // limit, and the double 1.0 that shares the integer's place is passed over.
    {"LimitedFilterInAnIndexedOrderKeepsOnlyItsType",
     [](const Query& q) { return q.where("isPublished", 1).orderBy("isPublished", true).limit(3); }, {"f", "d", "a"}},
    {"LimitedFilterInAnIndexedOrderFromAPosition",
     [](const Query& q) {
         // A snapshot built in place instead of read: with isPublished ascending and filtered to
         // the integer 1, the matches are a, d and f (b holds the double 1.0), so after a, limit 1
         // gives d.
         return q.where("isPublished", 1).orderBy("isPublished").startAfter(DocumentSnapshot{
             "a", "universities/a", true, {{"isPublished", 1}}}).limit(1);
     },
     {"d"}},
    {"LimitedFilterWithoutOrderGoesById", [](const Query& q) { return q.where("isPublished", 1.0).limit(1); }, {"b"}},
};

class QueryTable : public OnBothDatabases<std::tuple<DatabaseKind, QueryCase>> {
protected:
    // Every row starts from the same universities.
    void SetUp() override { writeUniversities(db); }
};

TEST_P(QueryTable, ReturnsExactlyTheMatchingDocumentsInOrder)
{
    const Query query = testCase().refine(db.collection("universities"));
    EXPECT_EQ(idsOf(await(query.get())), testCase().expected);
    // A second run goes through the index the first one built.
    EXPECT_EQ(idsOf(await(query.get())), testCase().expected);
}

VELMORA_TABLE_ON_BOTH_DATABASES(QueryTable, kQueryCases);

TEST_P(QueryTest, WritesAfterAQueryKeepItsResultsCurrent)
{
    const Query flagged = db.collection("universities").where("flag", true);
    const Query byTime = db.collection("universities").orderBy("createdAt");
    ASSERT_EQ(idsOf(await(flagged.get())), (QStringList{"a", "c", "f"}));
    ASSERT_EQ(idsOf(await(byTime.get())), (QStringList{"b", "f", "e", "a", "d"}));

    // a loses flag true, b gains it and loses createdAt, c is removed, g is new with both fields,
    // and f is replaced by a document holding only kind, so it loses flag and createdAt.
    await(db.doc("universities/a").merge({{"flag", false}}));
    await(db.doc("universities/b").merge({{"flag", true}, {"createdAt", Value::deleteField()}}));
    await(db.doc("universities/c").remove());
    await(db.doc("universities/g").set({{"flag", true}, {"createdAt", Timestamp{0}}}));
    await(db.doc("universities/f").set({{"kind", "X"}}));

    EXPECT_EQ(idsOf(await(flagged.get())), (QStringList{"b", "g"}));
    // g's Timestamp{0} sorts before e's kT2; b and f drop out for lacking createdAt.
    EXPECT_EQ(idsOf(await(byTime.get())), (QStringList{"g", "e", "a", "d"}));
}

TEST_P(QueryTest, TiesGoByTheBytesOfTheIdsWhereTheirCharactersOrderOtherwise)
{
    // U+FF5E comes after the first half of a surrogate pair as UTF-16 and before the
    // whole character as UTF-8, which is the order of ids in both stores.
    const QString fullwidth = QString(QChar(0xff5e));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const CollectionReference ties = db.doc("universities/t").collection("courses");
    WriteBatch batch = db.batch();
    for (const QString& id : {emoji, fullwidth, QStringLiteral("z")})
        batch.set(ties.doc(id), {{"createdAt", kT1}, {"n", 1}});
    batch.set(ties.doc("a"), {{"createdAt", kT2}, {"n", 1.0}});
    await(batch.commit());
    // The ascending tie at kT1 goes by id bytes: z, then the fullwidth id, then the emoji; a
    // follows with its later kT2.
    EXPECT_EQ(idsOf(await(ties.orderBy("createdAt").get())), (QStringList{"z", fullwidth, emoji, "a"}));
    EXPECT_EQ(idsOf(await(ties.orderBy("createdAt", true).get())), (QStringList{"a", emoji, fullwidth, "z"}));
    // The integer 1 and the double 1.0 are one value.
    EXPECT_EQ(idsOf(await(ties.orderBy("n").orderBy("createdAt", true).get())),
        (QStringList{"a", emoji, fullwidth, "z"}));
    // All four n values equal 1, so the ids' byte order decides and the first two are a and z.
    EXPECT_EQ(idsOf(await(ties.orderBy("n").limit(2).get())), (QStringList{"a", "z"}));
}

TEST_P(QueryTest, StartAfterNeedsTheOrderedFields)
{
    const DocumentSnapshot c = await(db.doc("universities/c").get());
    // c has no createdAt, so it cannot mark a position in that order.
    EXPECT_EQ(failureCode(db.collection("universities").orderBy("createdAt").startAfter(c).get()), "invalid-argument");
    // A limit of 0 is refused as well.
    EXPECT_EQ(failureCode(db.collection("universities").limit(0).get()), "invalid-argument");
}

// One base query over the accommodations collection, paged by the test below.
struct PagingCase {
    const char* name;
    std::function<Query(const CollectionReference&)> query;
};

const std::vector<PagingCase> kPagingCases = {
    {"ById", [](const CollectionReference& c) { return Query(c); }},
    {"Filtered", [](const CollectionReference& c) { return c.where("provider", "amber").where("published", true); }},
    {"OrderedWithTies", [](const CollectionReference& c) { return c.orderBy("rank"); }},
    {"OrderedDescending", [](const CollectionReference& c) { return c.orderBy("rank", true); }},
    {"FilteredAndOrdered", [](const CollectionReference& c) { return c.where("provider", "amber").orderBy("rank"); }},
};

using Paging = OnBothDatabases<std::tuple<DatabaseKind, PagingCase>>;

TEST_P(Paging, PagesOfTenGiveEachDocumentOnceInQueryOrder)
{
    WriteBatch batch = db.batch();
    // 25 listings, l00 to l24, with rank i % 4 give many ties on rank; hidden and other fall
    // outside the provider and published filters.
    for (int i = 0; i < 25; ++i)
        batch.set(db.doc(QStringLiteral("accommodations/l%1").arg(i, 2, 10, QLatin1Char('0'))),
                  {{"provider", "amber"}, {"published", true}, {"rank", i % 4}});
    batch.set(db.doc("accommodations/hidden"), {{"provider", "amber"}, {"published", false}, {"rank", 9}});
    batch.set(db.doc("accommodations/other"), {{"provider", "elm"}, {"published", true}, {"rank", 9}});
    await(batch.commit());
    const Query base = testCase().query(db.collection("accommodations"));
    // The answer of one read: 27 documents for the unfiltered cases, 25 for the filtered ones.
    const QStringList whole = idsOf(await(base.get()));

    QStringList paged;
    std::vector<qsizetype> pageSizes;
    std::optional<DocumentSnapshot> cursor;
    // Pages of 10, each after the last document of the page before, until a page comes back short.
    for (;;) {
        Query page = base.limit(10);
        if (cursor)
            page = page.startAfter(*cursor);
        const QuerySnapshot result = await(page.get());
        pageSizes.push_back(result.size());
        paged += idsOf(result);
        if (result.size() < 10)
            break;
        cursor = result.docs.back();
    }
    ASSERT_GE(whole.size(), 25);
    // 27 gives pages of 10, 10 and 7 and 25 gives 10, 10 and 5, so a short third page ends the
    // loop in every case.
    EXPECT_EQ(pageSizes, (std::vector<qsizetype>{10, 10, whole.size() - 20}));
    EXPECT_EQ(paged, whole);
    // No id came back on two pages.
    EXPECT_EQ(QSet<QString>(paged.begin(), paged.end()).size(), whole.size());
}

VELMORA_TABLE_ON_BOTH_DATABASES(Paging, kPagingCases);

using SubCollections = OnBothDatabasesTest;
VELMORA_ON_BOTH_DATABASES(SubCollections);

TEST_P(SubCollections, SurviveTheParentsDeleteAndAreNotMembersOfIt)
{
    await(db.doc("students/ada").set({{"name", "Ada"}}));
    await(db.doc("students/ada/communicationLog/1").set({{"text", "hello"}}));
    await(db.doc("students/ghost/chats/9").set({{"text", "orphan"}}));

    // Removes only the parent document; its communicationLog document stays.
    await(db.doc("students/ada").remove());
    EXPECT_FALSE(await(db.doc("students/ada").get()).exists);
    EXPECT_TRUE(await(db.doc("students/ada/communicationLog/1").get()).exists);
    // students holds no documents: ghost was never written itself, only a document below it.
    EXPECT_TRUE(await(db.collection("students").get()).isEmpty());
    EXPECT_EQ(idsOf(await(db.collectionAt("students/ghost/chats").get())), QStringList{"9"});
    EXPECT_EQ(idsOf(await(db.doc("students/ada").collection("communicationLog").get())), QStringList{"1"});
}

} // namespace
} // namespace velmora::test

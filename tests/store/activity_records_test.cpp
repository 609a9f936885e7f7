/*
 * Checks the store's activity records: captured app errors, analytics events and audit trail
 * entries. The tests cover how many entries each list keeps and which drop out, where long text is
 * cut, what a signed-out caller gets, which records reach the database, and how the audit actor is
 * resolved. Failed writes for errors and analytics are swallowed, while a failed audit write
 * reaches the caller. Parameterized suites run one test body over a table of cases, each named
 * after its name field.
 */
#include "tests/store/store_fixture.h"

#include <QRegularExpression>

#include <functional>
#include <stdexcept>

namespace velmora::test {
namespace {

// Wraps the text as a runtime_error exception_ptr, the form captureAppError takes; the detail
// checks show the message becomes the record's detail.
std::exception_ptr errorWithText(const QString& text)
{
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

// One recorder with the cap it keeps its list to.
struct CapCase {
    // Test name suffix for the case.
    const char* name;
    // How many entries the list keeps.
    int cap;
    // Adds one entry labelled with the decimal form of i.
    std::function<QCoro::Task<>(VelmoraStore&, int)> record;
    // Reads the current length of the list being tested.
    std::function<qsizetype(const VelmoraStore&)> size;
    // Reads first(): the lists keep the newest entry at the front.
    std::function<QString(const VelmoraStore&)> newestLabel;
    // Reads last(), the oldest entry still kept.
    std::function<QString(const VelmoraStore&)> oldestLabel;
};

class ActivityCapTest : public StoreTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ActivityCapTest, KeepsTheNewestUpToTheCap)
{
    const CapCase& c = GetParam();
    auto offline = makeOfflineStore();
    // A staff identity is set directly, because analytics recorded while signed out are dropped
    // and would leave the list empty.
    offline->currentRole = UserRole::staff;
    offline->currentUserEmail = QStringLiteral("advisor@velmora.test");
    for (int i = 0; i <= c.cap; ++i)
        await(c.record(*offline, i));
    EXPECT_EQ(c.size(*offline), c.cap);
    EXPECT_EQ(c.newestLabel(*offline), QString::number(c.cap));
    // Record 0 was pushed out; record 1 is now the oldest kept.
    EXPECT_EQ(c.oldestLabel(*offline), QStringLiteral("1"));
}

// Three recorders with their caps: errors 60, analytics 240, audit 250. The last lambda names each
// instance after the case.
INSTANTIATE_TEST_SUITE_P(
    Store, ActivityCapTest,
    ::testing::Values(
        CapCase{"errors", 60,
                [](VelmoraStore& s, int i) {
                    return s.captureAppError(errorWithText(QString::number(i)), QStringLiteral("test"),
                                             QStringLiteral("Failure"));
                },
                [](const VelmoraStore& s) { return s.appErrors.size(); },
                [](const VelmoraStore& s) { return s.appErrors.first().detail; },
                [](const VelmoraStore& s) { return s.appErrors.last().detail; }},
        CapCase{"analytics", 240,
                [](VelmoraStore& s, int i) {
                    return s.trackAnalyticsEventAndSync(QStringLiteral("Test"), QString::number(i),
                                                        QStringLiteral("test_event"));
                },
                [](const VelmoraStore& s) { return s.analyticsEvents.size(); },
                [](const VelmoraStore& s) { return s.analyticsEvents.first().label; },
                [](const VelmoraStore& s) { return s.analyticsEvents.last().label; }},
        CapCase{"audit", 250,
                [](VelmoraStore& s, int i) {
                    return s.appendAuditTrailAndSync(QStringLiteral("Updated lead"), QStringLiteral("detail"),
                                                     QString::number(i), QStringLiteral("Lead"));
                },
                [](const VelmoraStore& s) { return s.auditTrail.size(); },
                [](const VelmoraStore& s) { return s.auditTrail.first().targetLabel; },
                [](const VelmoraStore& s) { return s.auditTrail.last().targetLabel; }}),
    [](const auto& info) { return std::string(info.param.name); });

// One detail length and the expected cut.
struct TruncationCase {
    const char* name;
    qsizetype length;
    qsizetype kept; // characters kept before "..."; -1 for the whole text
};

class ErrorDetailTruncation : public StoreTest, public ::testing::WithParamInterface<TruncationCase> {};

TEST_P(ErrorDetailTruncation, DetailIsCutAt1200)
{
    const QString text(GetParam().length, u'e');
    await(store->captureAppError(errorWithText(text), QStringLiteral("test"), QStringLiteral("Failure")));
    const QString& detail = store->appErrors.first().detail;
    // Text of exactly 1200 characters is kept whole. At 1201 or more, the first 1200 are kept and
    // "..." is appended, so the stored detail reaches 1203 characters.
    if (GetParam().kept < 0)
        EXPECT_EQ(detail, text);
    else
        EXPECT_EQ(detail, text.left(GetParam().kept) + QStringLiteral("..."));
}

INSTANTIATE_TEST_SUITE_P(Store, ErrorDetailTruncation,
                         ::testing::Values(TruncationCase{"exactly1200", 1200, -1},
                                           TruncationCase{"length1201", 1201, 1200},
                                           TruncationCase{"length5000", 5000, 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stack trace follows the same rule with a limit of 2200. A missing stack trace is stored as an
// empty string. An analytics label is cut to 200 characters and "..." is added.
TEST_F(StoreTest, StackAndLabelLimits)
{
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    ErrorCaptureOptions withStack;
    withStack.stackTrace = QString(2200, u's');
    await(store->captureAppError(errorWithText(QStringLiteral("x")), QStringLiteral("a"), QStringLiteral("A"),
                                 withStack));
    EXPECT_EQ(store->appErrors.first().stackTrace, QString(2200, u's'));

    withStack.stackTrace = QString(2201, u's');
    await(store->captureAppError(errorWithText(QStringLiteral("x")), QStringLiteral("a"), QStringLiteral("A"),
                                 withStack));
    EXPECT_EQ(store->appErrors.first().stackTrace, QString(2200, u's') + QStringLiteral("..."));

    await(store->captureAppError(errorWithText(QStringLiteral("x")), QStringLiteral("a"), QStringLiteral("A")));
    EXPECT_EQ(store->appErrors.first().stackTrace, QString());

    await(store->trackAnalyticsEventAndSync(QStringLiteral("Test"), QString(250, u'l'), QStringLiteral("t")));
    EXPECT_EQ(store->analyticsEvents.first().label, QString(200, u'l') + QStringLiteral("..."));
}

TEST_F(StoreTest, SignedOutErrorsStayLocalAndAnalyticsDoNothing)
{
    // Nobody is signed in on this fixture store.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    // A signed-out analytics call is ignored entirely: no entry, no changed signal and nothing
    // stored.
    await(store->trackAnalyticsEventAndSync(QStringLiteral("Auth"), QStringLiteral("x"), QStringLiteral("t")));
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(await(db->collection(QStringLiteral("appAnalytics")).get()).isEmpty());

    // A signed-out error is still kept locally with an empty actor and the guest role, and it
    // signals a change. It is never written to the database.
    await(store->captureAppError(errorWithText(QStringLiteral("boom")), QStringLiteral("hook"),
                                 QStringLiteral("Uncaught asynchronous error")));
    ASSERT_EQ(store->appErrors.size(), 1);
    const AppErrorRecord& error = store->appErrors.first();
    EXPECT_EQ(error.actorEmail, QString());
    EXPECT_EQ(error.roleLabel, QStringLiteral("guest"));
    EXPECT_EQ(error.severity, QStringLiteral("Error"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(await(db->collection(QStringLiteral("appErrors")).get()).isEmpty());
}

TEST_F(StoreTest, SignedInRecordsAreStored)
{
    // The leading space and capitals are removed from the signed-in address before it is recorded
    // as the actor.
    signIn(UserRole::staff, QStringLiteral(" Advisor@Velmora.test"));
    ErrorCaptureOptions options;
    // Context entries are stored as a map inside the error document.
    options.context.insert(QStringLiteral("studentEmail"), QStringLiteral("ana@example.com"));
    await(store->captureAppError(errorWithText(QStringLiteral("boom")), QStringLiteral("uploadDocumentAndSync"),
                                 QStringLiteral("Student document upload failed"), options));
    const AppErrorRecord& error = store->appErrors.first();
    EXPECT_TRUE(error.id.startsWith(QStringLiteral("app-error-")));
    EXPECT_EQ(error.actorEmail, QStringLiteral("advisor@velmora.test"));
    EXPECT_EQ(error.roleLabel, QStringLiteral("staff"));
    const ValueMap stored = readDocument(QStringLiteral("appErrors/") + error.id);
    EXPECT_EQ(stored.value(QStringLiteral("source")), Value(QStringLiteral("uploadDocumentAndSync")));
    EXPECT_EQ(stored.value(QStringLiteral("context"))[QStringLiteral("studentEmail")],
              Value(QStringLiteral("ana@example.com")));

    // writeToCloud false keeps this second error in memory only, so the stored count stays at 1.
    ErrorCaptureOptions local;
    local.writeToCloud = false;
    await(store->captureAppError(errorWithText(QStringLiteral("again")), QStringLiteral("loadAppErrorsFromCloud"),
                                 QStringLiteral("Failed to load runtime error reports"), local));
    EXPECT_EQ(await(db->collection(QStringLiteral("appErrors")).get()).size(), 1);

    // The duration is stored as given, in milliseconds.
    AnalyticsOptions timed;
    timed.durationMs = 1532;
    await(store->trackAnalyticsEventAndSync(QStringLiteral("Performance"), QStringLiteral("Live catalogue loaded"),
                                            QStringLiteral("catalog_load"), timed));
    const AnalyticsEventRecord& event = store->analyticsEvents.first();
    EXPECT_TRUE(event.id.startsWith(QStringLiteral("analytics-")));
    const ValueMap storedEvent = readDocument(QStringLiteral("appAnalytics/") + event.id);
    EXPECT_EQ(storedEvent.value(QStringLiteral("durationMs")), Value(1532));
    EXPECT_EQ(storedEvent.value(QStringLiteral("roleLabel")), Value(QStringLiteral("staff")));
}

TEST_F(StoreTest, FailingErrorAndAnalyticsWritesNeverFailTheCaller)
{
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    // Both collections reject every write. Each call must still return normally and keep its local
    // entry.
    db->faults().failWrites(QStringLiteral("appErrors"));
    db->faults().failWrites(QStringLiteral("appAnalytics"));
    EXPECT_NO_THROW(await(store->captureAppError(errorWithText(QStringLiteral("boom")), QStringLiteral("s"),
                                                 QStringLiteral("T"))));
    EXPECT_NO_THROW(await(store->trackAnalyticsEventAndSync(QStringLiteral("C"), QStringLiteral("L"),
                                                            QStringLiteral("t"))));
    EXPECT_EQ(store->appErrors.size(), 1);
    EXPECT_EQ(store->analyticsEvents.size(), 1);
}

TEST_F(StoreTest, FailingAuditWriteReachesTheCallerAfterTheEntryIsKept)
{
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    // Unlike errors and analytics, a failed audit write reaches the caller, and only after the
    // entry has been added locally.
    db->faults().failWrites(QStringLiteral("auditTrail"));
    EXPECT_THROW(await(store->appendAuditTrailAndSync(QStringLiteral("Updated lead"), QStringLiteral("d"),
                                                      QStringLiteral("Lead A"), QStringLiteral("Lead"))),
                 ServiceError);
    ASSERT_EQ(store->auditTrail.size(), 1);
    EXPECT_EQ(store->auditTrail.first().targetLabel, QStringLiteral("Lead A"));
}

TEST_F(StoreTest, AuditEntriesAreWrittenWholeWithDistinctIds)
{
    // The fixture clock does not advance, so both entries get the same timestamp.
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    // Same action in the same millisecond (the clock stands still).
    await(store->appendAuditTrailAndSync(QStringLiteral("Booked consultation"), QStringLiteral("first"),
                                         QStringLiteral("Ana"), QStringLiteral("Consultation")));
    await(store->appendAuditTrailAndSync(QStringLiteral("Booked consultation"), QStringLiteral("second"),
                                         QStringLiteral("Ana"), QStringLiteral("Consultation")));
    ASSERT_EQ(store->auditTrail.size(), 2);
    const QString newest = store->auditTrail.at(0).id;
    const QString older = store->auditTrail.at(1).id;
    // Ids differ even for the same action and the same millisecond.
    EXPECT_NE(newest, older);
    // The id pattern is "audit-", then digits, then the action in lower case with spaces turned
    // into hyphens.
    const QRegularExpression format(QStringLiteral("^audit-\\d+-booked-consultation$"));
    EXPECT_TRUE(format.match(newest).hasMatch()) << newest.toStdString();
    EXPECT_EQ(readDocument(QStringLiteral("auditTrail/") + older).value(QStringLiteral("detail")),
              Value(QStringLiteral("first")));
    // The stored entry has exactly these seven keys in this order, and the id is not one of them.
    EXPECT_EQ(readDocument(QStringLiteral("auditTrail/") + newest).keys(),
              (QStringList{QStringLiteral("actorEmail"), QStringLiteral("actorLabel"), QStringLiteral("action"),
                           QStringLiteral("targetType"), QStringLiteral("targetLabel"), QStringLiteral("detail"),
                           QStringLiteral("createdAt")}));
}

struct ActorCase {
    // Test name suffix for the case.
    const char* name;
    // The address set as the current user; nullopt means signed out.
    std::optional<QString> signedIn;
    // The actor passed to the call; empty fields are left to the store to fill in.
    AuditActor actor;
    // The actor address the entry must record.
    QString email;
    // The actor label the entry must record.
    QString label;
};

class AuditActorTest : public StoreTest, public ::testing::WithParamInterface<ActorCase> {};

TEST_P(AuditActorTest, ActorAndLabel)
{
    const ActorCase& c = GetParam();
    auto offline = makeOfflineStore();
    offline->currentUserEmail = c.signedIn;
    await(offline->appendAuditTrailAndSync(QStringLiteral("Logged communication"), QString(), QString(),
                                           QStringLiteral("Communication"), c.actor));
    EXPECT_EQ(offline->auditTrail.first().actorEmail, c.email);
    EXPECT_EQ(offline->auditTrail.first().actorLabel, c.label);
}

// Signed out with no actor, the system actor is used. Otherwise the address is trimmed and
// lower-cased and the label is its part before '@'. A given actor wins over the signed-in user and
// keeps its own label. An address without '@' is used whole as its own label.
INSTANTIATE_TEST_SUITE_P(
    Store, AuditActorTest,
    ::testing::Values(
        ActorCase{"signedOutUsesTheSystemActor", std::nullopt, {}, QStringLiteral("system@velmora.test"),
                  QStringLiteral("system")},
        ActorCase{"studentByLocalPart", QStringLiteral("Ana.Lee@Example.com "), {},
                  QStringLiteral("ana.lee@example.com"), QStringLiteral("ana.lee")},
        ActorCase{"staffOutsideTheDirectoryByLocalPart", QStringLiteral("new.advisor@velmora.test"), {},
                  QStringLiteral("new.advisor@velmora.test"), QStringLiteral("new.advisor")},
        ActorCase{"givenActorWins", QStringLiteral("advisor@velmora.test"),
                  AuditActor{QStringLiteral(" Other@Example.com"), QStringLiteral("Someone")},
                  QStringLiteral("other@example.com"), QStringLiteral("Someone")},
        ActorCase{"addressWithoutAt", std::nullopt, AuditActor{QStringLiteral("robot"), std::nullopt},
                  QStringLiteral("robot"), QStringLiteral("robot")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test

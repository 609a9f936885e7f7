/*
 * Checks how VelmoraStore signs people in, registers students, sends password resets and queues
 * verification emails, using the store, sign-in service and document database that SessionTest
 * provides. Each test sets up accounts, injected write faults or stored documents, awaits one
 * store coroutine, and then checks both the store's in-memory state (role, session flag, students,
 * audit trail, analytics) and the documents that reached the database. Registration is checked as
 * an ordered chain: verification request, student document, welcome email, then audit entry. After
 * a failure, a retry or a later session finishes only the steps still open. Parameterised suites
 * cover where the chain stops, the two ways a kept registration is completed, and how the greeting
 * name is chosen.
 */
#include "tests/store/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace velmora::test {
namespace {

// Adds helpers shared by every sign-in test; the store, sign-in service and database all come from
// SessionTest.
class SignInTest : public SessionTest {
protected:
    // The password the tests sign in and register with, so a registered account can be signed in
    // again later with the same value.
    QString password() const { return kPassword; }

    // Registers kAna with fixed details and both trailing consent flags true. Passing a null phone
    // lets a test check that an absent field leaves the stored phone as it was.
    QCoro::Task<> registerAna(QString phone = QStringLiteral("0700 000"))
    {
        return store->registerStudent(QStringLiteral("Ana Lima"), kAna, std::move(phone), QStringLiteral("Brazil"),
                                      QStringLiteral("September 2026"), password(), true);
    }

    // Counts every document in a collection by awaiting a full get; tests use it to prove a side
    // record was written once and not repeated.
    qsizetype documents(const QString& collection)
    {
        return await(db->collection(collection).get()).size();
    }

    // Counts the analytics events of one type that the store recorded in memory, so a test can
    // show a sign-in or registration logged exactly one event.
    qsizetype analytics(const QString& type) const
    {
        return std::count_if(store->analyticsEvents.begin(), store->analyticsEvents.end(),
                             [&](const AnalyticsEventRecord& e) { return e.type == type; });
    }
};

// A store made without a backend must refuse each account action by throwing, not report success.
TEST_F(SignInTest, WithoutBackendNothingSignsInRegistersOrResets)
{
    // makeOfflineStore gives a store with no backend services, separate from the fixture's own
    // store.
    auto offline = makeOfflineStore();
    const QString pw = password();
    EXPECT_THROW(await(offline->signInStudent(kAna, pw)), std::runtime_error);
    EXPECT_THROW(await(offline->signInStaff(kRowan, pw)), std::runtime_error);
    EXPECT_THROW(await(offline->finalizeStaffSignIn(kRowan)), std::runtime_error);
    EXPECT_THROW(await(offline->registerStudent(QStringLiteral("Ana"), kAna, {}, {}, {}, pw, false)),
                 std::runtime_error);
    // A reset the service never saw must not read as sent.
    EXPECT_THROW(await(offline->sendPasswordReset(kAna)), std::runtime_error);
    // After all the refusals, no role, address or session was set, and no student record was
    // created.
    EXPECT_EQ(offline->currentRole, std::nullopt);
    EXPECT_EQ(offline->currentUserEmail, std::nullopt);
    EXPECT_FALSE(offline->sessionReady);
    EXPECT_TRUE(offline->students.isEmpty());
}

// Two accounts are added so the same student entry point can be tried with a student address and a
// staff address.
TEST_F(SignInTest, StudentSignInActivatesTheSessionTheAddressDecides)
{
    addAccount(kAna, QStringLiteral("Ana"));
    addAccount(kRowan, QStringLiteral("Rowan"));
    // Spaces and capitals are passed on purpose: the padded, mixed-case address must still end up
    // as kAna.
    await(store->signInStudent(QStringLiteral(" Ana@Example.com "), password()));
    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_EQ(store->currentUserEmail, kAna);
    EXPECT_TRUE(store->sessionReady);
    // Exactly one student_sign_in event, so a sign-in is not counted twice.
    EXPECT_EQ(analytics(QStringLiteral("student_sign_in")), 1);

    // Signing out first makes the second sign-in start from no session.
    await(store->signOut());
    // The student screen does not decide the role: a staff address gives staff.
    await(store->signInStudent(kRowan, password()));
    EXPECT_EQ(store->currentRole, UserRole::staff);
}

// A refused password must leave the store exactly as it was, including emitting no change signal.
TEST_F(SignInTest, RefusedCredentialsChangeNothing)
{
    addAccount(kAna);
    // The spy counts each emission of changed, so a zero count proves no screen was told to
    // refresh.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    try {
        await(store->signInStudent(kAna, QStringLiteral("wrong password")));
        ADD_FAILURE() << "signed in with a wrong password";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid-credential"));
    }
    EXPECT_EQ(store->currentRole, std::nullopt);
    EXPECT_FALSE(store->sessionReady);
    EXPECT_EQ(changed.size(), 0);
}

// A staff account with an enrolled authenticator gets a challenge instead of a session; only
// resolving it and then finalising starts the session.
TEST_F(SignInTest, StaffSecondFactorChallengeReachesTheCallerAndFinalisingCompletesTheSession)
{
    addAccount(kRowan, QStringLiteral("Rowan"));
    // The returned secret is later used to produce the code that answers the challenge.
    const QString secret = enrolAuthenticator(kRowan);

    // Declared outside the try so the resolver taken from the challenge outlives the catch block.
    std::shared_ptr<MultiFactorResolver> resolver;
    try {
        await(store->signInStaff(kRowan, password()));
        ADD_FAILURE() << "no second factor was asked for";
    } catch (const MultiFactorRequiredError& challenge) {
        EXPECT_EQ(challenge.code(), QStringLiteral("multi-factor-auth-required"));
        resolver = challenge.resolver();
    }
    // One enrolled authenticator must give exactly one hint; the test resolves with that hint's
    // uid.
    ASSERT_TRUE(resolver);
    ASSERT_EQ(resolver->hints().size(), 1u);
    // While the challenge is open, nothing about the session may be set.
    EXPECT_EQ(store->currentRole, std::nullopt);
    EXPECT_EQ(store->currentUserEmail, std::nullopt);
    EXPECT_FALSE(store->sessionReady);

    // Answers the challenge at the sign-in service; the store's own state changes only in the next
    // step.
    await(resolver->resolve(resolver->hints().front().uid, authenticatorCode(secret)));
    // Finalising must follow the resolve; it is what sets the role, mfaSatisfied and sessionReady.
    await(store->finalizeStaffSignIn(kRowan));
    EXPECT_EQ(store->currentRole, UserRole::staff);
    EXPECT_TRUE(store->mfaSatisfied);
    EXPECT_TRUE(store->sessionReady);
    // The staff sign-in event is counted once, at finalising, not when the challenge was raised.
    EXPECT_EQ(analytics(QStringLiteral("staff_sign_in")), 1);
}

// Without an enrolled factor, signInStaff completes the session itself and mfaSatisfied stays
// false.
TEST_F(SignInTest, StaffWithoutSecondFactorSignsInDirectly)
{
    addAccount(kRowan, QStringLiteral("Rowan"));
    await(store->signInStaff(kRowan, password()));
    EXPECT_EQ(store->currentRole, UserRole::staff);
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_TRUE(store->sessionReady);
}

// Finalising is refused both when the service has nobody signed in and when it has a different
// account signed in.
TEST_F(SignInTest, FinalisingNeedsTheAccountTheServiceSignedIn)
{
    addAccount(kRowan);
    addAccount(QStringLiteral("other@velmora.test"));
    EXPECT_THROW(await(store->finalizeStaffSignIn(kRowan)), std::runtime_error);
    // signInAtService signs in at the service only, leaving the store unaware, so just the address
    // check can refuse.
    signInAtService(QStringLiteral("other@velmora.test"));
    EXPECT_THROW(await(store->finalizeStaffSignIn(kRowan)), std::runtime_error);
    EXPECT_EQ(store->currentRole, std::nullopt);
}

// A successful registration creates the account at the sign-in service, the student record and
// document, both queued emails, an audit entry and one analytics event.
TEST_F(SignInTest, RegistrationMakesTheAccountRecordsAndSession)
{
    await(registerAna());

    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->email, kAna);
    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_TRUE(store->sessionReady);

    // Dereferenced without a null check: registration must have created the in-memory student
    // record.
    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_EQ(ana.name, QStringLiteral("Ana Lima"));
    EXPECT_TRUE(ana.acceptedPolicies);
    EXPECT_TRUE(ana.marketingOptIn);
    // The account-created line is first in liveUpdates.
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Account created"));

    // Consent is checked in the stored document as well as in memory, so it survives a restart.
    const ValueMap stored = readDocument(kAnaDoc);
    EXPECT_EQ(stored.value(QStringLiteral("acceptedPolicies")), Value(true));

    const auto verification = await(db->collection(QStringLiteral("verificationEmailRequests")).get());
    ASSERT_EQ(verification.size(), 1);
    // The verification request holds exactly these five fields, compared in the order keys()
    // returns them.
    EXPECT_EQ(verification.docs[0].data.keys(),
              (QStringList{"email", "recipientName", "createdBy", "status", "createdAt"}));
    EXPECT_EQ(verification.docs[0].data.value(QStringLiteral("recipientName")), Value("Ana Lima"));

    const auto welcome = await(db->collection(QStringLiteral("outboundEmails")).get());
    ASSERT_EQ(welcome.size(), 1);
    EXPECT_EQ(welcome.docs[0].data.value(QStringLiteral("templateKind")), Value("welcome"));
    // The welcome email's context carries only the intake.
    EXPECT_EQ(welcome.docs[0].data.value(QStringLiteral("context")),
              Value::map({{QStringLiteral("intake"), QStringLiteral("September 2026")}}));
    // Queued before the session started, so the new student made the request.
    EXPECT_EQ(welcome.docs[0].data.value(QStringLiteral("createdBy")), Value(kAna));

    // The registration's audit entry is the last one, and it names the student as the actor.
    ASSERT_FALSE(store->auditTrail.isEmpty());
    const AuditTrailEntry& audit = store->auditTrail.last();
    EXPECT_EQ(audit.action, QStringLiteral("Created student account"));
    EXPECT_EQ(audit.detail, QStringLiteral("Ana Lima registered for the September 2026 intake."));
    EXPECT_EQ(audit.actorEmail, kAna);
    EXPECT_EQ(analytics(QStringLiteral("student_register")), 1);
}

// The side record whose write fails, and what the steps before it left behind: the
// steps run in order and stop at the failure.
struct RegistrationFailure {
    // Used as the suffix of the generated test name.
    const char* name;
    // The collection whose writes are made to fail.
    const char* failingPath;
    // Whether a verification request document remains after the failure.
    bool verificationQueued;
    // Whether the student document was stored before the failure.
    bool studentSaved;
    // Whether the welcome email was queued before the failure.
    bool welcomeQueued;
    // Whether the in-memory audit trail holds an entry after the failure.
    bool auditKept;
};

class RegistrationSteps : public SignInTest, public ::testing::WithParamInterface<RegistrationFailure> {};

TEST_P(RegistrationSteps, StopAtTheFailureWithTheAccountCreated)
{
    // One failing collection per instance; every earlier step succeeds.
    const RegistrationFailure& c = GetParam();
    // From here on, writes to the named collection fail, while writes to other collections still
    // go through.
    db->faults().failWrites(QString::fromUtf8(c.failingPath));
    try {
        await(registerAna());
        ADD_FAILURE() << "the registration did not stop";
    } catch (const std::runtime_error& e) {
        // Worded for the student: no database text, no file path.
        EXPECT_EQ(QString::fromUtf8(e.what()),
            QStringLiteral("Your account was created, but Velmora could not finish setting it up just now. "
                           "Press Create Student Account again to finish; your details are kept."));
    }

    // The account at the sign-in service survives whichever step fails, so the retry must work
    // with an account that already exists.
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->email, kAna);
    // Each side record matches the flags of the case: steps before the failing one are done, and
    // steps after it never started.
    EXPECT_EQ(documents(QStringLiteral("verificationEmailRequests")), c.verificationQueued ? 1 : 0);
    EXPECT_EQ(documentExists(kAnaDoc), c.studentSaved);
    EXPECT_EQ(documents(QStringLiteral("outboundEmails")), c.welcomeQueued ? 1 : 0);
    EXPECT_EQ(!store->auditTrail.isEmpty(), c.auditKept);
    // The in-memory record keeps the consent even when the student document was never stored.
    EXPECT_TRUE(store->findStudent(kAna)->acceptedPolicies);
    // No session starts while any step is unfinished.
    EXPECT_EQ(store->currentRole, std::nullopt);
    EXPECT_FALSE(store->sessionReady);
    // The raw cause goes to appErrors, since the exception shown to the student holds none of it.
    ASSERT_FALSE(store->appErrors.isEmpty()) << "the cause is kept for staff";

    // Pressing again finishes the steps still open, each done once.
    await(registerAna());
    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_TRUE(store->sessionReady);
    // Exactly one of each: steps done in the first run are not repeated.
    EXPECT_EQ(documents(QStringLiteral("verificationEmailRequests")), 1);
    EXPECT_TRUE(documentExists(kAnaDoc));
    EXPECT_EQ(documents(QStringLiteral("outboundEmails")), 1);
    // One registration audit entry even in the audit case, where the first run already kept one in
    // memory.
    EXPECT_EQ(std::count_if(store->auditTrail.begin(), store->auditTrail.end(),
                  [](const AuditTrailEntry& e) { return e.action == QStringLiteral("Created student account"); }),
        1);
    // The account-created timeline line is also added only once across both runs.
    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_EQ(std::count_if(ana.liveUpdates.begin(), ana.liveUpdates.end(),
                  [](const StudentUpdateEntry& e) { return e.title == QStringLiteral("Account created"); }),
        1);
    // After completion, the sign-in service no longer holds registration details.
    EXPECT_TRUE(await(auth->registrationDetails()).isEmpty()) << "the document holds the details now";
}

// In the audit case everything before the audit write was stored, and the in-memory trail still
// holds the entry although its write failed.
INSTANTIATE_TEST_SUITE_P(
    Store, RegistrationSteps,
    ::testing::Values(RegistrationFailure{"verification", "verificationEmailRequests", false, false, false, false},
                      RegistrationFailure{"studentSave", "students", true, false, false, false},
                      RegistrationFailure{"welcomeEmail", "outboundEmails", true, true, false, false},
                      RegistrationFailure{"audit", "auditTrail", true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A retry after a failed registration signs in to the account made on the first try, so a
// different password is refused.
TEST_F(SignInTest, PressingAgainChecksThePasswordOfTheAccountJustMade)
{
    // Forces the first registration to stop at its first step, leaving only the account behind.
    db->faults().failWrites(QStringLiteral("verificationEmailRequests"));
    EXPECT_THROW(await(registerAna()), std::runtime_error);
    try {
        await(
            store->registerStudent(QStringLiteral("Ana Lima"), kAna, {}, {}, {}, QStringLiteral("another one"), true));
        ADD_FAILURE() << "finished with another password";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid-credential"));
    }
    EXPECT_EQ(store->currentRole, std::nullopt);
    // The right password still finishes the registration after the refused attempt.
    await(registerAna());
    EXPECT_EQ(store->currentRole, UserRole::student);
}

// How the program comes back to an account whose registration stopped before the
// student document was stored.
struct KeptRegistrationCase {
    // Used as the suffix of the generated test name.
    const char* name;
    bool signInAgain; // signed out and in again; otherwise the kept session is restored
};

// Runs the same recovery check for both ways of returning.
class KeptRegistration : public SignInTest, public ::testing::WithParamInterface<KeptRegistrationCase> { };

TEST_P(KeptRegistration, TheNextSessionCompletesTheRecordFromTheKeptDetails)
{
    // The documents database is busy past its timeout for the whole first run.
    db->faults().failWrites(QString(), 50);
    EXPECT_THROW(await(store->registerStudent(QStringLiteral("Ana Lima"), kAna, QStringLiteral("0700 000"),
                     QStringLiteral("Brazil"), QStringLiteral("September 2026"), password(), true)),
        std::runtime_error);
    // The first run got the account created but no student document stored.
    EXPECT_FALSE(documentExists(kAnaDoc));
    // Faults are cleared before the restart so the next session's writes go through.
    db->faults().clear();

    // The program ends and starts again.
    store.reset();
    if (GetParam().signInAgain)
        await(auth->signOut());
    // A new store over the same services, as a program restart would build it.
    store = std::make_unique<VelmoraStore>(true, &services);
    if (GetParam().signInAgain)
        await(store->signInStudent(kAna, password()));
    else
        await(store->bootstrap());
    ASSERT_EQ(store->currentUserEmail, kAna);
    // Completion can run after sign-in or bootstrap returns, so the test polls until both the
    // document and the audit entry appear.
    ASSERT_TRUE(waitUntil([&] { return documentExists(kAnaDoc) && !store->auditTrail.isEmpty(); }));

    const ValueMap stored = readDocument(kAnaDoc);
    // Each typed detail must come from the details kept at the first run, not from defaults.
    for (const auto& [key, typed] : { std::pair { "name", "Ana Lima" }, std::pair { "phone", "0700 000" },
             std::pair { "countryOfOrigin", "Brazil" }, std::pair { "intake", "September 2026" } })
        EXPECT_EQ(stored.value(QString::fromUtf8(key)), Value(QString::fromUtf8(typed))) << key;
    EXPECT_EQ(stored.value(QStringLiteral("acceptedPolicies")), Value(true));
    EXPECT_EQ(stored.value(QStringLiteral("marketingOptIn")), Value(true));
    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_EQ(ana.name, QStringLiteral("Ana Lima"));
    EXPECT_TRUE(ana.acceptedPolicies);
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Account created"));
    EXPECT_EQ(documents(QStringLiteral("outboundEmails")), 1);
    EXPECT_EQ(documents(QStringLiteral("verificationEmailRequests")), 1);
    EXPECT_EQ(store->auditTrail.last().action, QStringLiteral("Created student account"));
    // The kept details are cleared once the document holds them, so a later session has nothing to
    // redo.
    EXPECT_TRUE(await(auth->registrationDetails()).isEmpty());
}

// SignInAgain signs out and in; SessionRestored restores the kept session with bootstrap.
INSTANTIATE_TEST_SUITE_P(Store, KeptRegistration,
    ::testing::Values(KeptRegistrationCase { "SignInAgain", true }, KeptRegistrationCase { "SessionRestored", false }),
    [](const auto& info) { return std::string(info.param.name); });

// A staff address is refused before anything is made: no account, no student record, no change
// signal.
TEST_F(SignInTest, StaffAddressesCannotRegister)
{
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    try {
        await(store->registerStudent(QStringLiteral("Rowan"), kRowan, {}, {}, {}, password(), false));
        ADD_FAILURE() << "a staff address registered";
    } catch (const std::runtime_error& e) {
        // Only the key phrase is matched, so the test does not depend on the rest of the message.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Staff addresses cannot register")));
    }
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_EQ(changed.size(), 0);
}

// When the service reports the address in use, no student record is left holding the consent that
// was just given.
TEST_F(SignInTest, AnAddressInUseLeavesNoConsentBehind)
{
    addAccount(kAna);
    try {
        await(registerAna());
        ADD_FAILURE() << "registered an address in use";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("email-already-in-use"));
    }
    EXPECT_EQ(store->findStudent(kAna), nullptr);
    EXPECT_FALSE(auth->currentUser());
}

// Registering over a record already in memory replaces only the fields given.
TEST_F(SignInTest, RegisteringAKnownRecordOverwritesOnlyGivenFields)
{
    // ensureStudent returns a reference to the record it creates, so studyInterest can be set
    // directly on it.
    StudentRecord& known = store->ensureStudent(kAna, {QStringLiteral("Old name"), QStringLiteral("0711"),
                                                       QStringLiteral("Kenya"), QStringLiteral("January 2026")});
    known.studyInterest = QStringLiteral("Data science");
    // A null phone is not given, so the record's old phone stays, while name and country are
    // replaced.
    await(registerAna(QString()));
    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_EQ(ana.name, QStringLiteral("Ana Lima"));
    EXPECT_EQ(ana.phone, QStringLiteral("0711"));
    EXPECT_EQ(ana.countryOfOrigin, QStringLiteral("Brazil"));
    EXPECT_EQ(ana.studyInterest, QStringLiteral("Data science"));
}

// A stored placeholder must not override what the student types, and it must keep the timeline
// line and the shared document that staff added.
TEST_F(SignInTest, RegistrationOverAStoredPlaceholderKeepsTheTypedDetailsAndTheSharedDocument)
{
    // Staff shared a document with the address before the student registered: the
    // share stored a placeholder with its timeline line.
    const Value shareLine = Value::map({ { QStringLiteral("id"), QStringLiteral("live-update-1") },
        { QStringLiteral("title"), QStringLiteral("Document shared by staff") },
        { QStringLiteral("detail"), QStringLiteral("Visa guide has been uploaded.") },
        { QStringLiteral("timestamp"), Value(clock.now().addDays(-1)) }, { QStringLiteral("isRead"), false } });
    // Placeholder values for each field, plus the share's timeline line, stored before any account
    // exists.
    writeDocument(kAnaDoc,
        { { "name", "New Student" }, { "email", kAna }, { "phone", "" }, { "countryOfOrigin", "Not set" },
            { "intake", "Upcoming intake" }, { "liveUpdates", Value::list({ shareLine }) } });
    // The shared document lives in a subcollection under the student document.
    writeDocument(kAnaDoc + QStringLiteral("/staffDocuments/staff-doc-1"),
        { { "title", "Visa guide" }, { "fileName", "guide.pdf" }, { "uploadedBy", kRowan },
            { "uploadedAt", Value(clock.now().addDays(-1)) } });

    await(registerAna());

    const StudentRecord& ana = *store->findStudent(kAna);
    const ValueMap stored = readDocument(kAnaDoc);
    // The typed details replace every placeholder value in the stored document.
    for (const auto& [key, typed] : { std::pair { "name", "Ana Lima" }, std::pair { "phone", "0700 000" },
             std::pair { "countryOfOrigin", "Brazil" }, std::pair { "intake", "September 2026" } })
        EXPECT_EQ(stored.value(QString::fromUtf8(key)), Value(QString::fromUtf8(typed))) << key;
    EXPECT_EQ(ana.name, QStringLiteral("Ana Lima"));
    EXPECT_EQ(ana.countryOfOrigin, QStringLiteral("Brazil"));
    EXPECT_EQ(ana.intake, QStringLiteral("September 2026"));
    EXPECT_EQ(ana.phone, QStringLiteral("0700 000"));

    // The stored list and the shared document stay beside the new account's line.
    ASSERT_EQ(stored.value(QStringLiteral("liveUpdates")).toList().size(), 2u);
    QStringList titles;
    for (const StudentUpdateEntry& entry : ana.liveUpdates)
        titles << entry.title;
    // In memory the new account-created line comes first, ahead of the older share line.
    EXPECT_EQ(titles, (QStringList { QStringLiteral("Account created"), QStringLiteral("Document shared by staff") }));
    ASSERT_EQ(ana.sharedDocuments.size(), 1);
    EXPECT_EQ(ana.sharedDocuments.first().fileName, QStringLiteral("guide.pdf"));

    const auto welcome = await(db->collection(QStringLiteral("outboundEmails")).get());
    ASSERT_EQ(welcome.size(), 1);
    // The welcome email greets the typed name, not the placeholder's name.
    EXPECT_EQ(welcome.docs[0].data.value(QStringLiteral("recipientName")), Value("Ana Lima"));
    EXPECT_EQ(welcome.docs[0].data.value(QStringLiteral("context")),
        Value::map({ { QStringLiteral("intake"), QStringLiteral("September 2026") } }));
    // Searched by action rather than taken as the last entry, since other entries may follow it.
    const auto audit = std::find_if(store->auditTrail.begin(), store->auditTrail.end(),
        [](const AuditTrailEntry& e) { return e.action == QStringLiteral("Created student account"); });
    ASSERT_NE(audit, store->auditTrail.end());
    EXPECT_EQ(audit->detail, QStringLiteral("Ana Lima registered for the September 2026 intake."));
    // Both labels use the typed name, not the placeholder's name.
    EXPECT_EQ(audit->actorLabel, QStringLiteral("Ana Lima"));
    EXPECT_EQ(audit->targetLabel, QStringLiteral("Ana Lima"));
}

// Password resets are passed to the sign-in service; success is shown only by the awaits not
// throwing.
TEST_F(SignInTest, PasswordResetGoesToTheService)
{
    addAccount(kAna);
    // A padded, mixed-case address is accepted.
    await(store->sendPasswordReset(QStringLiteral("  ana@example.com ")));
    // Unknown addresses are answered alike.
    await(store->sendPasswordReset(QStringLiteral("nobody@example.com")));
}

// Parameters for one greeting case: what the caller passes, the record's name, the account's
// display name, and the greeting expected.
struct GreetingCase {
    const char* name;
    // nullopt means the caller passes no name at all.
    std::optional<QString> given;
    QString recordName; // empty: no record
    QString displayName;
    QString expected;
};

// Runs the greeting check once per case.
class VerificationGreeting : public SignInTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(VerificationGreeting, FirstNonBlankName)
{
    const GreetingCase& c = GetParam();
    addAccount(kAna, c.displayName, false);
    // A signed-in user is needed, since the request is made for the current user.
    signInAtService(kAna);
    // Only a null recordName skips the record; nothingGreetsStudent passes a non-null empty
    // string, so it creates a record with an empty name.
    if (!c.recordName.isNull())
        store->ensureStudent(kAna).name = c.recordName;
    await(store->resendCurrentUserVerificationEmail(c.given));
    const auto requests = await(db->collection(QStringLiteral("verificationEmailRequests")).get());
    ASSERT_EQ(requests.size(), 1);
    // Only one request is queued per run, so docs[0] is the request for this case.
    EXPECT_EQ(requests.docs[0].data.value(QStringLiteral("recipientName")), Value(c.expected));
    // Queued under the signed-in student's address.
    EXPECT_EQ(requests.docs[0].data.value(QStringLiteral("createdBy")), Value(kAna));
}

// Names are trimmed and blank ones skipped in order: given, record, display name, then the fixed
// word. For example, " Ana " gives "Ana", while a given "  " falls through to "Record".
INSTANTIATE_TEST_SUITE_P(
    Store, VerificationGreeting,
    ::testing::Values(GreetingCase{"given", QStringLiteral(" Ana "), QStringLiteral("Record"), QStringLiteral("Display"),
                                   QStringLiteral("Ana")},
                      GreetingCase{"blankGivenUsesRecord", QStringLiteral("  "), QStringLiteral("Record"),
                                   QStringLiteral("Display"), QStringLiteral("Record")},
                      GreetingCase{"blankRecordUsesDisplayName", std::nullopt, QStringLiteral(" "),
                                   QStringLiteral(" Display "), QStringLiteral("Display")},
                      GreetingCase{"noRecordUsesDisplayName", std::nullopt, QString(), QStringLiteral("Display"),
                                   QStringLiteral("Display")},
                      GreetingCase{"nothingGreetsStudent", std::nullopt, QStringLiteral(""), QString(),
                                   QStringLiteral("Student")}),
    [](const auto& info) { return std::string(info.param.name); });

// With no signed-in user, a verification request is refused and the status reads unverified. With
// a verified account it reads verified, and without a backend both checks pass.
TEST_F(SignInTest, VerificationStateAndRequestsNeedASignedInUser)
{
    try {
        // The exact message is checked because it is what the screen shows.
        await(store->resendCurrentUserVerificationEmail());
        ADD_FAILURE() << "queued a verification without a user";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No signed-in user email is available for verification.");
    }
    EXPECT_FALSE(store->currentUserEmailVerified());
    EXPECT_FALSE(await(store->refreshCurrentUserVerificationStatus()));

    // A signed-in, verified account reports verified both from the cached state and after a
    // refresh.
    addAccount(kAna, {}, true);
    signInAtService(kAna);
    EXPECT_TRUE(store->currentUserEmailVerified());
    EXPECT_TRUE(await(store->refreshCurrentUserVerificationStatus()));
    // Asking for a verification never lists the address as a new student.
    await(store->resendCurrentUserVerificationEmail());
    EXPECT_EQ(store->findStudent(kAna), nullptr);

    // Without a backend, verification is treated as done and a resend returns without throwing.
    auto offline = makeOfflineStore();
    EXPECT_TRUE(offline->currentUserEmailVerified());
    EXPECT_TRUE(await(offline->refreshCurrentUserVerificationStatus()));
    await(offline->resendCurrentUserVerificationEmail());
}

} // namespace
} // namespace velmora::test

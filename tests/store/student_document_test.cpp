/*
 * Tests how a student record is saved as one whole document under students/<email> and read back:
 * the saved fields and their order, the reading rules for absent, null, mistyped, duplicate and
 * unordered values, documents that cannot be read, placeholders merged with what is stored, map
 * keys that were removed, and failing or offline saves. The fixture signs in as kAna. knownStudent
 * fills her record so a rule that keeps or resets a field can be seen, and loadAna writes a stored
 * document and loads it through the store.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "app/records/record_reading.h"

#include <functional>

namespace velmora::test {
namespace {

// A stored timestamp at the given hour, UTC, on a day of February 2026.
Value inFebruary(int day, int hour = 9)
{
    return Value(QDateTime(QDate(2026, 2, day), QTime(hour, 0), QTimeZone::utc()));
}

// A complete, unread notification map whose title is "Title " followed by the id, dated by day.
Value notificationMap(const QString& id, int day)
{
    return Value::map({{QStringLiteral("id"), id},
                       {QStringLiteral("title"), QStringLiteral("Title ") + id},
                       {QStringLiteral("detail"), QStringLiteral("Detail")},
                       {QStringLiteral("createdAt"), inFebruary(day)},
                       {QStringLiteral("kind"), QStringLiteral("Application")},
                       {QStringLiteral("isRead"), false}});
}

// An enabled subscription created on 1 February. updatedDay sets the order the reader sorts by.
ValueMap subscriptionMap(const QString& token, int updatedDay)
{
    return ValueMap{{QStringLiteral("token"), token},
                    {QStringLiteral("platform"), QStringLiteral("macos")},
                    {QStringLiteral("createdAt"), inFebruary(1)},
                    {QStringLiteral("updatedAt"), inFebruary(updatedDay)},
                    {QStringLiteral("enabled"), true}};
}

// Ana's own session, unless a test signs in as staff.
class StudentDocumentTest : public StoreTest {
protected:
    StudentDocumentTest() { signIn(UserRole::student, kAna); }

    // A student session's record, filled so that a reading rule that keeps or resets a
    // field shows.
    StudentRecord& knownStudent()
    {
        // Every text field is set here, so a stored document that leaves a field absent shows
        // whether the field is kept.
        StudentRecord& s = store->ensureStudent(kAna, {QStringLiteral("Ana"), QStringLiteral("0700"),
                                                       QStringLiteral("Kenya"), QStringLiteral("September 2026")});
        // Push is on and one live update is present, which are values a missing profile or a
        // missing list should reset.
        s.notificationPreferences.pushEnabled = true;
        s.liveUpdates.append(StudentUpdateEntry::fromMap(
            ValueMap{{QStringLiteral("id"), QStringLiteral("u1")}, {QStringLiteral("title"), QStringLiteral("Old")}}));
        return s;
    }

    // Overwrites the stored document first, so the load reads exactly the given map. The record
    // must exist afterwards, because the pointer is dereferenced.
    StudentRecord& loadAna(ValueMap stored)
    {
        writeDocument(kAnaDoc, std::move(stored));
        await(store->loadStudentFromCloud(kAna));
        return *store->findStudent(kAna);
    }
};

TEST_F(StudentDocumentTest, SaveWritesTheWholeDocumentAndReadsBackTheSame)
{
    StudentRecord& s = store->ensureStudent(kAna);
    s.name = QStringLiteral("Ana Lee");
    s.phone = QStringLiteral("+44 7000");
    s.currentCity = QStringLiteral("Leeds");
    s.acceptedPolicies = true;
    s.communityNickname = QStringLiteral("ana");
    s.budgetPlanner.tuitionFee = 15000;
    s.pushSubscriptions.append(PushSubscriptionRecord::fromMap(subscriptionMap(QStringLiteral("tok"), 3)));
    s.shortlistedUniversityIds.insert(QStringLiteral("leeds"));
    s.shortlistedUniversityIds.insert(QStringLiteral("york"));
    s.selectedCourseByUniversity.insert(QStringLiteral("leeds"), QStringLiteral("msc-data"));
    s.bookedEventIds.insert(QStringLiteral("event-1"));
    s.uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("passport.pdf"));
    s.notifications.append(StudentNotificationEntry::fromMap(notificationMap(QStringLiteral("n1"), 4).toMap()));
    s.arrivalChecklist.insert(QStringLiteral("Register with a GP"), true);
    s.arrivalChecklist.insert(QStringLiteral("Buy a winter coat"), false);
    await(store->saveStudentToCloud(s));

    const ValueMap stored = readDocument(kAnaDoc);
    // The document always holds all 35 fields, starting with name and ending with updatedAt.
    // Adding a field to the record changes this count.
    ASSERT_EQ(stored.size(), 35);
    EXPECT_EQ(stored.keys().first(), QStringLiteral("name"));
    EXPECT_EQ(stored.keys().last(), QStringLiteral("updatedAt"));
    EXPECT_EQ(stored.value(QStringLiteral("role")), Value(QStringLiteral("student")));
    EXPECT_TRUE(stored.value(QStringLiteral("updatedAt")).isTimestamp());
    // An ordered set is written as a list in insertion order.
    EXPECT_EQ(stored.value(QStringLiteral("shortlistedUniversityIds")),
              Value::list({QStringLiteral("leeds"), QStringLiteral("york")}));

    // A second store of Ana's reads it into a fresh record.
    VelmoraStore other(true, &services);
    other.currentRole = UserRole::student;
    other.currentUserEmail = kAna;
    await(other.loadStudentFromCloud(kAna));
    const StudentRecord* read = other.findStudent(kAna);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name, QStringLiteral("Ana Lee"));
    EXPECT_EQ(read->phone, QStringLiteral("+44 7000"));
    EXPECT_EQ(read->currentCity, QStringLiteral("Leeds"));
    EXPECT_TRUE(read->acceptedPolicies);
    EXPECT_EQ(read->budgetPlanner.tuitionFee, 15000);
    ASSERT_EQ(read->pushSubscriptions.size(), 1);
    EXPECT_EQ(read->pushSubscriptions.first().token, QStringLiteral("tok"));
    EXPECT_EQ(read->shortlistedUniversityIds, s.shortlistedUniversityIds);
    EXPECT_EQ(read->selectedCourseByUniversity, s.selectedCourseByUniversity);
    EXPECT_EQ(read->bookedEventIds, s.bookedEventIds);
    EXPECT_EQ(read->uploadedDocuments, s.uploadedDocuments);
    ASSERT_EQ(read->notifications.size(), 1);
    EXPECT_EQ(read->notifications.first().id, QStringLiteral("n1"));
    EXPECT_EQ(read->arrivalChecklist, s.arrivalChecklist);
}

// The role written comes from the record being a student, not from the session, so a staff save
// still writes "student".
TEST_F(StudentDocumentTest, StaffSavesStillWriteAStudentDocument)
{
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    await(store->saveStudentToCloud(store->ensureStudent(kAna)));
    EXPECT_EQ(readDocument(kAnaDoc).value(QStringLiteral("role")), Value(QStringLiteral("student")));
}

struct ReadingCase {
    const char* name;
    ValueMap stored;
    std::function<void(const StudentRecord&)> check;
};

// Each case loads one stored map over the known record and checks the result.
class StudentReadingRules : public StudentDocumentTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(StudentReadingRules, Apply)
{
    // Fills the record first, so the check can tell a kept field from a reset one.
    knownStudent();
    GetParam().check(loadAna(GetParam().stored));
}

// Text that is absent or null keeps the value in memory, while an absent profile or list is reset
// to its default. Non-map subscriptions are skipped, and the rest are sorted by updatedAt, newest
// first. Map values become text, duplicate ids keep their first position, and notifications are
// sorted by createdAt, newest first.
INSTANTIATE_TEST_SUITE_P(
    Store, StudentReadingRules,
    ::testing::Values(
        ReadingCase{"absentTextKeepsTheField",
                    {{QStringLiteral("name"), QStringLiteral("Ana Stored")}},
                    [](const StudentRecord& s) {
                        EXPECT_EQ(s.name, QStringLiteral("Ana Stored"));
                        EXPECT_EQ(s.phone, QStringLiteral("0700"));
                        EXPECT_EQ(s.countryOfOrigin, QStringLiteral("Kenya"));
                    }},
        ReadingCase{"nullTextKeepsTheField",
                    {{QStringLiteral("phone"), nullptr}},
                    [](const StudentRecord& s) { EXPECT_EQ(s.phone, QStringLiteral("0700")); }},
        ReadingCase{"absentProfileResetsIt",
                    {},
                    [](const StudentRecord& s) {
                        EXPECT_TRUE(s.notificationPreferences.emailEnabled);
                        EXPECT_FALSE(s.notificationPreferences.pushEnabled);
                        EXPECT_TRUE(s.notificationPreferences.consultationAlerts);
                    }},
        ReadingCase{"absentListEmptiesIt", {}, [](const StudentRecord& s) { EXPECT_TRUE(s.liveUpdates.isEmpty()); }},
        ReadingCase{"subscriptionsSkipNonMapsNewestFirst",
                    {{QStringLiteral("pushSubscriptions"),
                      Value::list({QStringLiteral("stray"), Value(subscriptionMap(QStringLiteral("older"), 2)),
                                   Value(subscriptionMap(QStringLiteral("newer"), 5))})}},
                    [](const StudentRecord& s) {
                        ASSERT_EQ(s.pushSubscriptions.size(), 2);
                        EXPECT_EQ(s.pushSubscriptions.at(0).token, QStringLiteral("newer"));
                        EXPECT_EQ(s.pushSubscriptions.at(1).token, QStringLiteral("older"));
                    }},
        ReadingCase{"mapValuesBecomeText",
                    {{QStringLiteral("uploadedDocuments"), Value::map({{QStringLiteral("Passport"), 5}})}},
                    [](const StudentRecord& s) {
                        EXPECT_EQ(s.uploadedDocuments.value(QStringLiteral("Passport")), QStringLiteral("5"));
                    }},
        ReadingCase{"idArraysCollapseDuplicates",
                    {{QStringLiteral("shortlistedUniversityIds"),
                      Value::list({QStringLiteral("york"), QStringLiteral("leeds"), QStringLiteral("york")})}},
                    [](const StudentRecord& s) {
                        EXPECT_EQ(s.shortlistedUniversityIds,
                                  (records::OrderedSet<QString>{QStringLiteral("york"), QStringLiteral("leeds")}));
                    }},
        ReadingCase{"notificationsNewestFirst",
                    {{QStringLiteral("notifications"),
                      Value::list({notificationMap(QStringLiteral("old"), 2), notificationMap(QStringLiteral("new"), 9),
                                   notificationMap(QStringLiteral("mid"), 5)})}},
                    [](const StudentRecord& s) {
                        ASSERT_EQ(s.notifications.size(), 3);
                        EXPECT_EQ(s.notifications.at(0).id, QStringLiteral("new"));
                        EXPECT_EQ(s.notifications.at(2).id, QStringLiteral("old"));
                    }},
        ReadingCase{"checklistOverTheBuiltInItems",
                    {{QStringLiteral("arrivalChecklist"),
                      Value::map({{QStringLiteral("Register with a GP"), true},
                                  {QStringLiteral("Open a UK bank account"), QStringLiteral("yes")},
                                  {QStringLiteral("Find a gym"), true}})}},
                    [](const StudentRecord& s) {
                        // There are 7 built-in items, and a stored item not among them is added at
                        // the end, giving 8. Only a stored true counts as done, so "yes" reads as
                        // false and 2 items are done.
                        ASSERT_EQ(s.arrivalChecklist.size(), 8);
                        const auto keys = s.arrivalChecklist.keys();
                        EXPECT_EQ(keys.at(0), QStringLiteral("Secure your accommodation plan"));
                        EXPECT_EQ(keys.at(7), QStringLiteral("Find a gym"));
                        EXPECT_TRUE(s.arrivalChecklist.value(QStringLiteral("Register with a GP")));
                        EXPECT_FALSE(s.arrivalChecklist.value(QStringLiteral("Open a UK bank account")));
                        EXPECT_TRUE(s.arrivalChecklist.value(QStringLiteral("Find a gym")));
                        int done = 0;
                        for (const auto& [item, isDone] : s.arrivalChecklist)
                            done += isDone ? 1 : 0;
                        EXPECT_EQ(done, 2);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The student is told that her record cannot be read and whom to ask, at the load and
// at every save, which writes nothing over the stored document.
TEST_F(StudentDocumentTest, ABadKeyLeavesTheRecordAsItWasAndNothingIsSavedOverIt)
{
    // Sets the contact address that the error sentence names.
    Settings withContact = storeTestSettings();
    withContact.publicContactEmail = QStringLiteral("help@velmora.test");
    const ScopedDeploymentSettings contact(withContact);
    const std::string sentence = "Your student record cannot be read, so your changes cannot be saved. Please "
                                 "contact Velmora at help@velmora.test so the team can check it.";
    StudentRecord& s = knownStudent();
    // phone holds a number where text is expected, so the load rejects the whole document rather
    // than taking name and currentCity from it.
    const ValueMap unreadable { { QStringLiteral("name"), QStringLiteral("Half Applied") },
        { QStringLiteral("phone"), 5 }, { QStringLiteral("currentCity"), QStringLiteral("Leeds") } };
    writeDocument(kAnaDoc, unreadable);
    try {
        await(store->loadStudentFromCloud(kAna));
        ADD_FAILURE() << "the load succeeded";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), sentence);
    }
    // The record is still the known one, because nothing from the rejected document was applied.
    EXPECT_EQ(s.name, QStringLiteral("Ana"));
    EXPECT_EQ(s.phone, QStringLiteral("0700"));
    EXPECT_EQ(s.liveUpdates.size(), 1);
    EXPECT_TRUE(s.notificationPreferences.pushEnabled);

    try {
        // The save after the failed load fails with the same sentence. The stored document is then
        // compared to check that nothing was written over it.
        await(store->updateStudentProfileAndSync(kAna, { .name = QStringLiteral("Ana"), .currentCity = QStringLiteral("York") }));
        ADD_FAILURE() << "the save succeeded";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), sentence);
    }
    EXPECT_EQ(readDocument(kAnaDoc), unreadable);
}

// A record made by studentByEmail before any load is a placeholder. Saving it first reads the
// stored document and merges the two. Stored text wins over the placeholder's defaults, visaStatus
// comes from the placeholder, and lists put the placeholder's entries first ("leeds", then "york";
// "n2", then "n1").
TEST_F(StudentDocumentTest, APlaceholderIsReadBeforeItIsSaved)
{
    writeDocument(kAnaDoc, {{QStringLiteral("name"), QStringLiteral("Ana Stored")},
                            {QStringLiteral("phone"), QStringLiteral("0711")},
                            {QStringLiteral("shortlistedUniversityIds"), Value::list({QStringLiteral("york")})},
                            {QStringLiteral("notifications"), Value::list({notificationMap(QStringLiteral("n1"), 2)})}});
    // A staff operation on a student not loaded yet: the record is a placeholder.
    StudentRecord& s = store->studentByEmail(kAna);
    s.visaStatus = QStringLiteral("In progress");
    s.shortlistedUniversityIds.insert(QStringLiteral("leeds"));
    s.notifications.prepend(StudentNotificationEntry::fromMap(notificationMap(QStringLiteral("n2"), 8).toMap()));
    await(store->saveStudentToCloud(s));

    const ValueMap stored = readDocument(kAnaDoc);
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("Ana Stored")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("0711")));
    // Neither side set countryOfOrigin, so the default "Not set" is written.
    EXPECT_EQ(stored.value(QStringLiteral("countryOfOrigin")), Value(QStringLiteral("Not set")));
    EXPECT_EQ(stored.value(QStringLiteral("visaStatus")), Value(QStringLiteral("In progress")));
    EXPECT_EQ(stored.value(QStringLiteral("shortlistedUniversityIds")),
              Value::list({QStringLiteral("leeds"), QStringLiteral("york")}));
    const ValueList& notifications = stored.value(QStringLiteral("notifications")).toList();
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications.at(0)[QStringLiteral("id")], Value(QStringLiteral("n2")));
    EXPECT_EQ(notifications.at(1)[QStringLiteral("id")], Value(QStringLiteral("n1")));
    // The record in memory is the merged student too.
    EXPECT_EQ(s.name, QStringLiteral("Ana Stored"));
    EXPECT_EQ(s.visaStatus, QStringLiteral("In progress"));
}

// With nothing stored there is nothing to merge, so the placeholder's defaults, such as "New
// Student", are written as they are.
TEST_F(StudentDocumentTest, APlaceholderWithoutStoredDocumentIsWrittenAsItIs)
{
    StudentRecord& s = store->studentByEmail(kAna);
    s.phone = QStringLiteral("0722");
    await(store->saveStudentToCloud(s));
    const ValueMap stored = readDocument(kAnaDoc);
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("New Student")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("0722")));
}

// Keys removed in memory disappear from the stored maps, because the save writes whole maps. Only
// the built-in checklist items remain: 7 after "Find a gym" is removed.
TEST_F(StudentDocumentTest, RemovedMapKeysAreRemovedFromTheStoredDocument)
{
    StudentRecord& s = loadAna(
        {{QStringLiteral("selectedCourseByUniversity"),
          Value::map({{QStringLiteral("leeds"), QStringLiteral("msc-data")}, {QStringLiteral("york"), QStringLiteral("ma-history")}})},
         {QStringLiteral("uploadedDocuments"), Value::map({{QStringLiteral("Passport"), QStringLiteral("p.pdf")}})},
         {QStringLiteral("arrivalChecklist"), Value::map({{QStringLiteral("Find a gym"), true}})}});
    s.selectedCourseByUniversity.remove(QStringLiteral("leeds"));
    s.uploadedDocuments.remove(QStringLiteral("Passport"));
    s.arrivalChecklist.remove(QStringLiteral("Find a gym"));
    await(store->saveStudentToCloud(s));

    const ValueMap stored = readDocument(kAnaDoc);
    EXPECT_EQ(stored.value(QStringLiteral("selectedCourseByUniversity")),
              Value::map({{QStringLiteral("york"), QStringLiteral("ma-history")}}));
    EXPECT_TRUE(stored.value(QStringLiteral("uploadedDocuments")).toMap().isEmpty());
    EXPECT_FALSE(stored.value(QStringLiteral("arrivalChecklist")).toMap().contains(QStringLiteral("Find a gym")));
    EXPECT_EQ(stored.value(QStringLiteral("arrivalChecklist")).toMap().size(), 7);

    // The next save has nothing left to remove.
    s.uploadedDocuments.insert(QStringLiteral("Visa"), QStringLiteral("v.pdf"));
    await(store->saveStudentToCloud(s));
    EXPECT_EQ(readDocument(kAnaDoc).value(QStringLiteral("uploadedDocuments")),
              Value::map({{QStringLiteral("Visa"), QStringLiteral("v.pdf")}}));
}

// The failing save throws to the caller. The change in memory stays, and the stored visaStatus
// keeps the default from the first save.
TEST_F(StudentDocumentTest, AFailingSaveReachesTheCallerAndKeepsTheLocalChange)
{
    StudentRecord& s = store->ensureStudent(kAna);
    await(store->saveStudentToCloud(s));
    s.visaStatus = QStringLiteral("Completed");
    db->faults().failWrites(QStringLiteral("students"));
    EXPECT_THROW(await(store->saveStudentToCloud(s)), ServiceError);
    EXPECT_EQ(s.visaStatus, QStringLiteral("Completed"));
    EXPECT_EQ(readDocument(kAnaDoc).value(QStringLiteral("visaStatus")), Value(QStringLiteral("Not started")));
}

// Without a backend, saves and loads complete without touching the database, and loading all
// students does not clear the record in memory.
TEST_F(StudentDocumentTest, WithoutBackendNothingIsReadOrWritten)
{
    auto offline = makeOfflineStore();
    StudentRecord& s = offline->ensureStudent(kAna);
    await(offline->saveStudentToCloud(s));
    await(offline->loadStudentFromCloud(kAna));
    await(offline->loadStudentsFromCloud());
    EXPECT_FALSE(documentExists(kAnaDoc));
    EXPECT_EQ(offline->students.size(), 1);
}

} // namespace
} // namespace velmora::test

/*
 * Gathers one student's data into a single value tree and writes it out as JSON, and supplies the
 * date stamp and clipboard step the exports use. The map builder reads the student record for what
 * the record carries and asks the store for what it keeps per email, turning each list into an
 * array of small maps through one generic row helper. Times pass through dateValue so a missing
 * time becomes null. The JSON text is derived from that same map, so adding a key there changes
 * every export.
 */
#include "app/staff/workspace/student_data_export.h"

#include "app/records/json_writer.h"
#include "app/records/student_record.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/os/clipboard.h"

#include <stdexcept>

namespace velmora {

namespace {

// Absent times are written as null rather than as a made-up date.
Value dateValue(const QDateTime& time)
{
    // An invalid QDateTime, such as a default-constructed one, becomes a null value.
    return time.isValid() ? Value(time) : Value();
}

Value dateValue(const std::optional<QDateTime>& time)
{
    // An empty optional gives null; a present but invalid time also gives null through the
    // overload above.
    return time ? dateValue(*time) : Value();
}

// Keeps the order of the input; an empty list gives an empty array, not null.
Value textList(const QStringList& texts)
{
    ValueList list;
    list.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        list.emplace_back(text);
    return Value(std::move(list));
}

// Turns each item into a Value through row, one element per item in the items' own iteration
// order; row may return a ValueMap, as every caller here does. An empty container gives an empty
// array.
template <typename Items, typename Row> Value rows(const Items& items, Row row)
{
    ValueList list;
    list.reserve(std::size_t(items.size()));
    for (const auto& item : items)
        list.emplace_back(row(item));
    return Value(std::move(list));
}

ValueMap profile(const StudentRecord& s)
{
    // The ids are copied by hand into a list of values so they land in the map as an array.
    ValueList bookedEventIds;
    for (const QString& id : s.bookedEventIds)
        bookedEventIds.emplace_back(id);
    ValueMap map;
    map.insert(QStringLiteral("name"), s.name);
    map.insert(QStringLiteral("email"), s.email);
    map.insert(QStringLiteral("phone"), s.phone);
    map.insert(QStringLiteral("countryOfOrigin"), s.countryOfOrigin);
    map.insert(QStringLiteral("currentCity"), s.currentCity);
    map.insert(QStringLiteral("studyInterest"), s.studyInterest);
    map.insert(QStringLiteral("budgetRange"), s.budgetRange);
    map.insert(QStringLiteral("intake"), s.intake);
    map.insert(QStringLiteral("acceptedPolicies"), s.acceptedPolicies);
    map.insert(QStringLiteral("marketingOptIn"), s.marketingOptIn);
    map.insert(QStringLiteral("communityOptIn"), s.communityOptIn);
    map.insert(QStringLiteral("communityNickname"), s.communityNickname);
    // The two nested settings are exported as the maps their own toMap gives, not field by field
    // here.
    map.insert(QStringLiteral("notificationPreferences"), s.notificationPreferences.toMap());
    map.insert(QStringLiteral("budgetPlanner"), s.budgetPlanner.toMap());
    map.insert(QStringLiteral("bookedEventIds"), Value(std::move(bookedEventIds)));
    map.insert(QStringLiteral("applicationStage"), s.applicationStage);
    map.insert(QStringLiteral("visaStatus"), s.visaStatus);
    map.insert(QStringLiteral("accommodationStatus"), s.accommodationStatus);
    map.insert(QStringLiteral("jobSupportStatus"), s.jobSupportStatus);
    return map;
}

} // namespace

const QStringList& knowledgeBaseGuideCategories()
{
    // Seven categories, built once on first use and shared by every export.
    static const QStringList categories {
        QStringLiteral("Visa"),
        QStringLiteral("Accommodation"),
        QStringLiteral("Jobs"),
        QStringLiteral("Banking"),
        QStringLiteral("Arrival"),
        QStringLiteral("Documents"),
        QStringLiteral("Budgeting"),
    };
    return categories;
}

ValueMap buildStudentDataExportMap(const StudentRecord& student, const VelmoraStore& store)
{
    const QString& email = student.email;
    // Only the labels of the uploaded documents go out; the file name paired with each label is
    // dropped.
    QStringList uploadedLabels;
    for (const auto& [label, fileName] : student.uploadedDocuments)
        uploadedLabels.append(label);

    ValueMap map;
    // Read from the Clock service, so a test that sets the clock gets a stable stamp.
    map.insert(QStringLiteral("generatedAt"), Clock::current().now());
    map.insert(QStringLiteral("generatedBy"), QStringLiteral("Velmora platform"));
    map.insert(QStringLiteral("studentEmail"), email);
    map.insert(QStringLiteral("profile"), profile(student));
    // Saved choices and application requests are looked up in the store by the student's email,
    // not read from the record.
    map.insert(QStringLiteral("savedChoices"), textList(store.selectedUniversityCourseLabels(email)));
    map.insert(QStringLiteral("applicationRequests"), textList(store.applicationRequestLabels(email)));
    map.insert(QStringLiteral("uploadedDocumentLabels"), textList(uploadedLabels));
    map.insert(QStringLiteral("knowledgeBaseCategories"), textList(knowledgeBaseGuideCategories()));
    map.insert(QStringLiteral("referrals"), rows(store.referralsForStudent(email), [](const ReferralRecord& r) {
        return ValueMap {
            { QStringLiteral("friendName"), r.friendName },
            { QStringLiteral("friendEmail"), r.friendEmail },
            { QStringLiteral("friendPhone"), r.friendPhone },
            { QStringLiteral("studyInterest"), r.studyInterest },
            { QStringLiteral("status"), r.status },
            { QStringLiteral("notes"), r.notes },
            { QStringLiteral("convertedLeadId"), r.convertedLeadId },
        };
    }));
    map.insert(
        QStringLiteral("bookedEvents"), rows(store.bookedEventsForStudent(email), [](const EventWebinarRecord& e) {
            return ValueMap {
                { QStringLiteral("title"), e.title },
                { QStringLiteral("category"), e.category },
                { QStringLiteral("startsAt"), dateValue(e.startsAt) },
                { QStringLiteral("location"), e.location },
            };
        }));
    // Shared documents, cases, updates, notifications, recommendations and messages come from the
    // record itself, while referrals, events, the contact log, notes and support cases come from
    // the store by email.
    map.insert(QStringLiteral("staffSharedDocuments"), rows(student.sharedDocuments, [](const SharedDocument& d) {
        return ValueMap {
            { QStringLiteral("title"), d.title },
            { QStringLiteral("fileName"), d.fileName },
            { QStringLiteral("uploadedBy"), d.uploadedBy },
            { QStringLiteral("uploadedAt"), dateValue(d.uploadedAt) },
        };
    }));
    map.insert(QStringLiteral("applicationCases"), rows(student.applicationCases, [](const StudentApplicationCase& c) {
        return ValueMap {
            { QStringLiteral("universityName"), c.universityName },
            { QStringLiteral("courseName"), c.courseName },
            { QStringLiteral("stage"), c.stage },
            { QStringLiteral("offerStatus"), c.offerStatus },
            { QStringLiteral("depositStatus"), c.depositStatus },
            { QStringLiteral("casStatus"), c.casStatus },
            { QStringLiteral("visaStatus"), c.visaStatus },
            { QStringLiteral("deadline"), dateValue(c.deadline) },
            { QStringLiteral("statusNote"), c.statusNote },
        };
    }));
    map.insert(QStringLiteral("liveUpdates"), rows(student.liveUpdates, [](const StudentUpdateEntry& u) {
        return ValueMap {
            { QStringLiteral("title"), u.title },
            { QStringLiteral("detail"), u.detail },
            { QStringLiteral("timestamp"), dateValue(u.timestamp) },
        };
    }));
    map.insert(QStringLiteral("notifications"), rows(student.notifications, [](const StudentNotificationEntry& n) {
        return ValueMap {
            { QStringLiteral("title"), n.title },
            { QStringLiteral("detail"), n.detail },
            { QStringLiteral("kind"), n.kind },
            { QStringLiteral("createdAt"), dateValue(n.createdAt) },
        };
    }));
    map.insert(QStringLiteral("staffCourseRecommendations"),
        rows(student.staffCourseRecommendations, [](const StaffCourseRecommendation& r) {
            return ValueMap {
                { QStringLiteral("universityId"), r.universityId },
                { QStringLiteral("universityName"), r.universityName },
                { QStringLiteral("courseSlug"), r.courseSlug },
                { QStringLiteral("courseName"), r.courseName },
                { QStringLiteral("recommendedByEmail"), r.recommendedByEmail },
                { QStringLiteral("recommendedByName"), r.recommendedByName },
                { QStringLiteral("note"), r.note },
                { QStringLiteral("createdAt"), dateValue(r.createdAt) },
            };
        }));
    // Each message's createdAt is written under the key timestamp, matching the key the live
    // updates use.
    map.insert(QStringLiteral("directMessages"), rows(student.directMessages, [](const DirectMessage& m) {
        return ValueMap {
            { QStringLiteral("senderName"), m.senderName },
            { QStringLiteral("fromStaff"), m.fromStaff },
            { QStringLiteral("text"), m.text },
            { QStringLiteral("attachmentName"), m.attachmentName },
            { QStringLiteral("timestamp"), dateValue(m.createdAt) },
        };
    }));
    map.insert(QStringLiteral("communicationLog"),
        rows(store.communicationLogForStudent(email), [](const CommunicationLogEntry& c) {
            return ValueMap {
                { QStringLiteral("channel"), c.channel },
                { QStringLiteral("direction"), c.direction },
                { QStringLiteral("summary"), c.summary },
                { QStringLiteral("staffName"), c.staffName },
                { QStringLiteral("nextStep"), c.nextStep },
                { QStringLiteral("occurredAt"), dateValue(c.occurredAt) },
            };
        }));
    map.insert(QStringLiteral("staffNotes"), rows(store.staffNotesForStudent(email), [](const StaffNoteEntry& n) {
        return ValueMap {
            { QStringLiteral("authorName"), n.authorName },
            { QStringLiteral("note"), n.note },
            { QStringLiteral("createdAt"), dateValue(n.createdAt) },
        };
    }));
    // All three of a support case's times go through dateValue, so an unset target response time
    // comes out as null.
    map.insert(QStringLiteral("supportCases"), rows(store.supportCasesForStudent(email), [](const SupportCase& c) {
        return ValueMap {
            { QStringLiteral("category"), c.category },
            { QStringLiteral("summary"), c.summary },
            { QStringLiteral("assignedStaffName"), c.assignedStaffName },
            { QStringLiteral("status"), c.status },
            { QStringLiteral("createdAt"), dateValue(c.createdAt) },
            { QStringLiteral("updatedAt"), dateValue(c.updatedAt) },
            { QStringLiteral("targetResponseAt"), dateValue(c.targetResponseAt) },
            { QStringLiteral("resolutionNote"), c.resolutionNote },
        };
    }));
    return map;
}

QString buildStudentDataExportSummary(const StudentRecord& student, const VelmoraStore& store)
{
    // Writes the finished map and decodes the writer's UTF-8 bytes back into text; the map is
    // rebuilt on each call, so the stamp is the time of this call.
    return QString::fromUtf8(records::writeJson(Value(buildStudentDataExportMap(student, store))));
}

QString formatFileDate(const QDate& date)
{
    // For 7 March 2026 the month 3 and day 7 are padded to width two with '0', giving 2026-03-07;
    // the year goes in as it is, so year 987 gives 987-03-07.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<bool> downloadTextFile(QString fileName, QString text)
{
    Q_UNUSED(fileName);
    Q_UNUSED(text);
    co_return false;
}

QCoro::Task<> copyTextToClipboard(QWidget* from, QString text)
{
    // The clipboard is whatever Clipboard service the scope above from registers.
    Clipboard* clipboard = VelmoraScope::servicesOf(from).find<Clipboard>();
    if (!clipboard)
        throw std::runtime_error("Copying is not available on this device.");
    // The text is moved into the clipboard call, and the task completes only once that call has.
    co_await clipboard->setText(std::move(text));
}

} // namespace velmora

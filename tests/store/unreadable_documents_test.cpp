// One stored document that does not read as its record, among documents that do, in
// every collection a loader reads, on either backend: the loader shows the rest and
// reports the one it left out, once.

#include "tests/store/two_desktops.h"
#include "tests/support/people.h"

#include "platform/database/value_encoding.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

namespace velmora::test::unreadable_documents {
namespace {

const Person kStaff { UserRole::staff, kOfficeAdmin };
const Person kStudent { UserRole::student, kAna };
const QString kLeftOut = QStringLiteral("Stored records left out of a list");

Value minute(int m)
{
    return Value(QDateTime(QDate(2026, 1, 10), QTime(8, 0), QTimeZone::utc()).addSecs(60 * m));
}

// The row labels the loaded list shows.
template <typename Record, typename Label> QStringList labels(const QList<Record>& list, Label label)
{
    QStringList out;
    for (const Record& record : list)
        out.append(label(record));
    return out;
}

// What one loader reads: three documents `<collection>/<prefix><n>` whose `label`
// field is "row n", ordered by `orderField` at minute n (none when empty); the second
// holds `wrongField` as a whole number, which its record's reader refuses.
struct LoaderCase {
    const char* name;
    Person reader;
    QString collection;
    QString prefix;
    QString label;
    QString orderField;
    QString wrongField;
    ValueMap common; // held by all three
    QString parent; // a document stored first, when the documents hang under one
    std::function<QCoro::Task<>(VelmoraStore&)> load;
    std::function<QStringList(const VelmoraStore&)> shown;

    QString pathOf(int n) const { return collection + u'/' + prefix + QString::number(n); }
    ValueMap document(int n) const
    {
        ValueMap data = common;
        data.insert(label, QStringLiteral("row %1").arg(n));
        if (!orderField.isEmpty())
            data.insert(orderField, minute(n));
        return data;
    }
};

const StudentRecord* anaIn(const VelmoraStore& s)
{
    return s.findStudent(kAna);
}

const std::vector<LoaderCase>& loaderCases()
{
    const ValueMap anaCase { { QStringLiteral("studentEmail"), kAna } };
    const ValueMap published { { QStringLiteral("isPublished"), true } };
    static const std::vector<LoaderCase> cases {
        { "broadcasts", kStudent, QStringLiteral("broadcasts"), QStringLiteral("b"), QStringLiteral("title"),
            QStringLiteral("createdAt"), QStringLiteral("detail"), {}, {},
            [](VelmoraStore& s) { return s.loadBroadcastsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.broadcasts, [](const auto& r) { return r.title; }); } },
        { "testimonials", kStudent, QStringLiteral("testimonials"), QStringLiteral("t"), QStringLiteral("studentLabel"),
            QStringLiteral("createdAt"), QStringLiteral("story"), {}, {},
            [](VelmoraStore& s) { return s.loadTestimonialsFromCloud(); },
            [](const VelmoraStore& s) {
                return labels(s.testimonials, [](const auto& r) { return r.studentLabel; });
            } },
        { "incidents", kStaff, QStringLiteral("incidents"), QStringLiteral("i"), QStringLiteral("title"),
            QStringLiteral("createdAt"), QStringLiteral("detail"), {}, {},
            [](VelmoraStore& s) { return s.loadIncidentsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.incidents, [](const auto& r) { return r.title; }); } },
        { "events", kStudent, QStringLiteral("events"), QStringLiteral("e"), QStringLiteral("title"),
            QStringLiteral("startsAt"), QStringLiteral("summary"), {}, {},
            [](VelmoraStore& s) { return s.loadEventsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.events, [](const auto& r) { return r.title; }); } },
        { "referrals", kStaff, QStringLiteral("referrals"), QStringLiteral("r"), QStringLiteral("friendName"),
            QStringLiteral("createdAt"), QStringLiteral("friendPhone"), { { QStringLiteral("referrerEmail"), kAna } },
            {}, [](VelmoraStore& s) { return s.loadReferralsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.referrals, [](const auto& r) { return r.friendName; }); } },
        { "supportCases", kStaff, QStringLiteral("supportCases"), QStringLiteral("s"), QStringLiteral("summary"),
            QStringLiteral("createdAt"), QStringLiteral("category"), anaCase, {},
            [](VelmoraStore& s) { return s.loadSupportCasesFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.supportCases, [](const auto& r) { return r.summary; }); } },
        { "supportCasesOfOneStudent", kStudent, QStringLiteral("supportCases"), QStringLiteral("s"),
            QStringLiteral("summary"), QStringLiteral("createdAt"), QStringLiteral("category"), anaCase, {},
            [](VelmoraStore& s) { return s.loadSupportCasesForStudentFromCloud(kAna); },
            [](const VelmoraStore& s) { return labels(s.supportCases, [](const auto& r) { return r.summary; }); } },
        { "consultations", kStaff, QStringLiteral("consultations"), QStringLiteral("c"), QStringLiteral("topic"),
            QStringLiteral("createdAt"), QStringLiteral("notes"), anaCase, {},
            [](VelmoraStore& s) { return s.loadConsultationsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.consultations, [](const auto& r) { return r.topic; }); } },
        { "consultationsOfOneStudent", kStudent, QStringLiteral("consultations"), QStringLiteral("c"),
            QStringLiteral("topic"), QStringLiteral("createdAt"), QStringLiteral("notes"), anaCase, {},
            [](VelmoraStore& s) { return s.loadConsultationsForStudentFromCloud(kAna); },
            [](const VelmoraStore& s) { return labels(s.consultations, [](const auto& r) { return r.topic; }); } },
        { "leads", kStaff, QStringLiteral("leads"), QStringLiteral("l"), QStringLiteral("name"),
            QStringLiteral("lastUpdated"), QStringLiteral("phone"), {}, {},
            [](VelmoraStore& s) { return s.loadLeadsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.leads, [](const auto& r) { return r.name; }); } },
        { "staffTasks", kStaff, QStringLiteral("staffTasks"), QStringLiteral("t"), QStringLiteral("title"),
            QStringLiteral("deadline"), QStringLiteral("detail"), {}, {},
            [](VelmoraStore& s) { return s.loadStaffTasksFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.staffTasks, [](const auto& r) { return r.title; }); } },
        { "auditTrail", kStaff, QStringLiteral("auditTrail"), QStringLiteral("a"), QStringLiteral("action"),
            QStringLiteral("createdAt"), QStringLiteral("detail"), {}, {},
            [](VelmoraStore& s) { return s.loadAuditTrailFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.auditTrail, [](const auto& r) { return r.action; }); } },
        { "appErrors", kStaff, QStringLiteral("appErrors"), QStringLiteral("e"), QStringLiteral("title"),
            QStringLiteral("occurredAt"), QStringLiteral("detail"), { { QStringLiteral("actorEmail"), kOfficeAdmin } },
            {}, [](VelmoraStore& s) { return s.loadAppErrorsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.appErrors, [](const auto& r) { return r.title; }); } },
        { "analytics", kStaff, QStringLiteral("appAnalytics"), QStringLiteral("a"), QStringLiteral("label"),
            QStringLiteral("occurredAt"), QStringLiteral("category"), {}, {},
            [](VelmoraStore& s) { return s.loadAnalyticsEventsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.analyticsEvents, [](const auto& r) { return r.label; }); } },
        { "backups", kStaff, QStringLiteral("systemBackups"), QStringLiteral("b"), QStringLiteral("filePath"),
            QStringLiteral("generatedAt"), QStringLiteral("status"), {}, {},
            [](VelmoraStore& s) { return s.loadSystemBackupsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.systemBackups, [](const auto& r) { return r.filePath; }); } },
        { "staffDirectory", kStaff, QStringLiteral("staff"), QStringLiteral("advisor"), QStringLiteral("name"), {},
            QStringLiteral("specialty"), {}, {}, [](VelmoraStore& s) { return s.loadStaffAdvisorsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.staffAdvisors, [](const auto& r) { return r.name; }); } },
        { "communityPosts", kStudent, QStringLiteral("communityPosts"), QStringLiteral("p"), QStringLiteral("text"),
            QStringLiteral("createdAt"), QStringLiteral("groupLabel"),
            { { QStringLiteral("isHidden"), false }, { QStringLiteral("authorEmail"), kBen } }, {},
            [](VelmoraStore& s) { return s.retryCommunityLoad(); },
            [](const VelmoraStore& s) { return labels(s.communityPosts, [](const auto& r) { return r.text; }); } },
        { "students", kStaff, QStringLiteral("students"), QStringLiteral("row"), QStringLiteral("name"), {},
            QStringLiteral("phone"), {}, {}, [](VelmoraStore& s) { return s.loadStudentsFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.students, [](const auto& r) { return r->name; }); } },
        { "staffNotes", kStaff, kAnaDoc + QStringLiteral("/staffNotes"), QStringLiteral("n"), QStringLiteral("note"),
            QStringLiteral("createdAt"), QStringLiteral("authorName"), {}, kAnaDoc,
            [](VelmoraStore& s) { return s.loadStudentsFromCloud(); },
            [](const VelmoraStore& s) {
                const auto notes = s.staffNotesByStudent.find(kAna);
                return notes == s.staffNotesByStudent.end()
                    ? QStringList()
                    : labels(notes->second, [](const auto& r) { return r.note; });
            } },
        { "chats", kStudent, kAnaDoc + QStringLiteral("/chats"), QStringLiteral("m"), QStringLiteral("text"),
            QStringLiteral("createdAt"), QStringLiteral("sender"), {}, kAnaDoc,
            [](VelmoraStore& s) { return s.loadStudentFromCloud(kAna); },
            [](const VelmoraStore& s) {
                return anaIn(s) ? labels(anaIn(s)->chatMessages, [](const auto& r) { return r.text; }) : QStringList();
            } },
        { "directMessages", kStudent, kAnaDoc + QStringLiteral("/directMessages"), QStringLiteral("d"),
            QStringLiteral("text"), QStringLiteral("createdAt"), QStringLiteral("senderName"), {}, kAnaDoc,
            [](VelmoraStore& s) { return s.loadStudentFromCloud(kAna); },
            [](const VelmoraStore& s) {
                return anaIn(s) ? labels(anaIn(s)->directMessages, [](const auto& r) { return r.text; })
                                : QStringList();
            } },
        { "staffDocuments", kStudent, kAnaDoc + QStringLiteral("/staffDocuments"), QStringLiteral("f"),
            QStringLiteral("title"), QStringLiteral("uploadedAt"), QStringLiteral("fileName"), {}, kAnaDoc,
            [](VelmoraStore& s) { return s.loadStudentFromCloud(kAna); },
            [](const VelmoraStore& s) {
                return anaIn(s) ? labels(anaIn(s)->sharedDocuments, [](const auto& r) { return r.title; })
                                : QStringList();
            } },
        { "communicationLog", kStudent, kAnaDoc + QStringLiteral("/communicationLog"), QStringLiteral("c"),
            QStringLiteral("summary"), QStringLiteral("occurredAt"), QStringLiteral("channel"), {}, kAnaDoc,
            [](VelmoraStore& s) { return s.loadStudentFromCloud(kAna); },
            [](const VelmoraStore& s) {
                const auto log = s.communicationLogByStudent.find(kAna);
                return log == s.communicationLogByStudent.end()
                    ? QStringList()
                    : labels(log->second, [](const auto& r) { return r.summary; });
            } },
        { "courses", kStaff, QStringLiteral("universities/uom/courses"), QStringLiteral("c"), QStringLiteral("name"),
            {}, QStringLiteral("level"), {}, QStringLiteral("universities/uom"),
            [](VelmoraStore& s) { return s.loadCatalogFromCloud(); },
            [](const VelmoraStore& s) {
                const std::optional<University> uom = s.universityById(QStringLiteral("uom"));
                return uom ? labels(uom->courses, [](const auto& r) { return r.name; }) : QStringList();
            } },
        { "accommodations", kStaff, QStringLiteral("accommodations"), QStringLiteral("a"), QStringLiteral("title"), {},
            QStringLiteral("city"), published, QStringLiteral("universities/uom"),
            [](VelmoraStore& s) { return s.loadCatalogFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.accommodations, [](const auto& r) { return r.title; }); } },
        { "jobs", kStaff, QStringLiteral("jobs"), QStringLiteral("j"), QStringLiteral("title"), {},
            QStringLiteral("employer"), published, QStringLiteral("universities/uom"),
            [](VelmoraStore& s) { return s.loadCatalogFromCloud(); },
            [](const VelmoraStore& s) { return labels(s.jobs, [](const auto& r) { return r.title; }); } },
    };
    return cases;
}

// Replaces a stored document's bytes in the shared backend's database, as an earlier
// build of the server may have left them: below every check a server makes of a write.
void replaceStoredBytes(const QString& path, const ValueMap& data)
{
    const QStringList segments = path.split(u'/');
    const QByteArray parent = segments.mid(0, segments.size() - 1).join(u'/').toUtf8();
    const QByteArray id = segments.last().toUtf8();
    const QByteArray bytes = documents::encodeDocument(data);
    PGconn* connection = PQconnectdb(sharedBackend().conninfo().toUtf8().constData());
    const char* values[] = { bytes.constData(), parent.constData(), id.constData() };
    const int lengths[] = { int(bytes.size()), 0, 0 };
    const int formats[] = { 1, 0, 0 };
    PGresult* result = PQexecParams(connection, "UPDATE documents SET data = $1 WHERE parent = $2 AND id = $3", 3,
        nullptr, values, lengths, formats, 0);
    const bool replaced = PQresultStatus(result) == PGRES_COMMAND_OK && QByteArray(PQcmdTuples(result)) == "1";
    PQclear(result);
    PQfinish(connection);
    ASSERT_TRUE(replaced) << path.toStdString();
}

class UnreadableDocument : public TwoDesktopsBase,
                           public ::testing::TestWithParam<std::tuple<LoaderCase, DatabaseKind>> {
protected:
    UnreadableDocument()
        : TwoDesktopsBase(std::get<1>(GetParam()))
    {
    }

    const LoaderCase& row() const { return std::get<0>(GetParam()); }

    void write(const QString& path, ValueMap data) { await(administrator->doc(path).set(std::move(data))); }

    // The second document as no reader of ours accepts it. The shared backend is given
    // the readable form first, so that its indexes of the fields the loaders order and
    // filter by hold it.
    void storeUnreadable(const QString& path, ValueMap readable)
    {
        ValueMap wrong = readable;
        wrong.insert(row().wrongField, qint64(5));
        if (maker.kind() == DatabaseKind::Embedded) {
            write(path, std::move(wrong));
            return;
        }
        write(path, std::move(readable));
        replaceStoredBytes(path, wrong);
    }

    // The captured errors that report documents left out of a list.
    QList<AppErrorRecord> reports() const
    {
        QList<AppErrorRecord> out;
        for (const AppErrorRecord& error : a.store->appErrors)
            if (error.title == kLeftOut)
                out.append(error);
        return out;
    }
};

TEST_P(UnreadableDocument, CostsItsOwnRowAndIsReportedOnce)
{
    const LoaderCase& c = row();
    if (!c.parent.isEmpty())
        write(c.parent, { { QStringLiteral("name"), QStringLiteral("Parent") } });
    write(c.pathOf(0), c.document(0));
    storeUnreadable(c.pathOf(1), c.document(1));
    write(c.pathOf(2), c.document(2));

    a.signIn(c.reader);
    EXPECT_NO_THROW(await(c.load(*a.store)));

    QStringList rows = c.shown(*a.store).filter(QRegularExpression(QStringLiteral("^row ")));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QStringList { QStringLiteral("row 0"), QStringLiteral("row 2") }));

    const QList<AppErrorRecord> reported = reports();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().context.value(QStringLiteral("collection")), c.collection);
    EXPECT_EQ(reported.first().context.value(QStringLiteral("documentId")), c.prefix + QStringLiteral("1"));
    EXPECT_EQ(reported.first().context.value(QStringLiteral("unreadDocuments")), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Store, UnreadableDocument,
    ::testing::Combine(
        ::testing::ValuesIn(loaderCases()), ::testing::Values(DatabaseKind::Embedded, DatabaseKind::Remote)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + kindName(std::get<1>(info.param)); });

} // namespace
} // namespace velmora::test::unreadable_documents

/*
 * Reads the stored student and consultation documents straight from PostgreSQL and sets them
 * beside what each desktop was acknowledged, then prints the tally. desktops and acknowledged are
 * walked as parallel lists, entry i of one belonging to entry i of the other, so acknowledged must
 * be at least as long as desktops.
 */
#include "bench/load_checks.h"

#include "bench/direct_postgres.h"

#include "platform/database/value_encoding.h"

#include <libpq-fe.h>

#include <cstdio>
#include <map>

namespace velmora::load {

namespace {

// Every document of a collection, by id.
std::map<QString, ValueMap> collection(bench::DirectConnection& sql, const QString& parent)
{
    // Ids come back as text and each data column is decoded from the stored document encoding.
    PGresult* result = sql.run("SELECT id, data FROM documents WHERE parent = $1", { parent.toUtf8() });
    std::map<QString, ValueMap> documents;
    for (int i = 0; i < PQntuples(result); ++i)
        documents.emplace(QString::fromUtf8(PQgetvalue(result, i, 0), PQgetlength(result, i, 0)),
            documents::decodeDocument(PQgetvalue(result, i, 1), PQgetlength(result, i, 1)));
    PQclear(result);
    return documents;
}

} // namespace

WriteCheck checkWrites(const QString& conninfo, const QString& students, const QString& consultations,
    const std::vector<Identity>& desktops, const std::vector<Acknowledged>& acknowledged)
{
    bench::DirectConnection sql(conninfo);
    const std::map<QString, ValueMap> studentDocuments = collection(sql, students);
    const std::map<QString, ValueMap> bookings = collection(sql, consultations);

    WriteCheck check;
    // Counts every stored booking, acknowledged or not.
    check.bookingsStored = int(bookings.size());
    for (size_t i = 0; i < desktops.size(); ++i) {
        const Identity& desktop = desktops[i];
        const Acknowledged& acked = acknowledged[i];
        check.profileChangesAcknowledged += acked.profileChanges;
        // Only desktops with a non-negative last profile change count as having written their
        // student document.
        if (acked.lastProfileChange >= 0) {
            ++check.studentsWritten;
            const auto stored = studentDocuments.find(desktop.email);
            // A missing document gives -1, which never equals a non-negative acknowledged change;
            // the held >= 0 guard keeps it from matching an unsure change of -1. Example: last
            // acknowledged 4, unsure 5, stored 5 counts as holding it.
            const int held = stored == studentDocuments.end() ? -1 : profileSequenceOf(stored->second);
            if (held == acked.lastProfileChange || (held >= 0 && held == acked.unsureProfileChange))
                ++check.studentsHoldingLastWrite;
        }
        for (const QString& id : acked.bookings) {
            ++check.bookingsAcknowledged;
            const auto stored = bookings.find(id);
            // A booking is found only if its id is stored and its studentEmail is the desktop's
            // own address.
            if (stored != bookings.end() && stored->second.value(QStringLiteral("studentEmail")) == Value(desktop.email))
                ++check.bookingsFound;
            else
                ++check.bookingsMissing;
        }
    }
    return check;
}

void printWriteCheck(const WriteCheck& check)
{
    std::printf("  check: %d profile changes acknowledged; %d of %d students' documents hold their last "
                "acknowledged change\n",
        check.profileChangesAcknowledged, check.studentsHoldingLastWrite, check.studentsWritten);
    std::printf("  check: %d bookings acknowledged, %d stored, %d found under their id and address, %d missing\n",
        check.bookingsAcknowledged, check.bookingsStored, check.bookingsFound, check.bookingsMissing);
    std::printf("  check: %s\n", check.nothingLost() ? "nothing acknowledged was lost" : "ACKNOWLEDGED WRITES WERE LOST");
    std::fflush(stdout);
}

} // namespace velmora::load

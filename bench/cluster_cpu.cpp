/*
 * Finds a PostgreSQL cluster's postmaster by connecting, asking for the backend's process id and
 * reading that backend's parent from /proc, then sums the processor time of the postmaster's
 * process tree in seconds.
 */
#include "bench/cluster_cpu.h"

#include "tests/support/process_cpu.h"

#include <QString>

#include <libpq-fe.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velmora::load {

pid_t postmasterOf(const QString& conninfo)
{
    PGconn* connection = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error(message);
    }
    PGresult* result = PQexec(connection, "SELECT pg_backend_pid()");
    const QString backend = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
        ? QString::fromLatin1(PQgetvalue(result, 0, 0))
        : QString();
    PQclear(result);
    // The backend is the postmaster's child; read while it still runs.
    const QList<QByteArray> fields = test::processStatFields(backend.toLongLong());
    // The connection closes only after the stat fields are read, since its backend process ends
    // with it.
    PQfinish(connection);
    if (fields.size() <= test::kStatParent)
        throw std::runtime_error("cannot find the PostgreSQL server process");
    return pid_t(fields[test::kStatParent].toLongLong());
}

double clusterCpuSeconds(pid_t postmaster)
{
    // A negative reading of the tree is clamped to zero before milliseconds become seconds.
    return std::max(0.0, test::processTreeCpuMs(postmaster)) / 1000;
}

} // namespace velmora::load

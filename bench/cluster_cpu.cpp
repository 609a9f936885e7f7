#include "bench/cluster_cpu.h"

#include <QDir>
#include <QFile>

#include <libpq-fe.h>

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace velmora::load {

namespace {

// The fields of /proc/PID/stat after the program's name, which may hold spaces.
QList<QByteArray> statFields(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Of those fields: the parent is the 2nd; user and system time the 12th and 13th, and
// those of the reaped children the 14th and 15th, in clock ticks.
constexpr int kParent = 1;
constexpr int kUserTime = 11;

double secondsOf(const QList<QByteArray>& fields)
{
    if (fields.size() <= kUserTime + 3)
        return 0;
    qint64 ticks = 0;
    for (int k = kUserTime; k <= kUserTime + 3; ++k)
        ticks += fields[k].toLongLong();
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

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
    const QList<QByteArray> fields = statFields(backend);
    PQfinish(connection);
    if (fields.size() <= kParent)
        throw std::runtime_error("cannot find the PostgreSQL server process");
    return pid_t(fields[kParent].toLongLong());
}

double clusterCpuSeconds(pid_t postmaster)
{
    const QByteArray parent = QByteArray::number(qint64(postmaster));
    double seconds = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > kParent && fields[kParent] == parent)
            seconds += secondsOf(fields);
    }
    return seconds + secondsOf(statFields(QString::number(postmaster)));
}

} // namespace velmora::load

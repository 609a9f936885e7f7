#pragma once

// The processor time of a process and of what it runs, read from /proc: a server with
// the password hashers it starts, a PostgreSQL cluster with its backends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace velmora::test {

// The fields of /proc/PID/stat after the program's name, which may hold spaces; empty
// when the process is gone.
inline QList<QByteArray> processStatFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Of those fields: the parent is the 2nd; user and system time the 12th and 13th, and
// those of the children it has reaped the 14th and 15th, in clock ticks.
inline constexpr int kStatParent = 1;
inline constexpr int kStatUserTime = 11;

// The processor milliseconds of one process: its own and those of the children it has
// reaped; -1 when it is gone.
inline double processCpuMs(qint64 pid)
{
    const QList<QByteArray> fields = processStatFields(pid);
    if (fields.size() <= kStatUserTime + 3)
        return -1;
    qint64 ticks = 0;
    for (int k = kStatUserTime; k <= kStatUserTime + 3; ++k)
        ticks += fields[k].toLongLong();
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The processor milliseconds of a process and of every process it runs now, theirs in
// turn included, with those each has reaped. A child that ends moves its time into its
// parent's reaped figure, so the sum only grows; -1 when the process is gone.
inline double processTreeCpuMs(qint64 pid)
{
    std::map<qint64, std::vector<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QList<QByteArray> fields = processStatFields(child);
        if (fields.size() > kStatParent)
            children[fields[kStatParent].toLongLong()].push_back(child);
    }
    const double own = processCpuMs(pid);
    if (own < 0)
        return -1;
    double total = own;
    std::vector<qint64> pending = children[pid];
    while (!pending.empty()) {
        const qint64 next = pending.back();
        pending.pop_back();
        // One that ended since the listing counts in its parent's reaped time once reaped.
        total += std::max(0.0, processCpuMs(next));
        const auto found = children.find(next);
        if (found != children.end())
            pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return total;
}

} // namespace velmora::test

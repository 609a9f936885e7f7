#pragma once

// The processor time of the processes a load run drives besides its own: the servers
// and PostgreSQL, read from /proc, so that the figures of a side show where its work
// was done.

#include <QString>

#include <sys/types.h>

namespace velmora::load {

// The PostgreSQL server process (the postmaster) of the cluster `conninfo` reaches.
pid_t postmasterOf(const QString& conninfo);

// The processor seconds of the cluster so far: the postmaster's own, those of the
// processes it runs now (each connection's backend, the writers), and those of the ones
// it ran and has reaped.
double clusterCpuSeconds(pid_t postmaster);

} // namespace velmora::load

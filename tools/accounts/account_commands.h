/*
 * Declares the velmora-accounts command-line entry point and the usage text printed for --help.
 * The commands run against either a data folder or a PostgreSQL database named by a libpq
 * connection string.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace velmora::tools {

// This is a raw string, so the text keeps its layout. main prints it as is when --help or -h
// appears anywhere in the arguments, before any command runs, and then exits with status 0.
inline constexpr const char* kAccountsUsage = R"(usage: velmora-accounts [--data-dir PATH | --database CONNINFO] [--settings PATH] COMMAND

With --database the commands work on the shared backend's PostgreSQL database (a
libpq connection string such as 'host=/run/postgresql dbname=velmora') instead of
a data folder.

Commands (passwords are read from standard input, never from the command line):
  create EMAIL --name "DISPLAY NAME" [--verified]   make a staff account (students
                                                    register in velmora itself)
  set-name EMAIL "DISPLAY NAME"                     change the display name
  verify EMAIL                                      mark the address verified
  set-password EMAIL                                set a new password (ends its sessions)
  apply-reset FILE|-                                set the password of a reset request
                                                    from the data folder's outbox; with
                                                    "-" the token is the first line of
                                                    standard input, the password the next
  disable EMAIL | enable EMAIL                      refuse or allow sign-in
  remove-factors EMAIL                              remove every second factor
  list                                              the accounts, without secrets

Safe while velmora runs on the same data folder: both take their turn at the
accounts file, and velmora sees each change at its next call.
)";

// Runs one command line of the tool (arguments without the program name). Returns the
// exit status: 0 done, 1 refused or failed (the reason on err), 2 bad usage.
int runAccountsTool(const QStringList& arguments, const QString& programDir, const QString& defaultDataDir,
    QTextStream& out, QTextStream& err);

} // namespace velmora::tools

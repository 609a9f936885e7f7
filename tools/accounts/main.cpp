/*
 * Starts the accounts tool. It prints the usage for --help or -h; otherwise it hands the
 * arguments, the program's folder and the default data folder to runAccountsTool and returns its
 * exit status.
 */
#include "tools/accounts/account_commands.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the program, so the default data folder is the program's.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    // The program name is dropped, because runAccountsTool takes the arguments without it.
    arguments.removeFirst();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << velmora::tools::kAccountsUsage;
        return 0;
    }
    return velmora::tools::runAccountsTool(arguments, QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), out, err);
}

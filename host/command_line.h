#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::host {

struct CommandLine {
    QString settingsPath;   // --settings PATH
    QString dataDir;        // --data-dir PATH
    QString appLibrary;     // --app-library PATH
};

// The options of the velmora program; defaults are resolved against the program's
// own folder and the per-user application data folder. Returns nothing and sets
// error for an unknown option or a missing value.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, const QString& programDir,
                                            const QString& defaultDataDir, QString* error);

} // namespace velmora::host

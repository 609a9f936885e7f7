/*
 * Starts from defaults under the program's folder and the given data folder, then reads the
 * arguments in pairs, each flag followed by its path. An unknown flag, or one without a path,
 * stops with a message.
 */
#include "host/command_line.h"

namespace velmora::host {

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, const QString& programDir,
                                            const QString& defaultDataDir, QString* error)
{
    CommandLine result{programDir + QStringLiteral("/config/velmora.json"), defaultDataDir,
                       programDir + QStringLiteral("/App")};
    // Index 0 is the program itself, so options start at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        QString* target = nullptr;
        if (arg == u"--settings")
            target = &result.settingsPath;
        else if (arg == u"--data-dir")
            target = &result.dataDir;
        else if (arg == u"--app-library")
            target = &result.appLibrary;
        if (!target) {
            *error = QStringLiteral("unknown option \"%1\" (options: --settings PATH, --data-dir PATH)").arg(arg);
            return std::nullopt;
        }
        // An empty next argument counts as missing; a repeated option simply overwrites, so the
        // last one wins.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            *error = QStringLiteral("option %1 needs a path").arg(arg);
            return std::nullopt;
        }
        *target = arguments[++i];
    }
    return result;
}

} // namespace velmora::host

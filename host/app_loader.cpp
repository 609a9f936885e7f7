/*
 * Loads the App library with QLibrary, resolves its entry routine by kAppEntrySymbol and calls it
 * with the start context. Each failure comes back as an AppLoadResult message rather than an
 * exception.
 */
#include "host/app_loader.h"

#include <QLibrary>

namespace velmora::host {

AppLoadResult loadAndStartApp(const QString& libraryPath, const AppStartContext& context)
{
    // Kept loaded for the whole run: App's code and widgets live in it.
    auto* library = new QLibrary(libraryPath);
    if (!library->load()) {
        AppLoadResult result{false, QStringLiteral("cannot load the App library: %1").arg(library->errorString())};
        delete library;
        return result;
    }
    auto entry = reinterpret_cast<AppEntryFunction>(library->resolve(kAppEntrySymbol));
    // Only a failed load frees the QLibrary; once loaded, the library stays loaded even when the
    // entry routine is missing or refuses to start.
    if (!entry)
        return {false, QStringLiteral("the App library has no entry routine: %1").arg(library->errorString())};
    const int status = entry(&context);
    if (status != 0)
        return {false, QStringLiteral("the App library refused to start (status %1)").arg(status)};
    return {true, QString()};
}

} // namespace velmora::host

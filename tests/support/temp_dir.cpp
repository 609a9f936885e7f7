/*
 * Makes a test's temporary data folder and joins paths onto the source and build trees compiled
 * in.
 */
#include "tests/support/temp_dir.h"

#include <stdexcept>

namespace velmora::test {

TempDataDir::TempDataDir() : dir_(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"))
{
    // Throws rather than leave a test without its folder.
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary data folder");
    path_ = dir_.path();
}

QString sourcePath(const QString& relative)
{
    return QStringLiteral(VELMORA_SOURCE_DIR) + u'/' + relative;
}

QString binaryPath(const QString& relative)
{
    return QStringLiteral(VELMORA_BINARY_DIR) + u'/' + relative;
}

} // namespace velmora::test

#pragma once

#include <QString>
#include <QDir>
#include <QTemporaryDir>

namespace velmora::test {

// A fresh data folder for one test, removed afterwards.
class TempDataDir {
public:
    TempDataDir();
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

private:
    QTemporaryDir dir_;
    QString path_;
};

// The source tree, for fixtures under tests/ and the packaged files.
QString sourcePath(const QString& relative);
// The build tree: programs and libraries are under bin/.
QString binaryPath(const QString& relative);

} // namespace velmora::test

#pragma once

#include <QString>

namespace velmora::host {

// One velmora per data folder: the documents database keeps per-connection state
// (which fields of a collection are indexed), so a second program on the same folder
// would leave it out of step. The lock is held until the program ends; the operator
// tool does not take it, as it touches the accounts file only.
class DataFolderLock {
public:
    // Locked beside the folder itself, for programs of earlier builds that lock it alone.
    static constexpr const char* kFileName = "velmora.lock";

    explicit DataFolderLock(const QString& dataDir);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // True when this program now holds the folder. Otherwise error holds one line for
    // the user: another velmora has the folder open, or it cannot be locked at all.
    bool acquire(QString* error);

private:
    QString dataDir_;
    int folderDescriptor_ = -1;
    int fileDescriptor_ = -1;
};

} // namespace velmora::host

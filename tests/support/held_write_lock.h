#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::test {

// Another writer of a SQLite file: a connection on a thread of its own takes the
// file's write lock and keeps it until a connection of this process waits for it
// (SQLite's busy handler sleeping, seen through the file-system layer installed
// meanwhile), or until letGo(). Whoever waits its turn then gets the file; whoever
// gives up at once never lets the lock go before the test does.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const QString& file)
    {
        if (!base_) {
            base_ = sqlite3_vfs_find(nullptr);
            counting_ = *base_;
            counting_.zName = "velmora-test-counting-waits";
            counting_.xSleep = &countingSleep;
        }
        current_ = this;
        sqlite3_vfs_register(&counting_, 1);
        thread_ = std::thread([this, path = QFile::encodeName(file)] { hold(path); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Starting; });
    }
    ~HeldWriteLock()
    {
        letGo();
        thread_.join();
        // Connections opened meanwhile keep using the layer, which stays in memory.
        current_ = nullptr;
        sqlite3_vfs_unregister(&counting_);
        sqlite3_vfs_register(base_, 1);
    }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

    // False when the lock could not be taken.
    bool held() const
    {
        std::lock_guard lock(mutex_);
        return state_ == State::Holding || state_ == State::Released;
    }
    // How often connections of this process slept waiting for the file.
    int waits() const
    {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    enum class State { Starting, Holding, Failed, Released };

    void hold(const QByteArray& path)
    {
        sqlite3* db = nullptr;
        // Through the plain layer: the holder's own waits are not counted.
        const bool taken = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, base_->zName) == SQLITE_OK
            && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        std::unique_lock lock(mutex_);
        state_ = taken ? State::Holding : State::Failed;
        changed_.notify_all();
        changed_.wait(lock, [this] { return letGo_ || waits_ > 0; });
        if (taken)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (taken)
            state_ = State::Released;
    }

    static int countingSleep(sqlite3_vfs*, int micros)
    {
        if (HeldWriteLock* self = current_) {
            std::lock_guard lock(self->mutex_);
            ++self->waits_;
            self->changed_.notify_all();
        }
        return base_->xSleep(base_, micros);
    }

    static inline std::atomic<HeldWriteLock*> current_ = nullptr;
    static inline sqlite3_vfs* base_ = nullptr;
    static inline sqlite3_vfs counting_ {};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    int waits_ = 0;
    bool letGo_ = false;
};

} // namespace velmora::test

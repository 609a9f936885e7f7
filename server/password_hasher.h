#pragma once

#include "platform/core/settings.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace velmora::server {

// Checks and makes password hashes in a process of its own: the server's program started
// with `kHashingArgument`. An argon2 hash maps its tens of MiB afresh and unmaps them
// again. In the server's address space each of those changes holds the lock that every
// thread of the server takes to grow its heap, start a thread or touch a new page, and a
// hash held back by the scheduler (it yields to every call) kept the calls waiting
// behind that lock for as long as the machine was busy. A process of its own shares no
// such lock with the calls, and runs at a lower priority than all of them.
//
// Without a program the hashes run on the calling thread, as in-process test services do.
// One hasher serves one thread at a time.
class PasswordHasher {
public:
    static constexpr const char* kHashingArgument = "--hash-passwords";

    explicit PasswordHasher(QString program);
    ~PasswordHasher();
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    // Starts the process if it is not running, so that the first sign-in does not wait
    // for it; a failure is reported by the next hash instead.
    void warmUp();

    // A process that ended is started again on the next call; the call it ended under
    // fails with ServiceError "unavailable".
    bool verify(const QByteArray& storedHash, const QString& password);
    QByteArray hash(const QString& password, const PasswordHashSettings& cost);

    // The running process, 0 when there is none.
    pid_t processId() const { return pid_; }

    // The process's side: answers requests on `fd` until the server closes it.
    static int serve(int fd);

private:
    QByteArray call(char kind, std::initializer_list<QByteArray> fields);
    void start();
    void stop();

    const QString program_;
    int socket_ = -1;
    pid_t pid_ = 0;
};

} // namespace velmora::server

/*
 * Checks and makes password hashes either on the calling thread or in a child process spawned from
 * the configured program, which it talks to over one Unix socket pair. A request is a kind byte
 * followed by length-prefixed fields. The answer is one byte, followed by one length-prefixed
 * field unless it is a match or a mismatch. call starts the process on first use, and any failed
 * exchange kills and reaps it, so the next call spawns a fresh one. serve is the child's loop,
 * reading requests on its standard input until the server closes the socket.
 */
#include "server/password_hasher.h"

#include "platform/auth/password_hash.h"
#include "platform/core/service_error.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the hashing process inherits the server's environment.
extern char** environ;

namespace velmora::server {

namespace {

// The scheduler's niceness of the hashing process: any runnable call of the server, and
// PostgreSQL, runs before it, and it still uses every processor nothing else wants.
constexpr int kHashingNiceness = 10;

// Longer than any request the server takes (a password has no length limit of its own),
// so only a broken stream reaches it.
constexpr quint32 kLargestField = 1U << 30;

constexpr char kVerify = 'v';
constexpr char kHash = 'h';
// The match and mismatch answers carry no field; the hashed and failed answers carry one, which
// call reads only for them.
constexpr char kMatches = 'y';
constexpr char kDiffers = 'n';
constexpr char kHashed = 'd';
constexpr char kFailed = 'e';

// Loops until every byte is written and retries a send interrupted by a signal. MSG_NOSIGNAL turns
// a closed peer into a false return instead of SIGPIPE.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// A zero return (the peer closed the socket) counts as failure, so a half-read message is never
// taken as whole.
bool receiveAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

// A field is a 32-bit length in host byte order followed by its bytes; both ends run on the same
// host over an AF_UNIX socket.
void appendField(QByteArray& out, const QByteArray& field)
{
    const quint32 size = quint32(field.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(field);
}

bool receiveField(int fd, QByteArray& field)
{
    quint32 size = 0;
    // The length is checked before the resize, so a corrupt header cannot make it allocate more
    // than 1 GiB.
    if (!receiveAll(fd, reinterpret_cast<char*>(&size), sizeof size) || size > kLargestField)
        return false;
    field.resize(qsizetype(size));
    return receiveAll(fd, field.data(), size);
}

ServiceError processGone()
{
    return ServiceError(QStringLiteral("unavailable"), QStringLiteral("The password could not be checked. Try again."));
}

} // namespace

PasswordHasher::PasswordHasher(QString program)
    : program_(std::move(program))
{
}

PasswordHasher::~PasswordHasher()
{
    stop();
}

void PasswordHasher::warmUp()
{
    // With an empty program, hashes run in-process and there is nothing to start.
    if (program_.isEmpty() || pid_ != 0)
        return;
    // The failure is dropped here; call tries start again and throws it then.
    try {
        start();
    } catch (const ServiceError&) {
    }
}

bool PasswordHasher::verify(const QByteArray& storedHash, const QString& password)
{
    if (program_.isEmpty())
        return accounts::verifyPassword(storedHash, password);
    // Any answer but the single match byte counts as a mismatch.
    return call(kVerify, { storedHash, password.toUtf8() }) == QByteArray(1, kMatches);
}

QByteArray PasswordHasher::hash(const QString& password, const PasswordHashSettings& cost)
{
    if (program_.isEmpty())
        return accounts::hashPassword(password, cost);
    // The cost numbers travel as decimal text, and serve parses them back with toLongLong.
    const QByteArray answer = call(
        kHash, { password.toUtf8(), QByteArray::number(cost.opsLimit), QByteArray::number(cost.memLimitBytes) });
    if (!answer.startsWith(kHashed))
        throw ServiceError(QStringLiteral("internal"),
            answer.startsWith(kFailed) ? QString::fromUtf8(answer.mid(1))
                                       : QStringLiteral("The password could not be hashed."));
    return answer.mid(1);
}

QByteArray PasswordHasher::call(char kind, std::initializer_list<QByteArray> fields)
{
    // The process is started lazily, and started again after stop.
    if (pid_ == 0)
        start();
    QByteArray request(1, kind);
    for (const QByteArray& field : fields)
        appendField(request, field);
    char answer = 0;
    QByteArray detail;
    const bool answered = sendAll(socket_, request.constData(), size_t(request.size()))
        && receiveAll(socket_, &answer, 1)
        && (answer == kMatches || answer == kDiffers || receiveField(socket_, detail));
    // After a partial exchange the stream's position is unknown, so the process is dropped rather
    // than reused.
    if (!answered) {
        stop();
        throw processGone();
    }
    return QByteArray(1, answer) + detail;
}

void PasswordHasher::start()
{
    int ends[2];
    // CLOEXEC keeps both ends out of any other child. The dup2 copy on standard input is made
    // without that flag, so the hashing process keeps it.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw processGone();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its requests arrive on its standard input; it inherits none of the server's
    // sockets or database connections.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // Closes every descriptor above standard error in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The server blocks its stop signals in every thread; the hashing process takes them
    // as any program does.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const QByteArray program = program_.toLocal8Bit();
    // Named as the operator knows it, whatever path the server started it by.
    char* arguments[] = { const_cast<char*>("velmora-server"), const_cast<char*>(kHashingArgument), nullptr };
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        throw processGone();
    }
    socket_ = ends[0];
    pid_ = pid;
}

// Closes the socket, kills the process, then reaps it, retrying waitpid after a signal so that no
// zombie is left.
void PasswordHasher::stop()
{
    if (pid_ == 0)
        return;
    ::close(socket_);
    socket_ = -1;
    // It holds nothing but the hash in progress, which nobody waits for any more.
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    pid_ = 0;
}

// Returns 0 when the server closes the stream and 1 on a malformed or unknown request. Either way
// the parent's next exchange fails.
int PasswordHasher::serve(int fd)
{
    setpriority(PRIO_PROCESS, 0, kHashingNiceness);
    prctl(PR_SET_NAME, "velmora-hashing");
    for (;;) {
        char kind = 0;
        if (!receiveAll(fd, &kind, 1))
            return 0;
        QByteArray reply;
        if (kind == kVerify) {
            QByteArray stored;
            QByteArray password;
            if (!receiveField(fd, stored) || !receiveField(fd, password))
                return 1;
            reply = QByteArray(1, accounts::verifyPassword(stored, QString::fromUtf8(password)) ? kMatches : kDiffers);
        } else if (kind == kHash) {
            QByteArray password;
            QByteArray ops;
            QByteArray memory;
            if (!receiveField(fd, password) || !receiveField(fd, ops) || !receiveField(fd, memory))
                return 1;
            // A ServiceError from hashing becomes a failed answer carrying its message, so the
            // process goes on serving later requests.
            try {
                const QByteArray hashed = accounts::hashPassword(
                    QString::fromUtf8(password), PasswordHashSettings { ops.toLongLong(), memory.toLongLong() });
                reply = QByteArray(1, kHashed);
                appendField(reply, hashed);
            } catch (const ServiceError& error) {
                reply = QByteArray(1, kFailed);
                appendField(reply, error.message().toUtf8());
            }
        } else {
            // An unknown kind means the stream is out of step, so the process ends.
            return 1;
        }
        if (!sendAll(fd, reply.constData(), size_t(reply.size())))
            return 0;
    }
}

} // namespace velmora::server

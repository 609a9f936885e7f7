#pragma once

#include "server/call_in_progress.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velmora::server {

// How long a signed-in session lasts: it ends once unused for `idleMillis`, and in any
// case `absoluteMillis` after its sign-in. A student's laptop used weekly stays signed
// in; a session on a lost or shared machine ends within a fortnight of its last use,
// and a stolen token within a month whatever it is used for.
struct SessionLifetime {
    qint64 idleMillis = 14LL * 24 * 60 * 60 * 1000;
    qint64 absoluteMillis = 30LL * 24 * 60 * 60 * 1000;
};

// 12 MB of 1024 x 1024 bytes, the cap of the desktop's document upload check.
inline constexpr qint64 kDefaultMaxObjectBytes = 12LL * 1024 * 1024;

// What one velmora-server process needs: where it listens, its certificate, the
// database it serves, and the limits it holds callers to.
struct ServerSettings {
    // HOST:PORT ("0.0.0.0:7543" for every address); port 0 takes a free port, which
    // the server prints when it listens.
    QString listen;
    QString tlsCertificateFile;
    QString tlsKeyFile;
    // A libpq connection string.
    QString postgres;
    // The deployment settings file the desktops use: the staff e-mail domain, the main
    // administrator, the authenticator issuer and the password-hash cost come from it,
    // so that the server decides them as the desktop does.
    QString deploymentSettingsFile;
    // Where e-mails are written (password resets and the queued outbox requests), one
    // file per message, for the operator's mail system.
    QString spoolDir;
    // Requests larger than this are refused with INVALID_ARGUMENT.
    qint64 maxMessageBytes = 16 * 1024 * 1024;
    // The same for a documents call without a session, judged before the request is
    // parsed: such a caller only reads the catalogue and public posts.
    qint64 maxSignedOutMessageBytes = 1024 * 1024;
    // The fields of one documents request at every depth (each value node is one, with
    // one more for its key and one for its value), counted on its bytes before it is
    // parsed, for a caller with a session and one without: the parsed request holds
    // some fifty bytes per field, so these bound what parsing one makes the server hold.
    // Room for a batch at the value cap below. A signed-out screen sends one read of a
    // few clauses, some thirty fields, so a request without a session of thousands is
    // refused before it is parsed: parsing one only to refuse its reads costs the
    // server as much as serving them. Raise it with maxSignedOutReads.
    qint64 maxRequestFields = 800000;
    qint64 maxSignedOutRequestFields = 4096;
    // The largest stored file: the store's upload check refuses larger documents, so
    // no legitimate upload is refused here.
    qint64 maxObjectBytes = kDefaultMaxObjectBytes;
    // Filters and orders of one query, and entries of one many-reads call.
    qint64 maxQueryClauses = 32;
    qint64 maxReads = 5000;
    // The same for a caller without a session: a signed-out screen sends its reads one
    // at a time.
    qint64 maxSignedOutReads = 1;
    // What one request's values may hold: keys of one map, and nodes (each value,
    // item and key) of all its values together. Both are counted before anything is
    // decoded; far above what the desktop writes in a batch.
    qint64 maxMapKeys = 5000;
    qint64 maxRequestValues = 250000;
    // A stored document's size in its stored form.
    qint64 maxDocumentBytes = 1024 * 1024;
    // What one answer may hold in the server while it is built (the documents read for
    // it, and each read asked again), refused with RESOURCE_EXHAUSTED past it. The
    // largest a desktop asks for in one call, the staff load of thousands of students or
    // the whole catalogue, is a few tens of MB at most.
    qint64 maxAnswerBytes = 64LL * 1024 * 1024;
    // What one answer sent whole (a query or a many-reads call of a desktop that does
    // not read in parts) may come to on the wire, each read asked again counted again,
    // refused with RESOURCE_EXHAUSTED past it. The server holds such an answer once, as
    // the bytes it sends, but while they go out the TLS layer can hold another copy of
    // them: 20 MiB keeps one call within the 64 MB one request may make the server hold.
    qint64 maxWholeAnswerBytes = 20LL * 1024 * 1024;
    // Community posts one student may make in a day (any 24 hours), refused past it: a
    // post may be almost as large as a document, and anyone may read the posts.
    qint64 postsPerStudentPerDay = 50;
    // Connections to PostgreSQL this process opens at most.
    int connections = 8;
    // Of those, what one client (an account, or the address of callers without a
    // session) holds at once, all together and held long by reads in parts; its other
    // calls wait their turn, the clients waiting served in turn.
    int connectionsPerClient = 4;
    int connectionsPerSignedOutClient = 2;
    int heldConnectionsPerClient = 3;
    int heldConnectionsPerSignedOutClient = 1;
    // Password hashes this process runs at once (each is slow and takes the memory of
    // the deployment's hash cost); other sign-ins wait for a turn.
    int passwordHashes = defaultPasswordHashes();
    // The program the hashes run in (PasswordHasher), not read from the file: the server
    // names itself. Empty runs them in this process.
    QString passwordHashProgram;
    SessionLifetime sessionLifetime;
    // Push streams this process keeps open at once for one session and for one account
    // (all its sessions); a stream past either is refused with RESOURCE_EXHAUSTED. A
    // desktop keeps one, and briefly a second while it reconnects.
    int pushStreamsPerSession = 4;
    int pushStreamsPerAccount = 12;
    // How often the delivery of queued push notifications and e-mails looks for work
    // it was not told of (a request written while this server's listening connection
    // was lost), and how often a push stream, a download, an upload or a read in parts
    // checks that its session still lasts.
    qint64 deliveryPollMs = 5000;
    // How many passes of the delivery try a request whose delivery fails on its own
    // (what it holds is refused) before it is marked failed: the others pass it
    // meanwhile.
    int deliveryTries = 3;
    // What PostgreSQL holds this server's connections to, in milliseconds: a lock
    // waited for, one statement, and a transaction left open between statements. The
    // last cuts off a server that hangs holding locks, so that the others pause no
    // longer than about one lock timeout; a statement ends before the desktop's
    // deadline of 10 s.
    qint64 lockTimeoutMs = 2000;
    qint64 statementTimeoutMs = 8000;
    qint64 idleInTransactionTimeoutMs = 2000;
    // How long one call that is not a stream may take from its arrival, for a caller
    // with a session and for one without, whatever deadline the caller gave or none:
    // past it the call ends with "deadline-exceeded", and PostgreSQL cancels what its
    // transaction still runs (each transaction's statement timeout is what is left of
    // the call's time). A desktop gives its calls 10 s; what a signed-out screen asks is
    // answered in a fraction of that.
    qint64 callTimeMs = 10000;
    qint64 signedOutCallTimeMs = 4000;
    // The rows one call may look through in the database (a query reads only the
    // fields it names, so a row costs one whatever its size), for a caller with a session and for one
    // without; past it the call is refused with RESOURCE_EXHAUSTED. The staff load of
    // thousands of students reads far fewer; a signed-out screen reads the catalogue,
    // one collection or one university's courses a call.
    qint64 rowsPerCall = 200000;
    qint64 signedOutRowsPerCall = 20000;
    // How long one download may take (the largest file at a slow home line's 1 Mbit/s),
    // and how many one client (an account, or an address when signed out) has open at
    // once: an unread download holds a server thread and a chunk until either ends it.
    qint64 downloadTimeoutMs = 120000;
    int downloadsPerClient = 8;
    // The same for reads answered in parts (a large collection at such a line), and how
    // many one client has open at once: a desktop reads a few at a time, and a whole
    // office signed out behind one address reads the catalogue.
    qint64 readInPartsTimeoutMs = 120000;
    int readsInPartsPerClient = 32;
    // The same for uploads: a desktop sends one document at a time, at a slow home
    // line's rate as long as a download of it takes. An upload holds a server thread
    // until its last byte, and never more than one chunk in memory.
    qint64 uploadTimeoutMs = 120000;
    int uploadsPerClient = 4;
    // Every stream this process has open at once, of every kind and client (push
    // streams, downloads, uploads, reads in parts): each holds a thread. A desktop keeps
    // one push stream and now and then opens one more, so 600 desktops all on one
    // process stay far below it even with one of each.
    int maxOpenStreams = 1500;
    // Calls one client connection carries at once (HTTP/2's concurrent streams): a
    // client asking for more waits on its own side. Every call the server has been
    // sent holds one of its threads until it is answered, a refused or stalled upload
    // too while it waits for a database connection, so without this one connection
    // opening thousands of calls would make the server hold thousands of threads. A
    // desktop has a few calls open at once.
    int callsPerConnection = 100;
    // TLS connections one client address holds open to this process at once. Each costs
    // its handshake's processor time and about 90 KB for as long as it stays, idle or
    // not; past the cap a new one is closed as soon as it is accepted. A desktop holds
    // one (two for a moment while it reconnects), and an office of desktops behind one
    // address, or the load generator's 600 desktops on one process, stays below it.
    int connectionsPerAddress = 800;
    // How long the process takes at most to stop after SIGTERM or SIGINT: the calls in
    // flight have half of it to end, are then cancelled, and once it has passed the
    // process ends whatever its calls are still doing.
    qint64 stopGraceMs = 10000;
    // How often the memory the calls freed is handed back to the system, when the
    // allocator keeps more than a few megabytes of it: after a burst of calls held open
    // together the process goes back near its idle size within this time.
    qint64 freedMemoryMs = 10000;

    // The budget of a call that is not a stream, by who makes it.
    CallBudget callBudget(bool signedOut) const
    {
        return { std::chrono::milliseconds(signedOut ? signedOutCallTimeMs : callTimeMs),
            signedOut ? signedOutRowsPerCall : rowsPerCall };
    }
    // The same for a stream that runs as long as its caller takes (a read in parts, a
    // download, an upload), `timeMs` at most.
    CallBudget streamBudget(bool signedOut, qint64 timeMs) const
    {
        return { std::chrono::milliseconds(timeMs), signedOut ? signedOutRowsPerCall : rowsPerCall };
    }

    // One per processor this process may run on (its CPU affinity, which a container
    // or a `taskset` narrows), at least one.
    static int defaultPasswordHashes();

    // Throws ServerSettingsError naming the file and the problem.
    static ServerSettings load(const QString& path);
    static ServerSettings parse(const QByteArray& json, const QString& sourceName);
};

class ServerSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velmora::server

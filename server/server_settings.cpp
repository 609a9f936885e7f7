/*
 * Parses the server's JSON settings into ServerSettings, keeping each field's default when its key
 * is absent. Broken JSON, a wrong type, a non-positive number, a bad listen address or an unknown
 * key throws ServerSettingsError naming the source. While parse runs, a thread-local map records
 * which keys of the root and of each group object were read. Once every field has been read, any
 * key left unrecorded is refused by name. load reads a file and hands its bytes to parse, and
 * defaultPasswordHashes sizes the hash count from CPU affinity.
 */
#include "server/server_settings.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <sched.h>

#include <QFile>

#include <nlohmann/json.hpp>

namespace velmora::server {

namespace {

using Json = nlohmann::ordered_json;

// The source name leads every message, so an operator sees which file failed.
[[noreturn]] void fail(const QString& source, const QString& problem)
{
    throw ServerSettingsError(QStringLiteral("server settings file %1: %2").arg(source, problem).toStdString());
}

// The keys each object of the file was read for, while a file is parsed: a key that
// nothing reads (a misspelt "conections") is refused by its name instead of being
// ignored in silence.
thread_local std::map<const Json*, std::set<std::string>>* keysRead = nullptr;

// Does nothing while keysRead is null, which is the case outside parse.
void noteRead(const Json& node, const char* key)
{
    if (keysRead)
        (*keysRead)[&node].insert(key);
}

// Refuses the first key of `node` that was not read, named with its group.
void refuseUnread(const Json& node, const QString& group, const QString& source)
{
    // Objects are keyed by address, so this works only while parse's root is alive and unmoved.
    // operator[] gives an empty set to an object nothing was read from, which makes every one of
    // its keys unknown.
    const std::set<std::string>& read = (*keysRead)[&node];
    // ordered_json keeps the file's key order, so the first unknown key in the file is named. For
    // example, "limits": {"conections": 4} fails with unknown key "limits.conections".
    for (const auto& item : node.items())
        if (!read.contains(item.key()))
            fail(source,
                QStringLiteral("unknown key \"%1%2\"")
                    .arg(group.isEmpty() ? QString() : group + u'.', QString::fromStdString(item.key())));
}

QString text(const Json& node, const char* key, const QString& source)
{
    noteRead(node, key);
    auto it = node.find(key);
    // No fallback here: a missing key and a non-string value both throw.
    if (it == node.end() || !it->is_string())
        fail(source, QStringLiteral("key \"%1\" must be text").arg(QString::fromUtf8(key)));
    return QString::fromStdString(it->get<std::string>());
}

qint64 positive(const Json& node, const char* key, qint64 fallback, const QString& source, const char* group = "limits")
{
    noteRead(node, key);
    auto it = node.find(key);
    // An absent key keeps the fallback, which is the field's current default.
    if (it == node.end())
        return fallback;
    // A present value must be an integer above zero. 0, -5, 2.5 and "10" are all refused, and the
    // message names the group, "limits" unless the caller passes another.
    if (!it->is_number_integer() || it->get<qint64>() <= 0)
        fail(source,
            QStringLiteral("key \"%1.%2\" must be a positive whole number")
                .arg(QString::fromUtf8(group), QString::fromUtf8(key)));
    return it->get<qint64>();
}

// "HOST:PORT", the host a name or an address ("[...]" for IPv6), the port 0 to 65535.
bool isListenAddress(const QString& listen)
{
    // The last colon splits host from port, so the colons of a bracketed IPv6 host stay in the
    // host. "[::1]:7543" gives host "[::1]" and port 7543. ":7543" is refused because its colon is
    // at 0, leaving no host.
    const qsizetype colon = listen.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    const QString host = listen.left(colon);
    bool isNumber = false;
    const uint port = listen.mid(colon + 1).toUInt(&isNumber);
    // "host:" fails here, because an empty port does not parse as a number.
    if (!isNumber || port > 65535)
        return false;
    if (host.startsWith(u'['))
        return host.endsWith(u']') && host.size() > 2;
    // An unbracketed host may not contain a colon, so a bare IPv6 address is refused.
    return !host.contains(u':') && !host.contains(u' ');
}

} // namespace

ServerSettings ServerSettings::parse(const QByteArray& json, const QString& sourceName)
{
    Json root;
    try {
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::parse_error&) {
        fail(sourceName, QStringLiteral("broken JSON"));
    }
    if (!root.is_object())
        fail(sourceName, QStringLiteral("the top level must be an object"));
    // The map lives only for this call, and keysRead points at it while the fields are read.
    std::map<const Json*, std::set<std::string>> read;
    keysRead = &read;
    // The destructor clears keysRead on every exit, throws included, so the thread never keeps a
    // pointer to this destroyed map.
    struct Done {
        ~Done() { keysRead = nullptr; }
    } done;
    // These keys are marked read up front because some of them are fetched with find or contains
    // rather than through text or positive. Without this, the root check would refuse them as
    // unknown.
    for (const char* group : { "deployment", "spool", "deliveryPollMs", "limits", "timeouts", "sessions" })
        noteRead(root, group);
    ServerSettings s;
    // listen, tlsCertificate, tlsKey and postgres are required, and each must be text.
    s.listen = text(root, "listen", sourceName);
    if (!isListenAddress(s.listen))
        fail(sourceName, QStringLiteral("key \"listen\" must be HOST:PORT (an IPv6 address in brackets)"));
    s.tlsCertificateFile = text(root, "tlsCertificate", sourceName);
    s.tlsKeyFile = text(root, "tlsKey", sourceName);
    s.postgres = text(root, "postgres", sourceName);
    // deployment and spool are optional, but must be text when present.
    if (root.contains("deployment"))
        s.deploymentSettingsFile = text(root, "deployment", sourceName);
    if (root.contains("spool"))
        s.spoolDir = text(root, "spool", sourceName);
    if (auto poll = root.find("deliveryPollMs"); poll != root.end()) {
        // Checked inline rather than through positive, whose message would name it
        // "limits.deliveryPollMs" instead of a top-level key.
        if (!poll->is_number_integer() || poll->get<qint64>() <= 0)
            fail(sourceName, QStringLiteral("key \"deliveryPollMs\" must be a positive whole number"));
        s.deliveryPollMs = poll->get<qint64>();
    }
    if (auto limits = root.find("limits"); limits != root.end()) {
        if (!limits->is_object())
            fail(sourceName, QStringLiteral("key \"limits\" must be an object"));
        s.maxMessageBytes = positive(*limits, "maxMessageBytes", s.maxMessageBytes, sourceName);
        s.maxSignedOutMessageBytes
            = positive(*limits, "maxSignedOutMessageBytes", s.maxSignedOutMessageBytes, sourceName);
        s.maxRequestFields = positive(*limits, "maxRequestFields", s.maxRequestFields, sourceName);
        s.maxSignedOutRequestFields
            = positive(*limits, "maxSignedOutRequestFields", s.maxSignedOutRequestFields, sourceName);
        s.maxObjectBytes = positive(*limits, "maxObjectBytes", s.maxObjectBytes, sourceName);
        s.maxQueryClauses = positive(*limits, "maxQueryClauses", s.maxQueryClauses, sourceName);
        s.maxReads = positive(*limits, "maxReads", s.maxReads, sourceName);
        s.maxSignedOutReads = positive(*limits, "maxSignedOutReads", s.maxSignedOutReads, sourceName);
        s.maxMapKeys = positive(*limits, "maxMapKeys", s.maxMapKeys, sourceName);
        s.maxRequestValues = positive(*limits, "maxRequestValues", s.maxRequestValues, sourceName);
        s.maxDocumentBytes = positive(*limits, "maxDocumentBytes", s.maxDocumentBytes, sourceName);
        s.maxAnswerBytes = positive(*limits, "maxAnswerBytes", s.maxAnswerBytes, sourceName);
        s.maxWholeAnswerBytes = positive(*limits, "maxWholeAnswerBytes", s.maxWholeAnswerBytes, sourceName);
        s.postsPerStudentPerDay = positive(*limits, "postsPerStudentPerDay", s.postsPerStudentPerDay, sourceName);
        s.rowsPerCall = positive(*limits, "rowsPerCall", s.rowsPerCall, sourceName);
        s.signedOutRowsPerCall = positive(*limits, "signedOutRowsPerCall", s.signedOutRowsPerCall, sourceName);
        s.connections = int(positive(*limits, "connections", s.connections, sourceName));
        s.deliveryTries = int(positive(*limits, "deliveryTries", s.deliveryTries, sourceName));
        s.connectionsPerClient = int(positive(*limits, "connectionsPerClient", s.connectionsPerClient, sourceName));
        s.connectionsPerSignedOutClient = int(
            positive(*limits, "connectionsPerSignedOutClient", s.connectionsPerSignedOutClient, sourceName));
        s.heldConnectionsPerClient
            = int(positive(*limits, "heldConnectionsPerClient", s.heldConnectionsPerClient, sourceName));
        s.heldConnectionsPerSignedOutClient = int(
            positive(*limits, "heldConnectionsPerSignedOutClient", s.heldConnectionsPerSignedOutClient, sourceName));
        s.passwordHashes = int(positive(*limits, "passwordHashes", s.passwordHashes, sourceName));
        s.downloadsPerClient = int(positive(*limits, "downloadsPerClient", s.downloadsPerClient, sourceName));
        s.readsInPartsPerClient
            = int(positive(*limits, "readsInPartsPerClient", s.readsInPartsPerClient, sourceName));
        s.uploadsPerClient = int(positive(*limits, "uploadsPerClient", s.uploadsPerClient, sourceName));
        s.maxOpenStreams = int(positive(*limits, "maxOpenStreams", s.maxOpenStreams, sourceName));
        s.callsPerConnection = int(positive(*limits, "callsPerConnection", s.callsPerConnection, sourceName));
        s.connectionsPerAddress
            = int(positive(*limits, "connectionsPerAddress", s.connectionsPerAddress, sourceName));
        s.pushStreamsPerSession
            = int(positive(*limits, "pushStreamsPerSession", s.pushStreamsPerSession, sourceName));
        s.pushStreamsPerAccount
            = int(positive(*limits, "pushStreamsPerAccount", s.pushStreamsPerAccount, sourceName));
    }
    if (auto timeouts = root.find("timeouts"); timeouts != root.end()) {
        if (!timeouts->is_object())
            fail(sourceName, QStringLiteral("key \"timeouts\" must be an object"));
        // Passing "timeouts" makes messages read "timeouts.lockMs". The file's keys are shorter
        // than the field names.
        s.lockTimeoutMs = positive(*timeouts, "lockMs", s.lockTimeoutMs, sourceName, "timeouts");
        s.statementTimeoutMs = positive(*timeouts, "statementMs", s.statementTimeoutMs, sourceName, "timeouts");
        s.idleInTransactionTimeoutMs
            = positive(*timeouts, "idleInTransactionMs", s.idleInTransactionTimeoutMs, sourceName, "timeouts");
        s.downloadTimeoutMs = positive(*timeouts, "downloadMs", s.downloadTimeoutMs, sourceName, "timeouts");
        s.readInPartsTimeoutMs
            = positive(*timeouts, "readInPartsMs", s.readInPartsTimeoutMs, sourceName, "timeouts");
        s.uploadTimeoutMs = positive(*timeouts, "uploadMs", s.uploadTimeoutMs, sourceName, "timeouts");
        s.stopGraceMs = positive(*timeouts, "stopMs", s.stopGraceMs, sourceName, "timeouts");
        s.callTimeMs = positive(*timeouts, "callMs", s.callTimeMs, sourceName, "timeouts");
        s.signedOutCallTimeMs = positive(*timeouts, "signedOutCallMs", s.signedOutCallTimeMs, sourceName, "timeouts");
        s.freedMemoryMs = positive(*timeouts, "freedMemoryMs", s.freedMemoryMs, sourceName, "timeouts");
    }
    if (auto sessions = root.find("sessions"); sessions != root.end()) {
        if (!sessions->is_object())
            fail(sourceName, QStringLiteral("key \"sessions\" must be an object"));
        // One day in milliseconds: 86,400,000.
        constexpr qint64 kDay = 24 * 60 * 60 * 1000;
        SessionLifetime& lifetime = s.sessionLifetime;
        // The file gives whole days. The default is turned back into days for the fallback: 14
        // days of milliseconds divided by kDay is 14. The result is then multiplied again, so
        // "idleDays": 7 becomes 604,800,000 ms.
        lifetime.idleMillis = positive(*sessions, "idleDays", lifetime.idleMillis / kDay, sourceName, "sessions") * kDay;
        lifetime.absoluteMillis
            = positive(*sessions, "lifetimeDays", lifetime.absoluteMillis / kDay, sourceName, "sessions") * kDay;
    }
    // Runs only after every field has been read, so every read key is recorded. The root has an
    // empty group, so its unknown keys are named bare, for example "conections".
    refuseUnread(root, {}, sourceName);
    // A group that is present but not an object has already failed above, so each node reached
    // here is an object.
    for (const char* group : { "limits", "timeouts", "sessions" })
        if (auto node = root.find(group); node != root.end())
            refuseUnread(*node, QString::fromLatin1(group), sourceName);
    return s;
}

int ServerSettings::defaultPasswordHashes()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // pid 0 asks for the calling thread's own affinity mask. If the call fails, hashes run one at
    // a time.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    // max keeps the result at one or more even if the mask counts zero.
    return std::max(1, CPU_COUNT(&allowed));
}

ServerSettings ServerSettings::load(const QString& path)
{
    QFile file(path);
    // An unreadable file is reported with Qt's reason, naming the path.
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return parse(file.readAll(), path);
}

} // namespace velmora::server

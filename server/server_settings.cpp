#include "server/server_settings.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace velmora::server {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const QString& source, const QString& problem)
{
    throw ServerSettingsError(QStringLiteral("server settings file %1: %2").arg(source, problem).toStdString());
}

QString text(const Json& node, const char* key, const QString& source)
{
    auto it = node.find(key);
    if (it == node.end() || !it->is_string())
        fail(source, QStringLiteral("key \"%1\" must be text").arg(QString::fromUtf8(key)));
    return QString::fromStdString(it->get<std::string>());
}

qint64 positive(const Json& node, const char* key, qint64 fallback, const QString& source)
{
    auto it = node.find(key);
    if (it == node.end())
        return fallback;
    if (!it->is_number_integer() || it->get<qint64>() <= 0)
        fail(source, QStringLiteral("key \"limits.%1\" must be a positive whole number").arg(QString::fromUtf8(key)));
    return it->get<qint64>();
}

// A server serves this machine only while files and push messaging stay in each
// desktop's own data folder.
bool isLoopback(const QString& listen)
{
    const QString host = listen.left(listen.lastIndexOf(u':'));
    return host == u"127.0.0.1" || host == u"localhost" || host == u"[::1]";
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
    ServerSettings s;
    s.listen = text(root, "listen", sourceName);
    if (!isLoopback(s.listen))
        fail(sourceName,
            QStringLiteral("key \"listen\" must name the loopback address (127.0.0.1, [::1] or localhost) "
                           "with a port"));
    s.tlsCertificateFile = text(root, "tlsCertificate", sourceName);
    s.tlsKeyFile = text(root, "tlsKey", sourceName);
    s.postgres = text(root, "postgres", sourceName);
    if (root.contains("deployment"))
        s.deploymentSettingsFile = text(root, "deployment", sourceName);
    if (root.contains("spool"))
        s.spoolDir = text(root, "spool", sourceName);
    if (auto limits = root.find("limits"); limits != root.end()) {
        if (!limits->is_object())
            fail(sourceName, QStringLiteral("key \"limits\" must be an object"));
        s.maxMessageBytes = positive(*limits, "maxMessageBytes", s.maxMessageBytes, sourceName);
        s.maxQueryClauses = positive(*limits, "maxQueryClauses", s.maxQueryClauses, sourceName);
        s.maxReads = positive(*limits, "maxReads", s.maxReads, sourceName);
        s.connections = int(positive(*limits, "connections", s.connections, sourceName));
    }
    return s;
}

ServerSettings ServerSettings::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return parse(file.readAll(), path);
}

} // namespace velmora::server

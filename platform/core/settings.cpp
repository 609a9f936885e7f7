/*
 * Turns the settings JSON into a Settings value. A parse error is mapped to a line number. A
 * Reader then walks the document key by key; each accessor checks that the key exists and has the
 * right JSON type, and otherwise throws SettingsError naming the dotted key path. After every
 * value is read, semantic checks refuse domains, addresses and password-hash costs the system
 * cannot run with. The first problem found stops the parse.
 */
#include "platform/core/settings.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <sodium.h>

namespace velmora {

namespace {

using Json = nlohmann::ordered_json;

// Walks the settings document, naming the full key path in every error.
class Reader {
public:
    // Holds references to the node and the source name, so a Reader must not outlive the parsed
    // document or the caller's sourceName.
    Reader(const Json& node, QString path, const QString& source)
        : node_(node)
        , path_(std::move(path))
        , source_(source)
    {
    }

    bool has(const char* key) const { return node_.contains(key); }

    // The child Reader carries the dotted path: "backend" then "server" gives errors that name
    // "backend.server.address".
    Reader object(const char* key) const
    {
        const Json& child = member(key, "an object", [](const Json& j) { return j.is_object(); });
        return Reader(child, qualified(key), source_);
    }

    QString text(const char* key) const
    {
        return QString::fromStdString(
            member(key, "text", [](const Json& j) { return j.is_string(); }).get<std::string>());
    }

    // is_number_integer accepts signed and unsigned JSON integers, while a value written as 5.0 is
    // a float and is refused.
    qint64 integer(const char* key) const
    {
        const Json& j = member(key, "a whole number", [](const Json& v) { return v.is_number_integer(); });
        return j.get<qint64>();
    }

    // The whole list is type-checked before any item is converted, so a list holding one number
    // fails naming the list key rather than the item.
    QStringList textList(const char* key) const
    {
        const Json& j = member(key, "a list of texts", [](const Json& v) {
            if (!v.is_array())
                return false;
            for (const Json& item : v)
                if (!item.is_string())
                    return false;
            return true;
        });
        QStringList out;
        for (const Json& item : j)
            out.append(QString::fromStdString(item.get<std::string>()));
        return out;
    }

    // All values are checked as strings first. Keys go into a QMap, which orders them by key, not
    // by file order.
    QMap<QString, QString> textMap(const char* key) const
    {
        const Json& j = member(key, "an object of texts", [](const Json& v) {
            if (!v.is_object())
                return false;
            for (const auto& item : v.items())
                if (!item.value().is_string())
                    return false;
            return true;
        });
        QMap<QString, QString> out;
        for (const auto& item : j.items())
            out.insert(QString::fromStdString(item.key()), QString::fromStdString(item.value().get<std::string>()));
        return out;
    }

    // A value of the right type that the system cannot run with safely.
    [[noreturn]] void refuse(const char* key, const QString& problem) const
    {
        fail(QStringLiteral("key \"%1\" %2").arg(qualified(key), problem));
    }

private:
    // A missing key and a mistyped one get different messages; the check runs only on a value that
    // was found.
    template <typename Check> const Json& member(const char* key, const char* expected, Check check) const
    {
        auto it = node_.find(key);
        if (it == node_.end())
            fail(QStringLiteral("missing key \"%1\"").arg(qualified(key)));
        if (!check(*it))
            fail(QStringLiteral("key \"%1\" must be %2").arg(qualified(key), QString::fromLatin1(expected)));
        return *it;
    }

    QString qualified(const char* key) const
    {
        // Top-level keys have an empty path and so no leading dot.
        return path_.isEmpty() ? QString::fromUtf8(key) : path_ + u'.' + QString::fromUtf8(key);
    }

    [[noreturn]] void fail(const QString& problem) const
    {
        // Every message starts with the source name, so the user knows which file to edit.
        throw SettingsError(QStringLiteral("settings file %1: %2").arg(source_, problem).toStdString());
    }

    const Json& node_;
    QString path_;
    const QString& source_;
};

int lineOfByte(const QByteArray& text, std::size_t byte)
{
    const qsizetype end = qMin(qsizetype(byte), text.size());
    return int(text.left(end).count('\n')) + 1;
}

// Beyond these a sign-in or a password change takes many seconds or exhausts memory.
constexpr qint64 kMaxHashOps = 16;
constexpr qint64 kMaxHashMemoryBytes = qint64(1) << 30;

// Lower-case labels of letters, digits and inner hyphens, at most 63 characters each
// and 253 in all, the last starting with a letter. Checked by hand: compiling a pattern
// for it cost the program's start most of a millisecond.
bool isDomainName(const QString& domain)
{
    // Traced: "example.com" splits into two labels of lower-case letters, the last starting with
    // "e", so it passes. "localhost" has one label and "example.123" ends in a label led by a
    // digit, so both are refused. Upper case fails here; parse lowercases the domain before this
    // runs.
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    const QStringList labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
    }
    const QChar first = labels.back().front();
    return first >= u'a' && first <= u'z';
}

// The values that would let weak password hashes, everyone or nobody in as staff.
void checkSafety(const Settings& s, const Reader& top, const Reader& hash)
{
    // Empty values and values containing "@" get their own messages before the general domain
    // check, which would refuse them too.
    if (s.staffEmailDomain.isEmpty())
        top.refuse("staffEmailDomain", QStringLiteral("must not be empty"));
    if (s.staffEmailDomain.contains(u'@'))
        top.refuse("staffEmailDomain", QStringLiteral("must be a domain without \"@\""));
    if (!isDomainName(s.staffEmailDomain))
        top.refuse("staffEmailDomain", QStringLiteral("must be a domain such as example.com"));
    if (!s.mainAdminEmail.isEmpty() && !s.mainAdminEmail.endsWith(u'@' + s.staffEmailDomain))
        top.refuse(
            "mainAdminEmail", QStringLiteral("must be an address in the staff domain %1").arg(s.staffEmailDomain));
    // The lower bounds are libsodium's interactive limits, so a file cannot make hashes cheaper
    // than those; the upper bounds are the constants above.
    const auto opsFloor = qint64(crypto_pwhash_OPSLIMIT_INTERACTIVE);
    if (s.passwordHash.opsLimit < opsFloor || s.passwordHash.opsLimit > kMaxHashOps)
        hash.refuse("opsLimit", QStringLiteral("must be between %1 and %2").arg(opsFloor).arg(kMaxHashOps));
    const auto memoryFloor = qint64(crypto_pwhash_MEMLIMIT_INTERACTIVE);
    if (s.passwordHash.memLimitBytes < memoryFloor || s.passwordHash.memLimitBytes > kMaxHashMemoryBytes)
        hash.refuse("memLimitBytes",
            QStringLiteral("must be between %1 and %2 bytes").arg(memoryFloor).arg(kMaxHashMemoryBytes));
}

} // namespace

Settings Settings::parse(const QByteArray& json, const QString& sourceName)
{
    Json root;
    try {
        // Parsing over the raw byte range makes nlohmann report offsets in bytes, which lineOfByte
        // turns into a line.
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::parse_error& error) {
        // The byte offset points just past the offending character.
        const int line = lineOfByte(json, error.byte > 0 ? error.byte - 1 : 0);
        throw SettingsError(
            QStringLiteral("settings file %1: broken JSON at line %2").arg(sourceName).arg(line).toStdString());
    }
    // An array or scalar at the top would otherwise surface as a missing "backend" key, since
    // lookups on a non-object find nothing.
    if (!root.is_object())
        throw SettingsError(
            QStringLiteral("settings file %1: the top level must be an object").arg(sourceName).toStdString());

    const Reader top(root, QString(), sourceName);
    Settings s;
    const Reader backend = top.object("backend");
    s.backend.projectId = backend.text("projectId");
    s.backend.appId = backend.text("appId");
    s.backend.apiKey = backend.text("apiKey");
    s.backend.storageBucket = backend.text("storageBucket");
    s.backend.messagingSenderId = backend.text("messagingSenderId");
    // The server block is optional, but once it is present all three of its keys are required.
    if (backend.has("server")) {
        const Reader server = backend.object("server");
        BackendServerSettings remote;
        remote.address = server.text("address");
        remote.certificateAuthorityFile = server.text("certificateAuthority");
        remote.callDeadlineMs = int(server.integer("callDeadlineMs"));
        // These are refused only after all three keys are read, so a missing or mistyped key is
        // reported before an empty address.
        if (remote.address.isEmpty())
            server.refuse("address", QStringLiteral("must not be empty"));
        if (remote.callDeadlineMs <= 0)
            server.refuse("callDeadlineMs", QStringLiteral("must be positive"));
        s.backendServer = remote;
    }
    // The domain and addresses are trimmed and lowercased so the domain and suffix checks compare
    // like with like; names and links are kept as written.
    s.staffEmailDomain = top.text("staffEmailDomain").trimmed().toLower();
    s.mainAdminEmail = top.text("mainAdminEmail").trimmed().toLower();
    s.mainAdminDisplayName = top.text("mainAdminDisplayName");
    s.systemActorEmail = top.text("systemActorEmail").trimmed().toLower();
    s.fallbackAdvisorEmail = top.text("fallbackAdvisorEmail").trimmed().toLower();
    s.productSiteLink = top.text("productSiteLink");
    s.publicContactEmail = top.text("publicContactEmail");
    s.messagingConsoleLink = top.text("messagingConsoleLink");
    s.webSearchUrl = top.text("webSearchUrl");
    s.courseGuideHosts = top.textList("courseGuideHosts");
    s.officialGuideLinks = top.textMap("officialGuideLinks");
    s.webPushPublicKey = top.text("webPushPublicKey");
    s.authenticatorIssuer = top.text("authenticatorIssuer");
    const Reader partner = top.object("partner");
    s.partner.apiBaseUrl = partner.text("apiBaseUrl");
    s.partner.partnerId = partner.text("partnerId");
    s.partner.imageHost = partner.text("imageHost");
    s.partner.siteLink = partner.text("siteLink");
    const Reader http = top.object("http");
    s.http.timeoutMs = int(http.integer("timeoutMs"));
    s.http.maxResponseBytes = http.integer("maxResponseBytes");
    const Reader picker = top.object("filePicker");
    s.filePicker.maxFileBytes = picker.integer("maxFileBytes");
    const Reader hash = top.object("passwordHash");
    s.passwordHash.opsLimit = hash.integer("opsLimit");
    s.passwordHash.memLimitBytes = hash.integer("memLimitBytes");
    // Runs only after every key is read, so a missing key anywhere is reported before any safety
    // problem.
    checkSafety(s, top, hash);
    return s;
}

Settings Settings::load(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is reported with Qt's error text; the path also serves as the
    // source name in later messages.
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(
            QStringLiteral("settings file %1: cannot be read (%2)").arg(path, file.errorString()).toStdString());
    return parse(file.readAll(), path);
}

} // namespace velmora

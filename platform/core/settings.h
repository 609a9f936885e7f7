#pragma once

#include "platform/core/export.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace velmora {

// The backend project options the program initialises its backend with.
struct BackendOptions {
    QString projectId;
    QString appId;
    QString apiKey;
    QString storageBucket;
    QString messagingSenderId;

    bool operator==(const BackendOptions&) const = default;
};

struct PartnerFeedSettings {
    QString apiBaseUrl;   // inventory API of the accommodation partner
    QString partnerId;    // our identifier with the partner
    QString imageHost;    // completes relative image paths
    QString siteLink;     // the partner's public site
};

struct HttpSettings {
    int timeoutMs = 15000;
    qint64 maxResponseBytes = 5 * 1024 * 1024;
};

// The largest file the file picker reads into memory.
struct FilePickerSettings {
    qint64 maxFileBytes = 64 * 1024 * 1024;
};

// The shared backend's server: with it the host registers the remote services,
// without it the embedded ones.
struct BackendServerSettings {
    // host:port of a velmora-server.
    QString address;
    // The certificate authority that signed the server's certificate (PEM).
    QString certificateAuthorityFile;
    // How long one call may take before it fails with "deadline-exceeded".
    int callDeadlineMs = 10000;

    bool operator==(const BackendServerSettings&) const = default;
};

// Cost of the password hash of the embedded accounts store (libsodium argon2id).
struct PasswordHashSettings {
    qint64 opsLimit = 2;
    qint64 memLimitBytes = 64 * 1024 * 1024;
};

// Every deployment value. Read once at start-up from the settings file; code holds
// none of these values itself.
struct VELMORA_PLATFORM_EXPORT Settings {
    BackendOptions backend;
    // The optional block "backend.server".
    std::optional<BackendServerSettings> backendServer;
    QString staffEmailDomain;
    QString mainAdminEmail;
    QString mainAdminDisplayName;
    QString systemActorEmail;
    QString fallbackAdvisorEmail;
    QString productSiteLink;
    QString publicContactEmail;
    QString messagingConsoleLink;
    QString webSearchUrl;
    QStringList courseGuideHosts;
    QMap<QString, QString> officialGuideLinks;
    QString webPushPublicKey;
    // The issuer name authenticator apps show beside a staff account's codes.
    QString authenticatorIssuer;
    PartnerFeedSettings partner;
    HttpSettings http;
    FilePickerSettings filePicker;
    PasswordHashSettings passwordHash;

    // Reads and checks a settings file. Throws SettingsError naming the file and the
    // problem (the missing or mistyped key, or the line of broken JSON).
    static Settings load(const QString& path);
    static Settings parse(const QByteArray& json, const QString& sourceName);
};

class VELMORA_PLATFORM_EXPORT SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velmora

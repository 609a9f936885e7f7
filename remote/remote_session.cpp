/*
 * Keeps the desktop's remote sign-in, a token and the user's profile, as JSON in the data folder.
 * The constructor loads it, start and update rewrite it through write, and end or endedByServer
 * clear it and remove the file. endedByServer calls the handler registered with onEndedByServer
 * only after it has ended the session here.
 */
#include "remote/remote_session.h"

#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace velmora {

RemoteSession::RemoteSession(QString dataDir)
    : path_(QDir(dataDir).filePath(QString::fromLatin1(kFileName)))
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Parsing with exceptions off gives a discarded value for malformed text. That value fails
    // is_object, so a corrupt file leaves nobody signed in.
    const auto kept = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // A file that cannot be read keeps nobody signed in.
    if (!kept.is_object() || !kept.value("token", nlohmann::json()).is_string())
        return;
    token_ = kept["token"].get<std::string>();
    AuthUser user;
    user.uid = QString::fromStdString(kept.value("uid", std::string()));
    user.email = QString::fromStdString(kept.value("email", std::string()));
    user.displayName = QString::fromStdString(kept.value("displayName", std::string()));
    user.emailVerified = kept.value("emailVerified", false);
    // A blank token or uid counts as no session. token_ is cleared and user_ stays empty, so
    // token() and user() always agree.
    if (token_.empty() || user.uid.isEmpty())
        token_.clear();
    else
        user_ = user;
}

void RemoteSession::write() const
{
    nlohmann::ordered_json kept;
    kept["token"] = token_;
    // Dereferences user_, so write must run only after start or update has set it.
    kept["uid"] = user_->uid.toStdString();
    kept["email"] = user_->email.toStdString();
    kept["displayName"] = user_->displayName.toStdString();
    kept["emailVerified"] = user_->emailVerified;
    const std::string text = kept.dump(2) + "\n";
    // QSaveFile writes to a temporary file and replaces the kept file only on commit. A failed
    // write therefore leaves the earlier session file as it was.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || !makePrivate(file)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The sign-in cannot be kept in %1: %2").arg(path_, file.errorString()));
}

void RemoteSession::start(std::string token, AuthUser user)
{
    token_ = std::move(token);
    user_ = std::move(user);
    write();
}

void RemoteSession::update(const AuthUser& user)
{
    // With no session there is nothing to keep, and an unchanged profile skips the disk write.
    if (!user_ || *user_ == user)
        return;
    user_ = user;
    write();
}

void RemoteSession::end()
{
    token_.clear();
    user_.reset();
    QFile::remove(path_);
}

void RemoteSession::endedByServer(const std::string& token, bool disabled)
{
    // The token is the one the refused call was sent with. A refusal of an older session therefore
    // leaves a newer one alone, and an empty token never ends anything.
    if (token.empty() || token != token_)
        return;
    end();
    if (endedByServer_)
        endedByServer_(disabled);
}

} // namespace velmora

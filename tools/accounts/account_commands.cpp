/*
 * Runs the operator's account commands. parse separates the three options from the command words,
 * and run loads the settings, checks the verb and opens an AccountsBook (the data folder's
 * accounts file, or a database when a connection string is given) to change or list accounts. New
 * passwords and reset tokens are read through readPassword, never taken from the command line.
 * runAccountsTool turns the outcome into an exit status: 0 when done, 2 with the usage text for
 * usage errors, and 1 with one message line for refusals, service and settings errors.
 */
#include "tools/accounts/account_commands.h"

#include "tools/accounts/accounts_book.h"
#include "tools/accounts/password_input.h"

#include "platform/auth/accounts_store.h"
#include "platform/auth/email_address.h"
#include "platform/auth/password_hash.h"
#include "platform/core/clock.h"
#include "platform/core/service_error.h"
#include "platform/core/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::tools {

namespace {

using accounts::AccountRecord;

// A refusal worded for the operator.
class Refusal : public std::runtime_error {
public:
    // Thrown for a request that is well formed but cannot be carried out; it ends with status 1
    // and this message alone.
    explicit Refusal(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Thrown for a badly formed command line; it ends with status 2 followed by the usage text.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

struct Invocation {
    QString dataDir;
    QString settingsPath;
    QString database; // a libpq connection string; the data folder's accounts file when empty
    // The verb followed by its words, with every option and its value already taken out.
    QStringList command;
};

std::unique_ptr<AccountsBook> openBook(const Invocation& inv)
{
    return inv.database.isEmpty() ? AccountsBook::inDataFolder(inv.dataDir) : AccountsBook::inDatabase(inv.database);
}

// Options may stand anywhere, even between the command words, and a repeated option keeps its last
// value. For example, "list --data-dir /d" gives dataDir "/d" and the command ["list"]. The
// settings default to config/velmora.json beside the program.
Invocation parse(const QStringList& arguments, const QString& programDir, const QString& defaultDataDir)
{
    Invocation inv { defaultDataDir, programDir + QStringLiteral("/config/velmora.json"), {}, {} };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--data-dir" || arg == u"--settings" || arg == u"--database") {
            // An option that is last, or whose value is empty, is a usage error naming what it
            // needs.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                throw UsageError(QStringLiteral("option %1 needs %2")
                                     .arg(arg, arg == u"--database" ? QStringLiteral("a connection string")
                                                                    : QStringLiteral("a path")));
            (arg == u"--data-dir" ? inv.dataDir : arg == u"--settings" ? inv.settingsPath : inv.database)
                = arguments[++i];
        } else {
            inv.command.append(arg);
        }
    }
    if (inv.command.isEmpty())
        throw UsageError(QStringLiteral("no command given"));
    return inv;
}

// The word must exist and be non-blank; it is returned untrimmed. For example, "verify" alone
// fails with "verify needs an e-mail address".
QString requireArgument(const QStringList& command, int index, const char* what)
{
    if (command.size() <= index || command[index].trimmed().isEmpty())
        throw UsageError(QStringLiteral("%1 needs %2").arg(command[0], QString::fromLatin1(what)));
    return command[index];
}

AccountRecord requireAccount(AccountsBook& store, const QString& email)
{
    // Looks up the normalized address, and the refusal shows that form too, so "Ghost@…" is
    // reported as "ghost@…".
    const auto account = store.accountByEmail(accounts::normalizedEmail(email));
    if (!account)
        throw Refusal(QStringLiteral("no account for %1").arg(accounts::normalizedEmail(email)));
    return *account;
}

QString newPassword()
{
    // No input at all is a refusal. Piped input is read as one line: the tests' "first-password\n"
    // gives the password with no repeat prompt.
    const auto password = readPassword(QStringLiteral("New password: "));
    if (!password)
        throw Refusal(QStringLiteral("no password given on standard input"));
    if (password->size() < accounts::kMinimumPasswordLength)
        throw Refusal(
            QStringLiteral("the password must be at least %1 characters long").arg(accounts::kMinimumPasswordLength));
    // A second, matching entry is asked for only when passwordsAreTyped() is true.
    if (passwordsAreTyped() && readPassword(QStringLiteral("Repeat the new password: ")) != password)
        throw Refusal(QStringLiteral("the two passwords differ; nothing was changed"));
    return *password;
}

QString resetTokenFrom(const QString& argument)
{
    // A token given on the command line would show in the process list.
    if (argument == u"-") {
        const auto token = readPassword(QStringLiteral("Reset token: "));
        if (!token || token->trimmed().isEmpty())
            throw Refusal(QStringLiteral("no reset token given on standard input"));
        return token->trimmed();
    }
    // An argument that is not an existing file is taken as the token itself, trimmed;
    // "made-up-token" reaches the lookup this way.
    if (!QFileInfo(argument).isFile())
        return argument.trimmed();
    QFile file(argument);
    if (!file.open(QIODevice::ReadOnly))
        throw Refusal(QStringLiteral("cannot read %1").arg(argument));
    // Parsed without exceptions, so a file that is not JSON is refused as not a reset request.
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("token") || !json["token"].is_string())
        throw Refusal(QStringLiteral("%1 is not a password-reset request").arg(argument));
    return QString::fromStdString(json["token"].get<std::string>());
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

int run(const Invocation& inv, QTextStream& out)
{
    // The settings load before the verb is checked, so unreadable settings end with status 1 even
    // for an unknown command.
    const Settings settings = Settings::load(inv.settingsPath);
    const QString verb = inv.command[0];
    static const QStringList kCommands { QStringLiteral("create"), QStringLiteral("list"),
        QStringLiteral("apply-reset"), QStringLiteral("set-name"), QStringLiteral("set-password"),
        QStringLiteral("verify"), QStringLiteral("disable"), QStringLiteral("enable"),
        QStringLiteral("remove-factors") };
    if (!kCommands.contains(verb))
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(verb));
    // Refuses any word beyond the verb's count. With count 1, "verify a b" fails on "b".
    const auto expectArguments = [&](int count) {
        if (inv.command.size() > count + 1)
            throw UsageError(QStringLiteral("%1: unexpected \"%2\"").arg(verb, inv.command[count + 1]));
    };

    if (verb == u"create") {
        const QString email = accounts::normalizedEmail(requireArgument(inv.command, 1, "an e-mail address"));
        QString name;
        bool verified = false;
        for (qsizetype i = 2; i < inv.command.size(); ++i) {
            // A --name with nothing after it falls through to the final branch and is refused as
            // unexpected.
            if (inv.command[i] == u"--name" && i + 1 < inv.command.size())
                name = inv.command[++i].trimmed();
            else if (inv.command[i] == u"--verified")
                verified = true;
            else
                throw UsageError(QStringLiteral("create: unexpected \"%1\"").arg(inv.command[i]));
        }
        if (name.isEmpty())
            throw UsageError(QStringLiteral("create needs --name \"DISPLAY NAME\""));
        // Validity and the staff domain are checked before the book opens, and a duplicate before
        // the password is read, so each of these refusals leaves standard input unread.
        if (!accounts::isValidEmail(email))
            throw Refusal(QStringLiteral("%1 is not a valid e-mail address").arg(email));
        // Students register in the program, which records their consent and student record.
        if (!accounts::isStaffEmail(email, settings.staffEmailDomain))
            throw Refusal(QStringLiteral("%1 is not in the staff domain %2; students register in Velmora itself")
                              .arg(email, settings.staffEmailDomain));
        const auto book = openBook(inv);
        AccountsBook& store = *book;
        if (store.accountByEmail(email))
            throw Refusal(QStringLiteral("%1 already has an account").arg(email));
        AccountRecord account;
        account.passwordHash = accounts::hashPassword(newPassword(), settings.passwordHash);
        // 16 random bytes written as 32 hexadecimal characters.
        account.uid = QString::fromLatin1(accounts::randomBytes(16).toHex());
        account.email = email;
        account.displayName = name;
        account.emailVerified = verified;
        account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
        store.insertAccount(account);
        out << "created " << email << " (staff)\n";
        return 0;
    }
    // Prints a tab-separated header, then one row per account; the creation time is printed as ISO
    // 8601 in UTC.
    if (verb == u"list") {
        expectArguments(0);
        const auto book = openBook(inv);
        out << "email\tdisplay name\tverified\tdisabled\tsecond factors\tcreated\n";
        for (const AccountRecord& a : book->accounts())
            out << a.email << '\t' << a.displayName << '\t' << yesNo(a.emailVerified) << '\t' << yesNo(a.disabled)
                << '\t' << book->factorCount(a.uid) << '\t'
                << QDateTime::fromMSecsSinceEpoch(a.createdAt.millis(), Qt::UTC).toString(Qt::ISODate) << '\n';
        return 0;
    }
    if (verb == u"apply-reset") {
        expectArguments(1);
        const QString token = resetTokenFrom(requireArgument(inv.command, 1, "a reset request file or token"));
        const QString password = newPassword();
        // The password is read and hashed before the book opens.
        const QByteArray hash = accounts::hashPassword(password, settings.passwordHash);
        const auto book = openBook(inv);
        AccountsBook& store = *book;
        // The lookup uses the SHA-256 of the token, together with the current time. An unknown,
        // spent or expired token and a token whose account no longer exists all get the same
        // refusal.
        const auto request = store.takeResetToken(
            QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256), Clock::current().nowMillis());
        const auto account = request ? store.accountByUid(request->accountUid) : std::nullopt;
        if (!account)
            throw Refusal(QStringLiteral("the reset request is unknown, used or expired"));
        store.setPasswordHash(account->uid, hash);
        out << "password reset for " << account->email << "\n";
        return 0;
    }

    // Every remaining verb takes an address; set-name also takes the display name that follows it.
    const QString email = requireArgument(inv.command, 1, "an e-mail address");
    if (verb == u"set-name") {
        expectArguments(2);
        const QString name = requireArgument(inv.command, 2, "a display name").trimmed();
        const auto book = openBook(inv);
        AccountsBook& store = *book;
        store.setDisplayName(requireAccount(store, email).uid, name);
        out << "display name set\n";
        return 0;
    }
    expectArguments(1);
    if (verb == u"set-password") {
        const auto book = openBook(inv);
        AccountsBook& store = *book;
        // The account is found before the password is read, so an unknown address is refused with
        // standard input left unread.
        const AccountRecord account = requireAccount(store, email);
        store.setPasswordHash(account.uid, accounts::hashPassword(newPassword(), settings.passwordHash));
        out << "password set for " << account.email << "\n";
        return 0;
    }
    const auto book = openBook(inv);
    AccountsBook& store = *book;
    const AccountRecord account = requireAccount(store, email);
    if (verb == u"verify")
        store.setEmailVerified(account.uid, true);
    else if (verb == u"disable")
        store.setDisabled(account.uid, true);
    else if (verb == u"enable")
        store.setDisabled(account.uid, false);
    else {
        // The count removed, and whether a session proved with one of those factors was ended.
        const auto [removed, sessionEnded] = store.removeAllFactors(account.uid);
        out << removed << " second factor(s) removed; ";
        if (sessionEnded)
            out << "the session signed in with one of them has ended; ";
    }
    out << verb << " done for " << account.email << "\n";
    return 0;
}

} // namespace

int runAccountsTool(const QStringList& arguments, const QString& programDir, const QString& defaultDataDir,
    QTextStream& out, QTextStream& err)
{
    // Only the four caught types become an exit status; any other exception passes out to the
    // caller.
    try {
        return run(parse(arguments, programDir, defaultDataDir), out);
    } catch (const UsageError& e) {
        err << "velmora-accounts: " << e.what() << "\n\n" << kAccountsUsage;
        return 2;
    } catch (const Refusal& e) {
        err << "velmora-accounts: " << e.what() << "\n";
    } catch (const ServiceError& e) {
        err << "velmora-accounts: " << e.message() << "\n";
    } catch (const SettingsError& e) {
        err << "velmora-accounts: " << e.what() << "\n";
    }
    return 1;
}

} // namespace velmora::tools

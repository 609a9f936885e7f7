/*
 * Hashes and verifies passwords with argon2id through libsodium and draws random bytes from it.
 * Every entry point starts the library first, and hashing forces the configured cost into the
 * range the library accepts.
 */
#include "platform/auth/password_hash.h"

#include "platform/core/service_error.h"

#include <sodium.h>

#include <algorithm>

namespace velmora::accounts {

namespace {

void ensureSodium()
{
    // A result of 1 means the library has already started, so repeated calls are harmless; only a
    // negative result throws.
    if (sodium_init() < 0)
        throw ServiceError(QStringLiteral("internal"), QStringLiteral("The cryptography library could not start."));
}

} // namespace

QByteArray hashPassword(const QString& password, const PasswordHashSettings& cost)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    const unsigned long long ops = std::clamp<unsigned long long>(
        quint64(std::max<qint64>(cost.opsLimit, 0)), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_OPSLIMIT_MAX);
    // Negative settings become the library minimum, and memory is capped below both the library
    // maximum and 2 GiB.
    const size_t mem = std::clamp<size_t>(size_t(std::max<qint64>(cost.memLimitBytes, 0)), crypto_pwhash_MEMLIMIT_MIN,
        std::min<size_t>(crypto_pwhash_MEMLIMIT_MAX, size_t(1) << 31));
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw ServiceError(
            QStringLiteral("internal"), QStringLiteral("The password could not be hashed (out of memory)."));
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& storedHash, const QString& password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    // False for a wrong password and for any stored hash libsodium cannot parse.
    return crypto_pwhash_str_verify(storedHash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QByteArray randomBytes(int count)
{
    ensureSodium();
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes;
}

} // namespace velmora::accounts

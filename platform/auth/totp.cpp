/*
 * Implements time-based one-time codes. Base32 converts a secret to and from the text typed into
 * an authenticator, stepAt maps a time to its 30-second step, and codeForStep derives a step's
 * code by HMAC-SHA-1 truncation. matchingStep checks a typed code against neighbouring steps and
 * refuses codes already used.
 */
#include "platform/auth/totp.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <sodium.h>

#include <cmath>
#include <cstring>

namespace velmora::totp {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

bool isSixDigits(const QString& code)
{
    // Only ASCII 0 to 9 pass; other Unicode digits, blanks and signs are refused.
    if (code.size() != kDigits)
        return false;
    for (const QChar c : code)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

QString base32Encode(const QByteArray& bytes)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        // At most 12 bits are ever pending, so the older bits shifted out of the top of the buffer
        // are never read.
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 0x1f]));
            bits -= 5;
        }
    }
    if (bits > 0)
        out.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]));
    return out;
}

std::optional<QByteArray> base32Decode(const QString& text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'=')
            continue;
        const char upper = c.toUpper().toLatin1();
        // toLatin1 gives 0 for a character outside Latin-1, and strchr would match the alphabet's
        // terminating 0, so that case is refused here.
        const char* found = upper ? std::strchr(kAlphabet, upper) : nullptr;
        if (!found)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(found - kAlphabet);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Trailing bits short of a full byte are dropped, and empty text gives empty bytes rather than
    // nothing.
    return out;
}

qint64 stepAt(qint64 unixMillis)
{
    // floor keeps negative times in earlier steps: 59999 ms is step 1, and -1 ms is step -1.
    return qint64(std::floor(double(unixMillis) / 1000.0 / double(kStepSeconds)));
}

QString codeForStep(const QByteArray& key, qint64 step, int digits)
{
    QByteArray counter(8, '\0');
    for (int i = 7; i >= 0; --i) {
        counter[i] = char(step & 0xff);
        step >>= 8;
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    // The low four bits of the last MAC byte pick an offset from 0 to 15, and SHA-1's 20 bytes
    // keep offset+3 in range. The top bit of the four bytes read is masked off, leaving 31 bits.
    const int offset = quint8(mac[mac.size() - 1]) & 0x0f;
    const quint32 binary = (quint32(quint8(mac[offset]) & 0x7f) << 24) | (quint32(quint8(mac[offset + 1])) << 16)
        | (quint32(quint8(mac[offset + 2])) << 8) | quint32(quint8(mac[offset + 3]));
    quint64 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // Zero-padded, so a value of 1234 with six digits gives "001234".
    return QStringLiteral("%1").arg(quint64(binary) % modulus, digits, 10, QLatin1Char('0'));
}

std::optional<qint64> matchingStep(const QByteArray& key, const QString& code, qint64 nowMillis, qint64 lastUsedStep)
{
    if (!isSixDigits(code) || key.isEmpty())
        return std::nullopt;
    const QByteArray given = code.toLatin1();
    const qint64 now = stepAt(nowMillis);
    std::optional<qint64> found;
    // Every candidate is computed and compared in constant time, so the answer's timing
    // does not tell which step matched.
    for (qint64 step = now - kAllowedDrift; step <= now + kAllowedDrift; ++step) {
        const QByteArray expected = codeForStep(key, step).toLatin1();
        // The loop never stops early, so among the matches the latest step after lastUsedStep
        // wins.
        if (sodium_memcmp(expected.constData(), given.constData(), size_t(kDigits)) == 0 && step > lastUsedStep)
            found = step;
    }
    return found;
}

} // namespace velmora::totp

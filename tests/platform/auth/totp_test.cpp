/*
 * Checks the TOTP helpers against the RFC 6238 SHA-1 vectors and RFC 4648 base32, and pins the
 * acceptance rules of matchingStep. A code is accepted within one step either side of now. The
 * last used step and older ones are refused, and so are malformed codes.
 */
#include "platform/auth/totp.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// RFC 6238 appendix B, SHA-1 rows (8 digits, key "12345678901234567890").
struct Vector {
    qint64 unixSeconds;
    const char* code;
};
// The last row lies beyond 32-bit seconds, so step counting must use 64-bit values.
constexpr Vector kRfc6238Sha1[] = {
    { 59, "94287082" },
    { 1111111109, "07081804" },
    { 1111111111, "14050471" },
    { 1234567890, "89005924" },
    { 2000000000, "69279037" },
    { 20000000000, "65353130" },
};

const QByteArray kRfcKey("12345678901234567890");

TEST(Totp, MatchesTheRfc6238Sha1Vectors)
{
    for (const Vector& v : kRfc6238Sha1) {
        // stepAt takes milliseconds, hence the factor of 1000.
        const qint64 step = totp::stepAt(v.unixSeconds * 1000);
        EXPECT_EQ(totp::codeForStep(kRfcKey, step, 8), QString::fromLatin1(v.code)) << v.unixSeconds;
        // The six-digit code an authenticator shows is the same number's last six digits.
        EXPECT_EQ(totp::codeForStep(kRfcKey, step), QString::fromLatin1(v.code).right(6)) << v.unixSeconds;
    }
}

TEST(Totp, Base32FollowsRfc4648AndRoundTrips)
{
    EXPECT_EQ(totp::base32Encode("foobar"), QStringLiteral("MZXW6YTBOI"));
    // One byte encodes to two characters, and no padding is added.
    EXPECT_EQ(totp::base32Encode("f"), QStringLiteral("MY"));
    // Decoding accepts lower case, trailing padding and spaces between groups.
    EXPECT_EQ(totp::base32Decode(QStringLiteral("mzxw6ytboi======")), QByteArray("foobar"));
    EXPECT_EQ(totp::base32Decode(QStringLiteral("MZXW 6YTB OI")), QByteArray("foobar"));
    EXPECT_FALSE(totp::base32Decode(QStringLiteral("MZXW1")).has_value()); // 1 is not in the alphabet
    const QByteArray key = kRfcKey;
    EXPECT_EQ(totp::base32Decode(totp::base32Encode(key)), key);
}

TEST(Totp, AcceptsOneStepEitherSideAndNoFurther)
{
    // now is in milliseconds. A last-used step of -1 refuses nothing within the window.
    const qint64 now = 1'800'000'010'000LL;
    const qint64 step = totp::stepAt(now);
    for (qint64 offset : { -1, 0, 1 })
        EXPECT_EQ(totp::matchingStep(kRfcKey, totp::codeForStep(kRfcKey, step + offset), now, -1), step + offset)
            << offset;
    for (qint64 offset : { -2, 2 })
        EXPECT_FALSE(totp::matchingStep(kRfcKey, totp::codeForStep(kRfcKey, step + offset), now, -1).has_value())
            << offset;
}

TEST(Totp, AUsedCodeOrAnOlderOneIsRefused)
{
    const qint64 now = 1'800'000'010'000LL;
    const qint64 step = totp::stepAt(now);
    const QString code = totp::codeForStep(kRfcKey, step);
    // With step as the last used step, its own code and the one before are refused, while the next
    // step is accepted.
    EXPECT_FALSE(totp::matchingStep(kRfcKey, code, now, step).has_value());
    EXPECT_FALSE(totp::matchingStep(kRfcKey, totp::codeForStep(kRfcKey, step - 1), now, step).has_value());
    EXPECT_EQ(totp::matchingStep(kRfcKey, totp::codeForStep(kRfcKey, step + 1), now, step), step + 1);
}

TEST(Totp, MalformedCodesAreRefused)
{
    const qint64 now = 1'800'000'010'000LL;
    const QString good = totp::codeForStep(kRfcKey, totp::stepAt(now));
    // Empty, five digits, seven digits, a letter, and a leading space.
    for (const QString& bad :
        { QString(), good.left(5), good + u'0', QStringLiteral("12a456"), QStringLiteral(" ") + good })
        EXPECT_FALSE(totp::matchingStep(kRfcKey, bad, now, -1).has_value()) << bad.toStdString();
}

} // namespace
} // namespace velmora

/*
 * Tests the text and amount formatters: truncation by UTF-16 code units, trimming that also
 * removes Unicode blanks, slug building, detection of contact details in free text, and file-size
 * and money labels. The contact detector is driven by a parameterised table in which each row
 * names its own test instance. The amount tests walk tables of input and expected text, printing
 * the input whenever a row fails.
 */
#include "app/records/amount_format.h"
#include "app/records/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

TEST(TextFormat, TruncateTrimsThenCutsByCodeUnits)
{
    // Trimming happens before cutting, so the outer blanks never count toward the limit, and a
    // result that fits exactly gets no ellipsis.
    EXPECT_EQ(truncateText(QStringLiteral("  abc  "), 2), QStringLiteral("ab..."));
    EXPECT_EQ(truncateText(QStringLiteral("  abc  "), 3), QStringLiteral("abc"));
    // A limit of zero or below keeps no text, only the ellipsis.
    EXPECT_EQ(truncateText(QStringLiteral("abc"), 0), QStringLiteral("..."));
    EXPECT_EQ(truncateText(QStringLiteral("abc"), -4), QStringLiteral("..."));
    // A letter outside the basic plane is two code units.
    EXPECT_EQ(truncateText(QString::fromUtf8("\xF0\x9F\x98\x80"
                                             "x"),
                  2),
        QString::fromUtf8("\xF0\x9F\x98\x80..."));
    // A cut inside such a letter leaves the letter out rather than keep half of it.
    EXPECT_EQ(truncateText(QString::fromUtf8("See you \xF0\x9F\x98\x80"), 9), QStringLiteral("See you ..."));
    // With a limit of 1 the first pair would be split, so nothing of it survives.
    EXPECT_EQ(truncateText(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 1), QStringLiteral("..."));
}

TEST(TextFormat, TrimRemovesByteOrderMark)
{
    // Besides ASCII blanks and tabs, a leading byte order mark and other non-ASCII blanks are
    // stripped as well.
    EXPECT_EQ(records::trimText(QString::fromUtf8("\xEF\xBB\xBF Course Name \t")), QStringLiteral("Course Name"));
    EXPECT_EQ(records::trimText(QString::fromUtf8("\xC2\xA0 x\xE2\x80\x83")), QStringLiteral("x"));
}

TEST(TextFormat, SlugKeepsOuterDashes)
{
    // Outer spaces are trimmed first. After lowering, any other run of characters that are not
    // ASCII letters or digits becomes one dash, even at the ends, and accented letters count as
    // such characters.
    EXPECT_EQ(slugify(QStringLiteral("  Hello, World!  ")), QStringLiteral("hello-world-"));
    EXPECT_EQ(slugify(QStringLiteral("(MSc) Data   Science")), QStringLiteral("-msc-data-science"));
    EXPECT_EQ(slugify(QString::fromUtf8("Caf\xC3\xA9 M\xC3\xBCnchen 2026")), QStringLiteral("caf-m-nchen-2026"));
    EXPECT_EQ(slugify(QStringLiteral("   ")), QString());
}

// One row of the table: a name for the test instance, the text to scan, and whether that text must
// be flagged.
struct ContactCase {
    const char* name;
    const char* text;
    bool blocked;
};

class BlockedContact : public ::testing::TestWithParam<ContactCase> { };

TEST_P(BlockedContact, Detects)
{
    EXPECT_EQ(containsBlockedContactInfo(QString::fromUtf8(GetParam().text)), GetParam().blocked) << GetParam().text;
}

// The rows show these edges: an email with a one-letter ending is not flagged, and www needs a
// following dot. Nine digits mixed with spaces, brackets, dashes or a plus count as a phone
// number, but seven or eight digits do not. App names match without regard to case, but only as
// whole words.
const ContactCase kContactCases[] = {
    { "empty", "   ", false },
    { "plain", "Does anyone know a good bakery near campus?", false },
    { "email", "write to Someone.Name+x@Example.co.uk please", true },
    { "emailNeedsTwoLetterEnding", "name@host.c", false },
    { "http", "see HTTP://example", true },
    { "https", "https://x", true },
    { "www", "try WWW.example", true },
    { "wwwWithoutDot", "the www is slow", false },
    { "nineDigitsWithBlanks", "call 123 456 789", true },
    { "phoneWithPlusAndBrackets", "+44 (20) 7946-0958", true },
    { "phoneWithNonBreakingSpaces",
        "07946\xC2\xA0"
        "095\xC2\xA0"
        "812",
        true },
    { "sevenDigits", "room 1234567", false },
    { "eightDigits", "ref 12345678", false },
    { "messagingAppWord", "add me on WhatsApp tonight", true },
    { "messagingAppPunctuated", "(insta)", true },
    { "messagingAppInsideWord", "instagrammable views", false },
    { "signalAsWord", "no signal in the library", true },
    { "signalInsideWord", "signals", false },
};

// Names each instance after its row, so a failure reports the case rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, BlockedContact, ::testing::ValuesIn(kContactCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AmountFormat, FileSize)
{
    // Units step by 1024 and stop at GB, and negatives show as 0 B. Values under 10 in their unit
    // keep one decimal, while 10 and above are whole. 10*1024-1 gives 9.999 KB, which still takes
    // the one-decimal form and rounds to 10.0.
    const std::pair<qint64, const char*> cases[] = {
        { -5, "0 B" },
        { 0, "0 B" },
        { 1, "1 B" },
        { 500, "500 B" },
        { 1023, "1023 B" },
        { 1024, "1.0 KB" },
        { 1536, "1.5 KB" },
        { 1075, "1.0 KB" }, // 1.0498 rounds down
        { 1076, "1.1 KB" }, // 1.0508 rounds up
        { 1024 + 1024 / 20, "1.0 KB" },
        { 10 * 1024 - 1, "10.0 KB" }, // 9.999 keeps one decimal
        { 10240, "10 KB" },
        { 10 * 1024 + 512, "11 KB" }, // 10.5 rounds away from zero
        { 1048576, "1.0 MB" },
        { 1024LL * 1024 * 1024, "1.0 GB" },
        { 1024LL * 1024 * 1024 * 5000, "5000 GB" },
        { std::numeric_limits<qint64>::max(), "8589934592 GB" },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(formatFileSize(bytes), QString::fromUtf8(expected)) << bytes;
    // 1.25 KB lies exactly on a half.
    EXPECT_EQ(formatFileSize(1280), QStringLiteral("1.3 KB"));
}

TEST(AmountFormat, Money)
{
    // Amounts round to whole pounds with halves going up, and negative, NaN and infinite amounts
    // show as 0. Large values print every integer digit in comma groups.
    const std::pair<double, const char*> cases[] = {
        { 999.4, "GBP 999" },
        { 999.5, "GBP 1,000" },
        { 1000, "GBP 1,000" },
        { 1234567.5, "GBP 1,234,568" },
        { 0.4, "GBP 0" },
        { 0.5, "GBP 1" },
        { 0, "GBP 0" },
        { -5, "GBP 0" },
        { std::nan(""), "GBP 0" },
        { std::numeric_limits<double>::infinity(), "GBP 0" },
        { -std::numeric_limits<double>::infinity(), "GBP 0" },
        { 1e21, "GBP 1,000,000,000,000,000,000,000" },
        { 9.3e18, "GBP 9,300,000,000,000,000,000" },
    };
    for (const auto& [amount, expected] : cases)
        EXPECT_EQ(formatMoneyAmount(amount), QString::fromUtf8(expected)) << amount;
    // The largest double still formats, with every digit and a separator per group.
    const QString largest = formatMoneyAmount(std::numeric_limits<double>::max());
    EXPECT_TRUE(largest.startsWith(QStringLiteral("GBP 179,769,313,486,231,570,")));
    // 4 characters for the "GBP " prefix, 309 digits in the largest double, and 102 commas, one
    // for each group of three after the first.
    EXPECT_EQ(largest.size(), 4 + 309 + 102);
}

} // namespace
} // namespace velmora

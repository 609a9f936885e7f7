/*
 * Checks how the settings parser reads, normalises and validates the JSON settings file. Most
 * tests read the packaged config file, change one key through nlohmann's ordered_json, dump it
 * back and parse the result. Failures must raise SettingsError with a single-line message naming
 * the file and the dotted key path. The tests cover type errors, missing keys, the password hash
 * and staff domain limits, broken JSON, and a missing file.
 */
#include "platform/core/settings.h"

#include "tests/support/temp_dir.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

QByteArray packagedSettings()
{
    QFile file(test::sourcePath(QStringLiteral("config/velmora.json")));
    // Throwing here fails the test outright instead of letting it parse an empty byte array and
    // report a misleading settings error.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("packaged settings missing");
    return file.readAll();
}

// Only SettingsError is caught, so any other exception still fails the test; the "no error" text
// makes a later find() for the expected message fail cleanly when parsing succeeds.
std::string errorOf(const QByteArray& json)
{
    try {
        Settings::parse(json, QStringLiteral("test.json"));
    } catch (const SettingsError& e) {
        return e.what();
    }
    return "no error";
}

TEST(Settings, PackagedFileLoadsEveryValue)
{
    const Settings s = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    EXPECT_FALSE(s.backend.projectId.isEmpty());
    EXPECT_FALSE(s.staffEmailDomain.isEmpty());
    EXPECT_TRUE(s.mainAdminEmail.endsWith(u'@' + s.staffEmailDomain));
    EXPECT_FALSE(s.systemActorEmail.isEmpty());
    EXPECT_FALSE(s.fallbackAdvisorEmail.isEmpty());
    EXPECT_TRUE(s.productSiteLink.startsWith(u"https://"));
    EXPECT_FALSE(s.publicContactEmail.isEmpty());
    EXPECT_FALSE(s.partner.partnerId.isEmpty());
    EXPECT_EQ(s.courseGuideHosts.size(), 11);
    EXPECT_FALSE(s.officialGuideLinks.isEmpty());
    EXPECT_EQ(s.webPushPublicKey.size(), 87);
    EXPECT_GT(s.http.timeoutMs, 0);
    EXPECT_GT(s.http.maxResponseBytes, 0);
    EXPECT_EQ(s.filePicker.maxFileBytes, 64 * 1024 * 1024);
}

TEST(Settings, AddressesAreTrimmedAndLowerCased)
{
    Json j = Json::parse(packagedSettings().toStdString());
    j["mainAdminEmail"] = "  Boss@Velmora.CO.UK ";
    const Settings s = Settings::parse(QByteArray::fromStdString(j.dump()), QStringLiteral("t"));
    EXPECT_EQ(s.mainAdminEmail, QStringLiteral("boss@velmora.co.uk"));
}

TEST(Settings, TheServerBlockIsOptionalAndChecked)
{
    // The packaged file has no backend.server block, so the optional server settings come back
    // empty.
    EXPECT_FALSE(Settings::parse(packagedSettings(), QStringLiteral("t")).backendServer);

    Json j = Json::parse(packagedSettings().toStdString());
    // The JSON key certificateAuthority is read into the field certificateAuthorityFile.
    j["backend"]["server"] = { { "address", "127.0.0.1:7543" }, { "certificateAuthority", "/srv/ca.pem" },
        { "callDeadlineMs", 2500 } };
    const Settings s = Settings::parse(QByteArray::fromStdString(j.dump()), QStringLiteral("t"));
    ASSERT_TRUE(s.backendServer);
    EXPECT_EQ(s.backendServer->address, QStringLiteral("127.0.0.1:7543"));
    EXPECT_EQ(s.backendServer->certificateAuthorityFile, QStringLiteral("/srv/ca.pem"));
    EXPECT_EQ(s.backendServer->callDeadlineMs, 2500);

    // A zero deadline is refused, and the error names the full dotted path.
    j["backend"]["server"]["callDeadlineMs"] = 0;
    EXPECT_NE(errorOf(QByteArray::fromStdString(j.dump())).find("backend.server.callDeadlineMs"), std::string::npos);
    // The deadline is still 0 here, yet the expected error must name the missing
    // certificateAuthority key.
    j["backend"]["server"].erase("certificateAuthority");
    EXPECT_NE(errorOf(QByteArray::fromStdString(j.dump())).find("backend.server.certificateAuthority"),
        std::string::npos);
}

struct BrokenCase {
    const char* name;
    const char* path;       // key to break, "a.b" for nested
    bool remove;            // remove it, or give it a number where text belongs
    const char* expected;   // part of the error text
};

class SettingsErrors : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(SettingsErrors, NameTheKey)
{
    const BrokenCase& c = GetParam();
    Json j = Json::parse(packagedSettings().toStdString());
    const std::string path = c.path;
    Json* parent = &j;
    std::string key = path;
    // Only the first dot splits the path: "partner.partnerId" gives parent j["partner"] and key
    // "partnerId"; a path without a dot edits the top level.
    if (auto dot = path.find('.'); dot != std::string::npos) {
        parent = &j[path.substr(0, dot)];
        key = path.substr(dot + 1);
    }
    if (c.remove)
        parent->erase(key);
    else
        (*parent)[key] = Json::array({1});
    // Indented output spreads the JSON over many lines, so the error must still name the file
    // test.json.
    const std::string error = errorOf(QByteArray::fromStdString(j.dump(2)));
    EXPECT_NE(error.find("test.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// The name lambda turns each case's name into the test's suffix, e.g.
// Settings/SettingsErrors.NameTheKey/WrongType.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsErrors,
    ::testing::Values(BrokenCase{"MissingTopKey", "staffEmailDomain", true, "missing key \"staffEmailDomain\""},
                      BrokenCase{"MissingNestedKey", "partner.partnerId", true, "missing key \"partner.partnerId\""},
                      BrokenCase{"WrongType", "publicContactEmail", false, "key \"publicContactEmail\" must be text"},
                      BrokenCase{"WrongNestedType", "http.timeoutMs", false, "\"http.timeoutMs\" must be a whole number"},
                      BrokenCase{"MissingFilePickerCap", "filePicker.maxFileBytes", true,
                                 "missing key \"filePicker.maxFileBytes\""},
                      BrokenCase{"WrongListElement", "courseGuideHosts", false, "must be a list of texts"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values of the right type that would weaken the password hashes, make a sign-in hang
// or let the wrong people count as staff.
struct UnsafeCase {
    const char* name;
    const char* path; // "a.b" for nested
    // Holding a Json lets one table mix small integers, a 64-bit value and strings.
    Json value;
    const char* expected;
};

class UnsafeSettings : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeSettings, AreRefusedNamingTheKey)
{
    const UnsafeCase& c = GetParam();
    Json j = Json::parse(packagedSettings().toStdString());
    const std::string path = c.path;
    // This uses the same one-dot split as NameTheKey, but it assigns the value directly.
    if (auto dot = path.find('.'); dot != std::string::npos)
        j[path.substr(0, dot)][path.substr(dot + 1)] = c.value;
    else
        j[path] = c.value;
    const std::string error = errorOf(QByteArray::fromStdString(j.dump(2)));
    // The input is dumped with indentation, yet the error must stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("settings file test.json: key \"" + path + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// Worked bounds: 8 * 1024 = 8192 is below 67108864, and 1 << 31 = 2147483648 is above 1073741824.
// "notvelmora.co.uk" ends in the staff domain's text but not in "@velmora.co.uk", so the admin
// address is still refused.
INSTANTIATE_TEST_SUITE_P(Settings, UnsafeSettings,
    ::testing::Values(UnsafeCase { "HashOpsBelowInteractive", "passwordHash.opsLimit", 1, "between 2 and 16" },
        UnsafeCase { "HashOpsAboveMaximum", "passwordHash.opsLimit", 17, "between 2 and 16" },
        UnsafeCase { "HashMemoryBelowInteractive", "passwordHash.memLimitBytes", 8 * 1024, "between 67108864" },
        UnsafeCase { "HashMemoryAboveMaximum", "passwordHash.memLimitBytes", std::int64_t(1) << 31, "and 1073741824" },
        UnsafeCase { "HashMemoryNegative", "passwordHash.memLimitBytes", -1, "between" },
        UnsafeCase { "StaffDomainEmpty", "staffEmailDomain", "  ", "must not be empty" },
        UnsafeCase { "StaffDomainWithAt", "staffEmailDomain", "@velmora.co.uk", "without \"@\"" },
        UnsafeCase { "StaffDomainAnAddress", "staffEmailDomain", "admin@velmora.co.uk", "without \"@\"" },
        UnsafeCase { "StaffDomainSingleLabel", "staffEmailDomain", "velmora", "must be a domain" },
        UnsafeCase { "StaffDomainWithSpace", "staffEmailDomain", "velmora co.uk", "must be a domain" },
        UnsafeCase { "StaffDomainEmptyLabel", "staffEmailDomain", "velmora..co.uk", "must be a domain" },
        UnsafeCase { "StaffDomainHyphenAtLabelEnd", "staffEmailDomain", "velmora-.co.uk", "must be a domain" },
        UnsafeCase { "StaffDomainHyphenAtLabelStart", "staffEmailDomain", "velmora.-co.uk", "must be a domain" },
        UnsafeCase { "StaffDomainDigitFirstInLastLabel", "staffEmailDomain", "velmora.co.9k", "must be a domain" },
        UnsafeCase { "StaffDomainLabelOver63", "staffEmailDomain", std::string(64, 'v') + ".uk", "must be a domain" },
        UnsafeCase { "StaffDomainUnderscore", "staffEmailDomain", "velmora_staff.co.uk", "must be a domain" },
        UnsafeCase { "MainAdminOutsideDomain", "mainAdminEmail", "admin@example.com", "staff domain velmora.co.uk" },
        UnsafeCase { "MainAdminLookalikeDomain", "mainAdminEmail", "admin@notvelmora.co.uk", "staff domain" }),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of each range are accepted: opsLimit 16 and 2, memLimitBytes 1 << 30 and 64 * 1024 *
// 1024. The staff domain is trimmed and lower-cased, and an empty main admin address skips the
// domain check.
TEST(Settings, SafeBoundariesAndAnEmptyMainAdministratorAreAccepted)
{
    Json j = Json::parse(packagedSettings().toStdString());
    j["passwordHash"]["opsLimit"] = 16;
    j["passwordHash"]["memLimitBytes"] = 1 << 30;
    j["staffEmailDomain"] = " Staff.Velmora-Test.CO.UK ";
    j["mainAdminEmail"] = "";
    const Settings s = Settings::parse(QByteArray::fromStdString(j.dump()), QStringLiteral("t"));
    EXPECT_EQ(s.staffEmailDomain, QStringLiteral("staff.velmora-test.co.uk"));
    EXPECT_TRUE(s.mainAdminEmail.isEmpty());
    j["passwordHash"]["opsLimit"] = 2;
    j["passwordHash"]["memLimitBytes"] = 64 * 1024 * 1024;
    // A mixed-case address whose domain matches the staff domain only after lower-casing is
    // accepted and stored lower-cased.
    j["mainAdminEmail"] = "Head@Staff.Velmora-Test.co.uk";
    EXPECT_EQ(Settings::parse(QByteArray::fromStdString(j.dump()), QStringLiteral("t")).mainAdminEmail,
        QStringLiteral("head@staff.velmora-test.co.uk"));
    // The longest label, and digits anywhere but first in the last label.
    const std::string longest = std::string(63, 'v') + ".2co.u9";
    j["staffEmailDomain"] = longest;
    j["mainAdminEmail"] = "";
    EXPECT_EQ(Settings::parse(QByteArray::fromStdString(j.dump()), QStringLiteral("t")).staffEmailDomain,
        QString::fromStdString(longest));
}

TEST(Settings, BrokenJsonNamesTheLine)
{
    // The bad token "tru" sits on the third line of this text, and the parser's message must
    // report that line.
    const std::string error = errorOf("{\n  \"backend\": {},\n  \"x\": tru\n}\n");
    EXPECT_NE(error.find("broken JSON at line 3"), std::string::npos) << error;
}

TEST(Settings, MissingFileNamesTheFile)
{
    try {
        // Load is given a path that cannot exist, and the error must repeat that path.
        Settings::load(QStringLiteral("/nonexistent/velmora.json"));
        FAIL() << "loaded a missing file";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/velmora.json"), std::string::npos);
    }
}

} // namespace
} // namespace velmora

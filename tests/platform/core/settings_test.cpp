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
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("packaged settings missing");
    return file.readAll();
}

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
    if (auto dot = path.find('.'); dot != std::string::npos) {
        parent = &j[path.substr(0, dot)];
        key = path.substr(dot + 1);
    }
    if (c.remove)
        parent->erase(key);
    else
        (*parent)[key] = Json::array({1});
    const std::string error = errorOf(QByteArray::fromStdString(j.dump(2)));
    EXPECT_NE(error.find("test.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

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

TEST(Settings, BrokenJsonNamesTheLine)
{
    const std::string error = errorOf("{\n  \"backend\": {},\n  \"x\": tru\n}\n");
    EXPECT_NE(error.find("broken JSON at line 3"), std::string::npos) << error;
}

TEST(Settings, MissingFileNamesTheFile)
{
    try {
        Settings::load(QStringLiteral("/nonexistent/velmora.json"));
        FAIL() << "loaded a missing file";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/velmora.json"), std::string::npos);
    }
}

} // namespace
} // namespace velmora

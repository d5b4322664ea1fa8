// The version block each module file carries where the platform has one (Windows): company,
// description, product name and versions, which differ between the modules and from the
// factory's vendor and class version.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

struct VersionBlockCase
{
    // Used as the gtest case name, which is why it is separate from the product: a name such as
    // Tavrin-cpu-0 has hyphens, which gtest does not accept there.
    const char* label;
    const char* resourceFile;
    const char* company;
    const char* product;
    const char* version;
    const char* versionNumbers;
};

class ModuleVersionBlock : public ::testing::TestWithParam<VersionBlockCase>
{
};

// A file that cannot be opened yields an empty string, which the test rejects before searching it.
std::string contentsOf(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_P(ModuleVersionBlock, NamesTheCompanyProductAndVersionsOfItsModule)
{
    const auto c = GetParam();
    const auto rc = contentsOf(c.resourceFile);
    ASSERT_FALSE(rc.empty()) << c.resourceFile;

    auto expectString = [&](const std::string& key, const std::string& expected) {
        // Takes the first entry with this key and cuts it at the line end, so a value elsewhere in
        // the script cannot satisfy the check.
        const auto at = rc.find("VALUE \"" + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        const auto line = rc.substr(at, rc.find('\n', at) - at);
        // The script spells the terminator as a backslash and a zero. Including it and both quotes
        // matches the whole value: Tavrin does not match Tavrin-cpu-0.
        EXPECT_NE(line.find("\"" + expected + "\\0\""), std::string::npos) << line;
    };
    expectString("CompanyName", c.company);
    expectString("FileDescription", c.product);
    expectString("ProductName", c.product);
    expectString("FileVersion", c.version);
    expectString("ProductVersion", c.version);
    // The run of spaces is part of the searched text, so realigning the script's columns breaks
    // the match.
    EXPECT_NE(rc.find(std::string("FILEVERSION     ") + c.versionNumbers), std::string::npos);
    EXPECT_NE(rc.find(std::string("PRODUCTVERSION  ") + c.versionNumbers), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothModules, ModuleVersionBlock,
                         ::testing::Values(VersionBlockCase { "Tavrin", TAVRIN_MODULE_VERSION_RC, "tavrin", "Tavrin", "0.1.0", "0,1,0,0" },
                                           VersionBlockCase { "TavrinCpu0", TAVRIN_CPU0_MODULE_VERSION_RC, "Brannock Studio",
                                                              "Tavrin-cpu-0", "0.1.7", "0,1,7,0" }),
                         [](const auto& info) { return std::string(info.param.label); });

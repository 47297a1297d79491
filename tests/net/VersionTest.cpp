// The version is set once, in the build; the header's words on the version record and the library
// file's name must agree with what the library returns.
#include "vorlix_nw.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string versionText(const vorlix_nw_version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
           std::to_string(v.build);
}

}  // namespace

TEST(Version, TheHeaderNamesTheRecordThatTheLibraryReturns) {
    std::ifstream in(VORLIX_NW_HEADER_FILE);
    ASSERT_TRUE(in) << VORLIX_NW_HEADER_FILE;
    std::ostringstream header;
    header << in.rdbuf();
    const std::string text = header.str();
    std::smatch named;
    ASSERT_TRUE(std::regex_search(text, named, std::regex(R"(version record \(([^)]*)\))")));
    const vorlix_nw_version& v = *vorlix_nw_get_version();
    EXPECT_EQ(named.str(1), std::to_string(v.size) + ", " + std::to_string(v.major) + ", " + std::to_string(v.minor) +
                                ", " + std::to_string(v.release) + ", " + std::to_string(v.build) + ", " +
                                std::to_string(v.reserved));
}

TEST(Version, TheLibraryFileIsNamedAfterTheRecord) {
    const std::string file = VORLIX_NW_LIBRARY_FILE;
    const std::string suffix = ".so." + versionText(*vorlix_nw_get_version());
    ASSERT_GE(file.size(), suffix.size());
    EXPECT_EQ(file.substr(file.size() - suffix.size()), suffix) << file;
}

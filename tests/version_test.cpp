// One version everywhere: the header's macros, the text jnode_Version()
// returns, and the CMake project version the libraries and packages carry.
#include <gtest/gtest.h>

#include <string>

#include "jnode/jnode.h"

namespace {

const std::string kMacroVersion = std::to_string(JNODE_VERSION_MAJOR) + "." +
                                  std::to_string(JNODE_VERSION_MINOR) + "." +
                                  std::to_string(JNODE_VERSION_PATCH);

TEST(Version, HeaderMacrosMatchTheLibrary) { EXPECT_EQ(kMacroVersion, jnode_Version()); }

TEST(Version, HeaderMacrosMatchTheBuild) { EXPECT_EQ(kMacroVersion, JNODE_PROJECT_VERSION); }

}  // namespace

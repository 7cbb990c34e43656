// p11-kit's list of modules as Sealbright reads it from the configuration files, never loading a
// module: which modules p11tool is given, one at a time.

#include "token/ModuleList.h"

#include "CaseName.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

// One module file's text and the path p11tool would be given for it.
struct ModuleFileCase {
    std::string name;
    std::string text;
    std::string module; // empty: none registered for p11tool
};

class ModuleFileTest : public testing::TestWithParam<ModuleFileCase> {};

// RegisteredModuleIn reads the text alone, without loading the module.
TEST_P(ModuleFileTest, RegistersWhatP11toolLoads) {
    EXPECT_EQ(RegisteredModuleIn(GetParam().text), GetParam().module);
}

// Blanks around key, colon and value are trimmed, and a bare name is placed under p11-kit's module
// folder. A trust policy excludes the module, as do a disable-in list holding p11tool or an
// enable-in list without it; those lists are split at commas and at blanks.
INSTANTIATE_TEST_SUITE_P(
    Files, ModuleFileTest,
    testing::Values(
        ModuleFileCase{"AbsolutePath",
                       "# SoftHSM2\nmodule: /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so\n",
                       "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"},
        ModuleFileCase{"BareNameIsP11KitsFolder", "module: opensc-pkcs11.so\n",
                       SEALBRIGHT_P11_MODULE_FOLDER "/opensc-pkcs11.so"},
        ModuleFileCase{"Blanks", "  module :\t/m/one.so  \n", "/m/one.so"},
        ModuleFileCase{"TrustPolicyHoldsNoKeys",
                       "module: p11-kit-trust.so\npriority: 1\ntrust-policy: yes\n"
                       "disable-in: p11-kit-proxy\n",
                       ""},
        ModuleFileCase{"DisabledInP11tool", "module: /m/two.so\ndisable-in: p11tool, seahorse\n",
                       ""},
        ModuleFileCase{"DisabledElsewhere", "module: /m/two.so\ndisable-in: p11-kit-proxy\n",
                       "/m/two.so"},
        ModuleFileCase{"EnabledElsewhereOnly", "module: /m/three.so\nenable-in: firefox\n", ""},
        ModuleFileCase{"EnabledInP11tool", "module: /m/three.so\nenable-in: firefox p11tool\n",
                       "/m/three.so"},
        ModuleFileCase{"CommentedOut", "# module: /m/four.so\n", ""},
        ModuleFileCase{"NoModule", "critical: yes\n", ""}),
    CaseName());

// The packages' files, then the administrator's, then the user's, one module file name replacing
// another's; files of other names and unreadable folders are passed over.
TEST(ModuleListTest, LaterFoldersReplaceFilesOfTheSameName) {
    // Two folders stand for the packages' and the administrator's configuration.
    const TemporaryFolder folder("sealbright-modules");
    const std::filesystem::path packages = folder.Path() / "share";
    const std::filesystem::path administrator = folder.Path() / "etc";
    std::filesystem::create_directories(packages);
    std::filesystem::create_directories(administrator);
    WriteFile(packages / "softhsm2.module", "module: /m/softhsm2.so\n");
    WriteFile(packages / "opensc.module", "module: /m/opensc.so\n");
    WriteFile(packages / "trust.module", "module: p11-kit-trust.so\ntrust-policy: yes\n");
    // README lacks the .module suffix, so its module line is never read.
    WriteFile(packages / "README", "module: /m/readme.so\n");
    // This file replaces the packages' opensc.module, and its enable-in without p11tool drops
    // opensc from the result.
    WriteFile(administrator / "opensc.module", "module: /m/opensc.so\nenable-in: firefox\n");
    WriteFile(administrator / "yubikey.module", "module: /m/ykcs11.so\n");
    // Of the packages' files, the trust module falls to its policy and opensc to the
    // administrator's copy; yubikey comes only from the administrator, and the missing folder adds
    // nothing.
    EXPECT_EQ(RegisteredModules({packages.string(), administrator.string(),
                                 (folder.Path() / "missing").string()}),
              (std::vector<std::string>{"/m/softhsm2.so", "/m/ykcs11.so"}));
    // A list holding only a folder that is missing gives no modules rather than an error.
    EXPECT_TRUE(RegisteredModules({(folder.Path() / "missing").string()}).empty());
}

} // namespace
} // namespace sealbright::test

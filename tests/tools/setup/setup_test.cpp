// The set-up step that `make run` and `make test` start with, on systems it does not
// know: without dpkg it checks nothing and says so in one line; on a Debian machine
// it installs only what the list it was given names, and as a user who is not root it
// names the one command to run. The package tools are stand-ins on a PATH of the
// test's own, which writes down every call of apt-get. The configure step is run with
// one library hidden from pkg-config, to show that CMake names it.
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string SOURCE = PQ_SOURCE_DIR;
const std::string ENSURE = SOURCE + "/tools/setup/ensure-packages";
const std::string RUN_LIST = SOURCE + "/tools/setup/packages";
const std::string TEST_LIST = SOURCE + "/tools/setup/test-packages";

struct Outcome {
    int status;
    std::string said;
    std::string aptCalls;
};

void writeScript(const pqtest::TempDir &dir, const std::string &name, const std::string &body)
{
    const std::string path = dir.write("bin/" + name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

void linkTool(const pqtest::TempDir &dir, const char *tool)
{
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink(std::string("/usr/bin/") + tool, dir / ("bin/" + std::string(tool)));
}

// A machine as the stand-ins make it: dpkg-query (when `installed` is given) reports
// every package as installed but the one named `lacking`; id says the user's number.
struct Machine {
    bool dpkg;
    const char *lacking;
    int uid;
};

Outcome runSetup(const Machine &machine, const std::string &lists)
{
    pqtest::TempDir dir("pq-setup");
    for (const char *tool : {"cat", "grep"})
        linkTool(dir, tool);
    writeScript(dir, "id", "echo " + std::to_string(machine.uid) + "\n");
    if (machine.dpkg) {
        writeScript(dir, "dpkg-query",
                    "for last; do :; done\n"
                    "[ \"$last\" = '" +
                        std::string(machine.lacking) +
                        "' ] && exit 1\n"
                        "printf 'install ok installed'\n");
        writeScript(dir, "apt-get", "echo \"$*\" >>'" + dir.path() + "/apt-calls'\n");
    }
    const std::string command = "PATH='" + dir.path() + "/bin' /bin/sh '" + ENSURE + "' " + lists + " 2>'" +
                                dir.path() + "/said' >/dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("said"), dir.read("apt-calls")};
}

TEST(Setup, WithoutDpkgChecksNothingAndSaysSoInOneLine)
{
    const Outcome outcome = runSetup({false, "", 1000}, RUN_LIST + " " + TEST_LIST);
    EXPECT_EQ(outcome.status, 0) << outcome.said;
    EXPECT_NE(outcome.said.find("only on Debian-like systems"), std::string::npos) << outcome.said;
    EXPECT_EQ(outcome.said.find('\n'), outcome.said.size() - 1) << "one line: " << outcome.said;
}

TEST(Setup, InstallsOnlyWhatTheListsGivenNameLacks)
{
    struct Case {
        const char *name;
        Machine machine;
        std::string lists;
        int status;
        const char *said;      // part of what it says; nullptr: says nothing
        const char *aptCalls;  // part of apt-get's arguments; nullptr: apt-get not called
    };
    const Case cases[] = {
        {"everything there", {true, "none", 0}, RUN_LIST + " " + TEST_LIST, 0, nullptr, nullptr},
        {"a test tool missing, run list only (make run)", {true, "xvfb", 0}, RUN_LIST, 0, nullptr, nullptr},
        {"a test tool missing, as root (make test)",
         {true, "xvfb", 0},
         RUN_LIST + " " + TEST_LIST,
         0,
         "xvfb",
         "install -y --no-install-recommends -o DPkg::Lock::Timeout=600 xvfb"},
        {"a library missing, not root",
         {true, "libpng-dev", 1000},
         RUN_LIST,
         1,
         "install them with: sudo apt-get install -y libpng-dev",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runSetup(c.machine, c.lists);
        EXPECT_EQ(outcome.status, c.status) << outcome.said;
        if (c.said)
            EXPECT_NE(outcome.said.find(c.said), std::string::npos) << outcome.said;
        else
            EXPECT_EQ(outcome.said, "");
        if (c.aptCalls)
            EXPECT_NE(outcome.aptCalls.find(c.aptCalls), std::string::npos) << outcome.aptCalls;
        else
            EXPECT_EQ(outcome.aptCalls, "");
    }
}

// pkg-config sees every module the machine has but fontconfig, as on a system where
// it is not installed; the configure must stop and name it.
TEST(Setup, ConfigureNamesALibraryThatIsMissing)
{
    pqtest::TempDir dir("pq-setup-cmake");
    std::filesystem::create_directories(dir / "pc");
    for (const char *folder : {"/usr/lib/x86_64-linux-gnu/pkgconfig", "/usr/lib/pkgconfig", "/usr/share/pkgconfig"}) {
        std::error_code none;
        for (const auto &entry : std::filesystem::directory_iterator(folder, none)) {
            const std::string name = entry.path().filename().string();
            if (name != "fontconfig.pc" && !std::filesystem::exists(dir / ("pc/" + name)))
                std::filesystem::create_symlink(entry.path(), dir / ("pc/" + name));
        }
    }
    const std::string command = "PKG_CONFIG_LIBDIR='" + dir.path() + "/pc' PKG_CONFIG_PATH= '" PQ_CMAKE "' -S '" +
                                SOURCE + "' -B '" + dir.path() + "/build' -DPQ_TESTS=OFF >'" + dir.path() +
                                "/said' 2>&1";
    const int raw = std::system(command.c_str());
    const std::string said = dir.read("said");
    EXPECT_NE(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << said;
    EXPECT_NE(said.find("The library fontconfig was not found"), std::string::npos) << said;
}

}  // namespace

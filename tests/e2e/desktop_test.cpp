// The two items of the Preferences menu that belong to the desktop around the
// program, chosen as a user chooses them: "Start at login" writes the desktop's
// autostart entry for the running program (its Exec line quoted so that any folder
// name stays one argument) and removes it again; "Stay in front" keeps the figure
// above other windows from then on and at the next start, and BACKDROP still wins.
#include "harness.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr int SCREEN_W = 1024, SCREEN_H = 768;
constexpr const char *ENTRY = "/autostart/org.pondquill.Pondquill.desktop";

// The figure opens in the screen's middle, where Fernook's body is.
std::string preferencesItem(const std::string &item)
{
    return "click right " + std::to_string(SCREEN_W / 2) + " " + std::to_string(SCREEN_H / 2) +
           "\nwait 20\nchoose Preferences\nwait 20\nchoose " + item + "\nwait 100\n";
}

std::string validatorSays(const std::string &path)
{
    std::string said;
    FILE *out = popen((std::string(PQ_DESKTOP_FILE_VALIDATE) + " '" + path + "' 2>&1; echo rc=$?").c_str(), "r");
    if (!out)
        return "cannot run the validator";
    char line[512];
    while (std::fgets(line, sizeof line, out))
        said += line;
    pclose(out);
    return said;
}

std::vector<MarshRecordEntry> mainKeptAbove(const RunResult &run)
{
    std::vector<MarshRecordEntry> above;
    for (const MarshRecordEntry &opened : mainWindowOpenings(run))
        for (const MarshRecordEntry &e : recordsOf(run, "window-above"))
            if (textField(e, "id") == textField(opened, "id"))
                above.push_back(opened);
    return above;
}

TEST(DesktopItems, StartAtLoginWritesAnEntryForTheProgramWhereverItLiesAndRemovesIt)
{
    // A program folder whose name holds every character the Exec line must quote.
    const std::string dir = makeTempDir("desktop");
    const std::string folder = dir + "/Pond \"quill\" $HOME `x` 100% back\\slash";
    std::filesystem::copy(PQ_PROGDIR, folder, std::filesystem::copy_options::recursive);
    RunSpec request = scripted({}, "wait 500\n" + preferencesItem("Start at login") + "quit\n");
    request.program = folder + "/pondquill";
    request.configDir = dir + "/config";
    const RunResult on = runProgram(request);
    ASSERT_EQ(on.rc, 0) << on.errors;
    const std::string entry = pqtest::readFile(request.configDir + ENTRY);
    ASSERT_FALSE(entry.empty()) << "no autostart entry was written";
    EXPECT_EQ(validatorSays(request.configDir + ENTRY), "rc=0\n");
    // Quoted for the Exec line, then escaped as a string value: each backslash of the
    // quoting is doubled, and % is doubled as no field code.
    const std::string quoted = "\"" + dir +
                               "/Pond \\\\\"quill\\\\\" \\\\$HOME \\\\`x\\\\` 100%% back\\\\\\\\slash/pondquill\"";
    EXPECT_NE(entry.find("\nExec=env MARSH_WORKBENCH=1 " + quoted + "\n"), std::string::npos) << entry;

    request.script = "wait 500\n" + preferencesItem("Start at login") + "quit\n";
    const RunResult off = runProgram(request);
    ASSERT_EQ(off.rc, 0) << off.errors;
    EXPECT_FALSE(std::filesystem::exists(request.configDir + ENTRY)) << "choosing it again removes the entry";
    std::filesystem::remove_all(dir);
}

TEST(DesktopItems, StayInFrontHoldsAtOnceAndAtTheNextStartButNotUnderBackdrop)
{
    const std::string dir = makeTempDir("desktop");
    RunSpec request = scripted({}, "wait 500\n" + preferencesItem("Stay in front") + "wait 500\nquit\n");
    request.configDir = dir + "/config";
    const RunResult chosen = runProgram(request);
    ASSERT_EQ(chosen.rc, 0) << chosen.errors;
    ASSERT_EQ(mainWindowOpenings(chosen).size(), 2u) << "the figure opens again, kept above";
    EXPECT_EQ(mainKeptAbove(chosen).size(), 1u);
    EXPECT_EQ(numberField(mainWindowOpenings(chosen)[1], "x"), numberField(mainWindowOpenings(chosen)[0], "x"))
        << "in the same place";

    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *kind;
        std::size_t keptAbove;
    } cases[] = {
        {"the next start", {}, "normal", 1},
        {"the next start with BACKDROP", {"BACKDROP"}, "backdrop", 0},
    };
    for (const Case &c : cases) {
        RunSpec next = scripted(c.args, "wait 500\nquit\n");
        next.configDir = request.configDir;
        const RunResult run = runProgram(next);
        ASSERT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        ASSERT_EQ(mainWindowOpenings(run).size(), 1u) << c.name;
        EXPECT_EQ(textField(mainWindowOpenings(run)[0], "kind"), c.kind) << c.name;
        EXPECT_EQ(mainKeptAbove(run).size(), c.keptAbove) << c.name;
    }

    request.script = "wait 500\n" + preferencesItem("Stay in front") + "wait 500\nquit\n";
    const RunResult unchosen = runProgram(request);
    ASSERT_EQ(unchosen.rc, 0) << unchosen.errors;
    RunSpec last = scripted({}, "wait 500\nquit\n");
    last.configDir = request.configDir;
    EXPECT_TRUE(mainKeptAbove(runProgram(last)).empty()) << "unchecked, it is forgotten";
    std::filesystem::remove_all(dir);
}

}  // namespace

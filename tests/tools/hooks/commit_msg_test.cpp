// The commit-msg hook as git runs it, on messages as git hands them over: what it lets
// through and, for what it refuses, that it names the rule that was broken. It runs
// outside any checkout with git's own settings shut out, so that neither this
// repository's settings nor the user's decide what counts as a comment line.
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace {

struct Verdict {
    int status;
    std::string said;
};

// commentChar, when given, is set for git as the character that starts a comment line.
Verdict runHook(const std::string &message, const std::string &commentChar = "")
{
    pqtest::TempDir dir("pq-commitmsg");
    const std::string file = dir.write("COMMIT_EDITMSG", message);
    std::string settings = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null";
    if (!commentChar.empty())
        settings += " GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.commentChar GIT_CONFIG_VALUE_0='" + commentChar + "'";
    const std::string command = "cd '" + dir.path() + "' && " + settings + " sh '" + COMMIT_MSG_HOOK + "' '" + file +
                                "' 2>'" + dir.path() + "/said'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("said")};
}

const std::string BODY = "\n\nWhy it changed, with the figures.\n";

struct Case {
    const char *name;
    std::string message;
    const char *refusal;  // part of what the hook says when it refuses; nullptr: accepted
};

TEST(CommitMsgHook, TakesSubjectsOfAreaAndChangeAndRefusesOthers)
{
    const std::string seventyTwo = "tests: " + std::string(65, 'x');
    // 72 characters of which 64 take two bytes each: characters are counted, not bytes.
    std::string umlauts = "README: ";
    for (int i = 0; i < 64; i++)
        umlauts += "\xC3\xA4";
    const Case cases[] = {
        {"one area with a body", "tests: one temporary-folder helper" + BODY, nullptr},
        {"a subject alone", "tests: one temporary-folder helper\n", nullptr},
        {"a subject without a line end", "display: say when MARSH_RECORD is read", nullptr},
        {"a list of areas", "shell, toolkit: --help in the user's language" + BODY, nullptr},
        {"an area with a folder and digits", "bench/x11-idle: wake-ups counted" + BODY, nullptr},
        {"a name in capitals", "README: a paragraph on lint" + BODY, nullptr},
        {"exactly 72 characters", seventyTwo + BODY, nullptr},
        {"72 characters that take two bytes each", umlauts + BODY, nullptr},
        {"git's merge subject", "Merge branch 't0'\n", nullptr},
        {"git's merge subject into a branch", "Merge branch 'lint' into main" + BODY, nullptr},
        {"a merge of a remote branch", "Merge remote-tracking branch 'origin/main'\n", nullptr},
        {"blank lines before the subject", "\n\n  \ntests: x" + BODY, nullptr},
        {"blanks after the subject and in the blank line", "tests: x   \n   \nbody\n", nullptr},
        {"git's comment lines around the message",
         "# Please enter the commit message\n#\ntests: x\n\nbody\n# On branch lint\n", nullptr},
        {"a long line under the scissors",
         "tests: x\n\nbody\n# ------------------------ >8 ------------------------\n" + std::string(100, 'y') + "\n",
         nullptr},
        {"73 characters", seventyTwo + "x" + BODY, "73 characters, more than 72"},
        {"no area", "Fixed the bubble tail" + BODY, "does not start with an area"},
        {"a capitalised word as the area", "Fix: the bubble tail" + BODY, "does not start with an area"},
        {"no space after the colon", "tests:one helper" + BODY, "does not start with an area"},
        {"nothing after the colon", "tests: \n", "does not start with an area"},
        {"two words as the area", "GIF decoder: one table" + BODY, "does not start with an area"},
        {"areas listed without a space", "shell,toolkit: x" + BODY, "does not start with an area"},
        {"a space before the colon", "tests : x" + BODY, "does not start with an area"},
        {"the body on the second line", "tests: x\nbecause it was wrong\n", "second line is not blank"},
        {"only comments", "# Please enter the commit message\n", "empty"},
        {"a comment that is the only subject", "# tests: x\n\nbody\n", "does not start with an area"},
    };
    for (const Case &c : cases) {
        const Verdict v = runHook(c.message);
        if (!c.refusal) {
            EXPECT_EQ(v.status, 0) << c.name << ": " << v.said;
        } else {
            EXPECT_EQ(v.status, 1) << c.name;
            EXPECT_NE(v.said.find(c.refusal), std::string::npos) << c.name << ": " << v.said;
        }
    }
}

TEST(CommitMsgHook, CommentLinesStartWithGitsCommentCharacter)
{
    const std::string message = ";comment\n#tests: not a comment now\n\nbody\n";
    EXPECT_EQ(runHook(message, ";").status, 1) << "'#' starts the subject when ';' marks comments";
    EXPECT_EQ(runHook(";comment\ntests: x\n\nbody\n", ";").status, 0);
    // A character that means something in a pattern is taken literally.
    EXPECT_EQ(runHook(".comment\ntests: x\n\nbody\n", ".").status, 0);
    EXPECT_EQ(runHook("tests: x\n\nbody\n", ".").status, 0) << "'.' must not match every line";
}

}  // namespace

// The user's language everywhere a user reads: with LANG=de_DE.UTF-8 the usage text,
// the argument errors, the toolkit's About and settings windows and the requester
// shown as text without a display are German; and a catalog whose texts are not
// shaped like the English ones costs only those texts, never the menus or the run.
#include "harness.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

const std::pair<std::string, std::string> GERMAN = {"LANG", "de_DE.UTF-8"};

std::string menu(int x, int y, const std::string &title, const std::string &item)
{
    return "click right " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\nchoose " + title +
           "\nwait 20\nchoose " + item + "\nwait 100\n";
}

// The texts a toolkit window with this role showed, in order.
std::vector<std::string> textsOfWindow(const RunResult &run, const std::string &role, std::string *title)
{
    std::string id;
    std::vector<std::string> texts;
    for (const MarshRecordEntry &r : run.records) {
        if (r.kind == "window-open" && textField(r, "role") == role && id.empty()) {
            id = textField(r, "id");
            *title = textField(r, "title");
        } else if (r.kind == "text" && !id.empty() && textField(r, "window") == id) {
            texts.push_back(textField(r, "text"));
        }
    }
    return texts;
}

// The labels of the buttons recorded right after the window with this role opened.
std::vector<std::string> buttonsOfWindow(const RunResult &run, const std::string &role)
{
    std::vector<std::string> labels;
    bool inWindow = false;
    for (const MarshRecordEntry &r : run.records) {
        if (r.kind == "window-open")
            inWindow = textField(r, "role") == role && labels.empty();
        else if (r.kind == "item" && inWindow)
            labels.push_back(textField(r, "label"));
        else if (r.kind != "text")
            inWindow = false;
    }
    return labels;
}

TEST(Language, UsageAndArgumentErrorsAreGerman)
{
    RunSpec help = scripted({"--help"}, "");
    help.env = {GERMAN};
    const RunResult usage = runProgram(help);
    EXPECT_EQ(usage.rc, 0);
    EXPECT_EQ(usage.output.rfind("Aufruf: pondquill [GIFFILE] [STRINGS Datei]", 0), 0u) << usage.output;
    EXPECT_NE(usage.output.find("GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S\n"),
              std::string::npos);
    EXPECT_EQ(usage.output.back(), '\n');

    const std::string dir = makeTempDir("language");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{gif, "SCALE", "groß"}, "Pondquill: ungültige Zahl\n"},
        {{gif, "TF=-x"}, "Pondquill: ungültige Zahl\n"},
        {{gif, "other.gif"}, "Pondquill: falsche Anzahl von Argumenten\n"},
        {{gif, "STRINGS"}, "Pondquill: Schlüsselwort ohne Wert\n"},
    };
    for (const auto &c : cases) {
        RunSpec request = scripted(c.args, "wait 100\nquit\n");
        request.env = {GERMAN};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 20) << c.args.back();
        EXPECT_EQ(run.errors, c.says) << c.args.back();
    }
}

// The menus' own words: the German labels, and the shortcut named as a German keyboard
// names the control key.
TEST(Language, MenusAreGermanDownToTheirShortcuts)
{
    const std::string dir = makeTempDir("language");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    const int x = (1024 - 40) / 2 + 37, y = (768 - 30) / 2 + 15;
    RunSpec request = scripted({gif}, "wait 100\n" + menu(x, y, "Projekt", "Pause") + "quit\n");
    request.env = {GERMAN};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    std::map<std::string, std::string> keys;
    for (const MarshRecordEntry &r : recordsOf(run, "item"))
        keys[textField(r, "label")] = textField(r, "key");
    EXPECT_EQ(keys["Verbergen"], "Strg+H");
    EXPECT_EQ(keys["Beenden"], "Strg+Q");
    EXPECT_EQ(keys["Projekt"], "") << "a submenu has no shortcut";
}

TEST(Language, TheToolkitsWindowsAreGerman)
{
    const std::string dir = makeTempDir("language");
    const std::string gif = writeTwoFrameGif(dir, 400, 320, 50);
    const int mx = (1024 - 400) / 2 + 390, my = (768 - 320) / 2 + 10;  // the figure's top right corner
    std::string script = "wait 100\n" + menu(mx, my, "Projekt", "Über MUI...") + "snapshot @/about.png\nchoose OK\n" +
                         "wait 100\n" + menu(mx, my, "Einstellungen", "MUI...") + "snapshot @/settings.png\n" +
                         "choose Abbrechen\nwait 100\nquit\n";
    RunSpec request = scripted({gif}, script);
    request.env = {GERMAN};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;

    std::string title;
    EXPECT_EQ(textsOfWindow(run, "about", &title),
              (std::vector<std::string>{"Werkzeugkasten Marsh\nVersion 20\n\nObjekte, Fenster und Menüs\n"
                                        "für diese Arbeitsfläche.\n\nBenutzt von Pondquill"}));
    EXPECT_EQ(title, "Über MUI") << "titled as its menu item";
    EXPECT_EQ(buttonsOfWindow(run, "about"), (std::vector<std::string>{"OK"}));

    EXPECT_EQ(textsOfWindow(run, "settings", &title),
              (std::vector<std::string>{"Sprechblasen\nfür PONDQUILL", "Textgröße:", "13 Pixel",
                                        "Farben:", "Blassgelb"}));
    EXPECT_EQ(title, "Einstellungen des Werkzeugkastens");
    EXPECT_EQ(buttonsOfWindow(run, "settings"),
              (std::vector<std::string>{"Kleiner", "Größer", "Nächste", "Speichern", "Abbrechen"}));

    // Both windows were closed by their German buttons.
    std::vector<std::string> opened, closed;
    for (const MarshRecordEntry &r : recordsOf(run, "window-open"))
        if (textField(r, "role") == "about" || textField(r, "role") == "settings")
            opened.push_back(textField(r, "id"));
    for (const MarshRecordEntry &r : recordsOf(run, "window-close"))
        if (std::find(opened.begin(), opened.end(), textField(r, "id")) != opened.end())
            closed.push_back(textField(r, "id"));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(closed, opened);
    for (const char *shot : {"about.png", "settings.png"})
        EXPECT_GT(loadShot(run, shot).image.width, 0) << shot;
}

TEST(Language, WithoutADisplayTheRequesterIsGermanTextWithoutMarks)
{
    const std::string dir = makeTempDir("language");
    RunSpec request = scripted({dir + "/missing.gif"}, "");
    request.env = {GERMAN, {"MARSH_DISPLAY", "x11"}};  // and no DISPLAY: nothing to show a window on
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.rc, 20);
    const size_t at = run.errors.find("Pondquill-Fehler\n");
    ASSERT_NE(at, std::string::npos) << run.errors;
    const std::string requester = run.errors.substr(at);
    EXPECT_NE(requester.find("\n[OK]\n"), std::string::npos) << requester;
    EXPECT_EQ(requester.find('_'), std::string::npos) << requester;
    EXPECT_EQ(requester.find('*'), std::string::npos) << requester;
    EXPECT_EQ(requester.find('\33'), std::string::npos) << requester;
}

// Words of the English texts that no German one has.
const std::set<std::string> ENGLISH_WORDS = {"the",   "not",    "can't",  "cannot", "is",     "no",      "found",
                                             "shown", "larger", "screen", "usage",  "ending", "display", "window",
                                             "error", "lies",   "opened", "would",  "fits",   "frames"};

// The first line of text that has an English word, or "".
std::string englishLine(const std::string &text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        std::string word;
        for (std::size_t i = 0; i <= line.size(); i++) {
            const char c = i < line.size() ? line[i] : ' ';
            if ((c >= 'a' && c <= 'z') || c == '\'') {
                word += c;
                continue;
            }
            if (ENGLISH_WORDS.count(word))
                return line;
            word.clear();
            if (c >= 'A' && c <= 'Z')  // a capital starts a name or a setting: skip it
                while (i + 1 < line.size() && line[i + 1] != ' ')
                    i++;
        }
        start = end + 1;
    }
    return "";
}

// Every way a run can end in words or stop to say something, in German: what a user
// reads on standard error and standard output and in every requester.
TEST(Language, NoEnglishLineInAnyFailure)
{
    const std::string dir = makeTempDir("language-failures");
    std::filesystem::create_directories(dir + "/big");
    const std::string gif = writeTwoFrameGif(dir, 200, 150, 50);
    gifenc::Image beside;
    beside.left = 6;
    beside.width = beside.height = 4;
    beside.pixels.assign(16, 1);
    const gifenc::Bytes outside = gifenc::GifBuilder(8, 8).globalTable(gifenc::rampPalette(4)).image(beside).bytes();
    writeFile(dir + "/outside.gif", std::string(outside.begin(), outside.end()));
    // 360,000 bytes a frame: a megabyte holds the first with the canvas, not the second.
    const std::string big = writeTwoFrameGif(dir + "/big", 300, 300, 50);
    const int x = (1024 - 200) / 2 + 190, y = (768 - 150) / 2 + 10;
    const std::string link = "wait 100\nclick right " + std::to_string(x) + " " + std::to_string(y) +
                             "\nwait 20\nchoose Debian\nwait 50\nchoose OK\nwait 50\nquit\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string script;
        std::string says;  // a line the run must show (on standard error or in a requester)
    } cases[] = {
        {"no display", {gif}, {{"MARSH_DISPLAY", "x11"}}, "", "pondquill: keine Anzeige: DISPLAY ist nicht gesetzt"},
        {"no such display",
         {gif},
         {{"MARSH_DISPLAY", "nothing"}},
         "",
         "pondquill: keine Anzeige: MARSH_DISPLAY=nothing ist keine Anzeige (headless oder x11)"},
        {"a missing file", {dir + "/missing.gif"}, {}, "wait 100\nchoose OK\n", dir + "/missing.gif: nicht gefunden."},
        {"a first image outside",
         {dir + "/outside.gif"},
         {},
         "wait 100\nchoose OK\n",
         dir + "/outside.gif: kein GIF-Bild, das sich zeigen lässt: sein erstes Bild liegt außerhalb der Bildfläche."},
        {"a bad number", {gif, "SCALE", "x"}, {}, "", "Pondquill: ungültige Zahl"},
        {"a link that cannot open",
         {gif, "BP=NONE"},
         {{"MARSH_URL_OPENER", "false"}},
         link,
         "Die Webseite kann nicht geöffnet werden:"},
        {"a scale too large",
         {gif, "SCALE", "400", "BP=NONE"},
         {{"MARSH_SCREEN_SIZE", "640x480"}},
         "wait 100\nchoose OK\nwait 50\nquit\n",
         "Mit SCALE 400 wäre die Figur größer als der Bildschirm:"},
        {"frames over the budget",
         {big, "BP=NONE"},
         {{"PONDQUILL_FRAME_MEMORY", "1"}},
         "wait 100\nchoose OK\nwait 50\nquit\n",
         "Der Rest bräuchte mehr als die 1 MB Speicher,"},
        {"help", {"-h"}, {}, "", "Aufruf: pondquill [GIFFILE] [STRINGS Datei] [SCALE Prozent] [TIMEFACTOR n]"},
    };
    for (const Case &c : cases) {
        RunSpec request = scripted(c.args, c.script);
        request.env = c.env;
        request.env.push_back(GERMAN);
        const RunResult run = runProgram(request);
        std::string everything = run.errors + "\n" + run.output;
        for (const MarshRecordEntry &r : recordsOf(run, "requester"))
            everything += "\n" + textField(r, "title") + "\n" + textField(r, "body") + "\n" + textField(r, "buttons");
        EXPECT_NE(everything.find(c.says), std::string::npos) << c.name << ":\n" << everything;
        EXPECT_EQ(englishLine(everything), "") << c.name << ":\n" << everything;
    }
}

// A program folder of its own with a damaged German catalog: the menu texts that are
// not "key, NUL, label" (a lone key last in the catalog, a label without its key) fall
// back to English, the sound ones stay German, and the program runs as always.
TEST(Language, MisshapenMenuTextsFallBackToEnglish)
{
    const std::string folder = makeTempDir("catalog");
    const std::string copy = folder + "/pondquill";
    ASSERT_EQ(std::system(("cp " + std::string(PQ_PROGRAM) + " " + copy).c_str()), 0);
    ASSERT_EQ(std::system(("mkdir -p " + folder + "/Catalogs/deutsch").c_str()), 0);
    writeFile(folder + "/source.ct",
              "## language deutsch\n200 Projekt\n201 Über...\n203 H\\0Verbergen\n204 Q\\0Beenden\n209 P\n");
    const std::string build = std::string(PQ_MKCATALOG) + " " + folder + "/source.ct " + folder +
                              "/Catalogs/deutsch/Pondquill.catalog";
    ASSERT_EQ(std::system(build.c_str()), 0);

    const std::string gif = writeTwoFrameGif(folder, 40, 30, 50);
    const int x = (1024 - 40) / 2 + 37, y = (768 - 30) / 2 + 15;
    RunSpec request = scripted({gif}, "wait 100\nclick right " + std::to_string(x) + " " + std::to_string(y) +
                                          "\nwait 20\nchoose Projekt\nwait 20\nsnapshot @/menu.png\nkey esc\n"
                                          "key esc\nwait 20\nquit\n");
    request.program = copy;
    request.env = {GERMAN};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    std::vector<std::string> labels;
    for (const MarshRecordEntry &r : recordsOf(run, "item"))
        labels.push_back(textField(r, "label"));
    for (const char *want : {"Projekt", "About...", "About MUI...", "Pause", "Verbergen", "Beenden"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want;
}

}  // namespace

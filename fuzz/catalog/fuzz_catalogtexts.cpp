// libFuzzer target for a catalog's texts as the program uses them: every input becomes
// the German catalog, is opened the way the start-up opens it (the user's language from
// the environment), and each text goes where the program puts it: every id through
// getString, the main menu's table localized and made into the toolkit's menu strip
// with the command-key check (which splits "key, NUL, label" entries), the About window
// made (its text formatted, its button's key taken from its label), and the start-up
// error requesters' texts prepared for the system's requester.
//
// An input that starts with "FORM" is installed as the catalog file it is. Any other is
// a translation, one "id text" line per entry (the text's bytes as they come, NULs
// included), packed here into the file a build would install: mutations then reach the
// texts instead of breaking the file's sizes, whose reading fuzz_catalog explores.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"
#include "app/aboutwindow.h"
#include "app/mascotapp.h"
#include "shell/globals.h"
#include "shell/localizemenu.h"
#include "shell/requesttext.h"
#include "shell/strings.h"

#include <marsh/ext/dos.h>
#include <marsh/locale.h>
#include <marsh/muimaster.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

void putBigEndian32(std::string &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

void putChunk(std::string &out, const char *id, const std::string &body)
{
    out += id;
    putBigEndian32(out, uint32_t(body.size()));
    out += body;
    if (body.size() % 2)
        out += '\0';
}

// Lines without a leading decimal id are skipped.
std::string packTranslation(const std::string &source)
{
    std::string strings;
    for (std::size_t start = 0; start < source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;
        std::size_t digits = 0;
        uint32_t id = 0;
        while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9')
            id = id * 10 + uint32_t(line[digits++] - '0');
        if (digits == 0)
            continue;
        const std::string text = digits < line.size() ? line.substr(digits + 1) : std::string();
        putBigEndian32(strings, id);
        putBigEndian32(strings, uint32_t(text.size()));
        strings += text;
        strings.append((4 - text.size() % 4) % 4, '\0');
    }
    std::string body = "CTLG";
    putChunk(body, "FVER", std::string("$VER: Pondquill.catalog 1.0 (01.01.2026)") + '\0');
    putChunk(body, "LANG", std::string("deutsch") + '\0');
    putChunk(body, "STRS", strings);
    std::string file = "FORM";
    putBigEndian32(file, uint32_t(body.size()));
    return file + body;
}

void useEveryText()
{
    for (const struct StringEntry &entry : stringTable)
        if (getString(entry.id) == nullptr)
            __builtin_trap();

    // mainMenu still holds ids: only the application class localizes it, once a run.
    struct NewMenu menu[MAIN_MENU_ENTRIES];
    std::memcpy(menu, mainMenu, sizeof menu);
    localizeMenu(menu);
    if (Object *strip = MUI_MakeObject(MUIO_MenustripNM, menu, MUIO_MenustripNM_CommandKeyCheck))
        MUI_DisposeObject(strip);

    if (Object *about = NewObject(aboutWindowClass->mcc_Class, nullptr, TAG_DONE))
        MUI_DisposeObject(about);

    struct SystemRequestTexts texts;
    for (LONG code : {MSG_ERROR_NOMEMORY, MSG_ERROR_LIBRARY, MSG_ERROR_CLASSES, MSG_ERROR_WINDOW})
        prepareSystemRequest(&texts, code);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    const std::string &folder = fuzzFolder();
    mkdir((folder + "/Catalogs").c_str(), 0700);
    mkdir((folder + "/Catalogs/deutsch").c_str(), 0700);
    MarshSetProgDir(folder.c_str());
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (createAboutWindowClass() == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string file = input.rfind("FORM", 0) == 0 ? input : packTranslation(input);
    writeFuzzFile("Catalogs/deutsch/Pondquill.catalog", reinterpret_cast<const uint8_t *>(file.data()), file.size());
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    if (catalog == nullptr)
        return 0;
    useEveryText();
    CloseCatalog(catalog);
    catalog = nullptr;
    return 0;
}

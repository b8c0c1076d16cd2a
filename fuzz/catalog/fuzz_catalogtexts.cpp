// libFuzzer target for a catalog's texts as the program uses them: every input is
// installed as the German catalog, opened the way the start-up opens it (the user's
// language from the environment), and each text goes where the program puts it: every
// id through getString, the main menu's table localized and made into the toolkit's
// menu strip with the command-key check (which splits "key, NUL, label" entries), the
// About window made (its text formatted, its button's key taken from its label), and
// the start-up error requesters' texts prepared for the system's requester.
#include "../fuzzfiles.h"
#include "app/aboutwindow.h"
#include "app/mascotapp.h"
#include "shell/globals.h"
#include "shell/strings.h"

#include <marsh/ext/dos.h>
#include <marsh/locale.h>
#include <marsh/muimaster.h>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string folder = fuzzFolder();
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
    writeFuzzFile("Catalogs/deutsch/Pondquill.catalog", data, size);
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    if (catalog == nullptr)
        return 0;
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

    CloseCatalog(catalog);
    catalog = nullptr;
    return 0;
}

// The Linux entry point. It answers --help and --version on its own, before any
// library is touched, and otherwise hands over to programEntry, which does everything
// the program does; nothing else may happen here, so that the program behaves the same
// whether a shell, a desktop entry or a test starts it.
#include "shell/startup.h"

#include <cstdio>
#include <cstring>

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The template shown here
// is a hand-kept copy of settingsTemplate in settings.cpp, and the default picture and the
// BUBBLEPOS words repeat defaultGifName and bubbleKeywords. Nothing ties them together at build
// time, so a change there must be made here too.
const char helpText[] =
    "Usage: pondquill [GIFFILE] [STRINGS file] [SCALE percent] [TIMEFACTOR n]\n"
    "                 [BUBBLEPOS RIGHT|BOTTOM|NONE] [BACKDROP]\n"
    "\n"
    "Pondquill puts an animated figure on your desktop that talks in speech bubbles.\n"
    "Drag the figure to move it; the right button opens its Hotlist of web links.\n"
    "\n"
    "The arguments follow the template\n"
    "  GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S\n"
    "Keywords are matched without regard to case and may be written KEY value or\n"
    "KEY=value; GF, TF, BP and BD are short forms. \"pondquill ?\" shows the template\n"
    "and reads the arguments from standard input.\n"
    "\n"
    "  GIFFILE            the GIF picture to show (may be given without the keyword);\n"
    "                     default PROGDIR:Fernook.gif, next to the program\n"
    "  STRINGS file       more phrases for the bubbles: one a line; empty lines and\n"
    "                     lines starting with # are skipped\n"
    "  SCALE percent      show the picture at 10 to 400 percent (other values: 100)\n"
    "  TIMEFACTOR n       play the animation n times faster; a negative n plays it\n"
    "                     that many times slower (default 1)\n"
    "  BUBBLEPOS pos      where the bubbles appear: RIGHT, BOTTOM, NONE (no bubbles),\n"
    "                     anything else the centre of the figure\n"
    "  BACKDROP           keep the figure behind every other window\n"
    "\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Started from its desktop entry (MARSH_WORKBENCH=1), Pondquill reads the same\n"
    "settings from the tool types of its icon file pondquill.info instead.\n"
    "\n"
    "Environment:\n"
    "  LANG, LC_ALL, LC_MESSAGES  the language of the menus and messages (a catalog\n"
    "                     such as Catalogs/deutsch/Pondquill.catalog next to the program)\n"
    "  MARSH_DISPLAY=headless     run without a screen (for tests); by default the X\n"
    "                     display in DISPLAY is used\n"
    "  MARSH_WORKBENCH=1  start as from the desktop: settings from the icon's tool types\n"
    "  MARSH_LIBS=name=missing,...  pretend that system libraries are missing or older\n"
    "  PONDQUILL_FRAME_MEMORY=MB  memory for the animation's frames (default: a quarter\n"
    "                     of the machine's, at most 1 GB); a longer animation plays the\n"
    "                     frames that fit\n"
    "  XDG_CONFIG_HOME    where the remembered window place (Snapshot) and the toolkit\n"
    "                     settings are kept (default ~/.config)\n"
    "\n"
    "Return codes: 0 after Quit or Ctrl-C, 10 when a system part is missing, 20 for bad\n"
    "arguments, a picture that cannot be shown, a window that cannot open, or a display\n"
    "that went away.\n";

// The newline is part of the text because fputs adds none.
const char versionText[] = "Pondquill 0.8\n";

}  // namespace

// Only argv[1] is compared, so an option counts only in first place: "pondquill BACKDROP --help"
// matches neither test and goes on to programEntry.
int main(int argc, char **argv)
{
    // The argc test must come first: without arguments argv[1] is a null pointer, which strcmp may
    // not be given. The match is exact and minds case, unlike the template's keywords, so --HELP
    // is not taken as the option.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        // fputs writes the text as it stands, so a percent sign added to the help needs no
        // doubling as it would in a printf format.
        std::fputs(helpText, stdout);
        return 0;
    }
    // With both options given the first one wins: "--version --help" prints just the version.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(versionText, stdout);
        return 0;
    }
    // No arguments are passed on; readShellSettings gets the argument line through ReadArgs
    // instead of argv. The value returned here becomes the exit status of the process, so it has
    // to keep to the return codes promised in helpText.
    return programEntry();
}

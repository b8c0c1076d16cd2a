// icon: the small description file that goes with a program or document, with its
// tool types (NAME=value settings the user edits). For an object "name" the icon is
// the file "name.info", found as dos finds names (PROGDIR:, current directory,
// case-insensitive lookup).
//
// The .info file is text that a user can edit:
//
//     #icon 1
//     # a comment: lines starting with '#' and empty lines are skipped
//     type tool
//     defaulttool PROGDIR:Pondquill
//     image Pondquill.png
//     tooltype GIFFILE=PROGDIR:Fernook.gif
//     tooltype (BACKDROP)
//
// The first line must be "#icon 1". "type" is tool, project, drawer or disk (default
// tool). "image" names a picture for the object, relative to the icon's directory;
// the DiskObject keeps its resolved host path. "tooltype" lines are kept in order,
// without the blanks around them. Anything else, a file with control bytes,
// or one larger than 64 KiB is not an icon: GetDiskObject gives NULL with IoErr set.
#pragma once

#include <marsh/dos.h>

enum : UBYTE {
    WBDISK = 1,
    WBDRAWER = 2,
    WBTOOL = 3,
    WBPROJECT = 4,
};

struct DiskObject {
    UWORD do_Version;       // the format version of the file
    UBYTE do_Type;          // WBTOOL, WBPROJECT, ...
    STRPTR do_DefaultTool;  // "" when not given
    STRPTR *do_ToolTypes;   // NULL-ended; never NULL itself
    STRPTR do_ImageFile;    // host path of the picture, NULL when none is named
    LONG do_StackSize;
};

struct DiskObject *GetDiskObject(CONST_STRPTR name);  // NULL when missing or malformed
void FreeDiskObject(struct DiskObject *diskObj);      // NULL is allowed

// The value of the tool type typeName (compared without regard to case): the text
// after "NAME=", "" for a bare "NAME", NULL when absent. Entries in parentheses,
// "(NAME=value)", are switched off and never found.
STRPTR FindToolType(CONST_STRPTR const *toolTypeArray, CONST_STRPTR typeName);
// Whether value is one of the '|'-separated alternatives of typeString (any case).
BOOL MatchToolValue(CONST_STRPTR typeString, CONST_STRPTR value);

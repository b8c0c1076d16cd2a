// The object helpers every part of the interface uses: making objects from tag pairs,
// chaining a class's own tags in front of its caller's, reading one attribute, making
// a standard button and opening a window. They hold no state. Start with doSuperNew,
// which every custom class's OM_NEW calls. The variadic forms only pack their pairs
// into a tag array and call the A-form; nothing here tests what it is handed beyond
// the NULL checks that are documented.
#pragma once

#include <marsh/classes.h>
#include <marsh/muimaster.h>
#include <marsh/utility.h>

// NewObjectA with the class pointer (the program's own classes) or, when it is NULL,
// the public class name (system gadget classes such as "buttongclass").
Object *newObjectA(struct IClass *cl, ClassID name, const struct TagItem *tags);
// MUI_NewObjectA on a toolkit class by name.
Object *muiNewObjectA(CONST_STRPTR name, const struct TagItem *tags);
// OM_NEW with tags sent to cl's superclass for obj (the class pointer that OM_NEW
// received in place of an object); NULL without sending anything when cl or obj is NULL.
Object *doSuperNewA(struct IClass *cl, Object *obj, const struct TagItem *tags);

template <typename... Words>
inline Object *newObject(struct IClass *cl, ClassID name, Words... words)
{
    auto tags = makeTagList(words...);
    return newObjectA(cl, name, tags.data());
}

template <typename... Words>
inline Object *muiNewObject(CONST_STRPTR name, Words... words)
{
    auto tags = makeTagList(words...);
    return muiNewObjectA(name, tags.data());
}

template <typename... Words>
inline Object *doSuperNew(struct IClass *cl, Object *obj, Words... words)
{
    auto tags = makeTagList(words...);
    return doSuperNewA(cl, obj, tags.data());
}

// The attribute's value, or 0 when the object does not answer it.
IPTR getAttribute(Object *obj, ULONG attribute);

// A toolkit button labelled with the localized text of labelId ("_" marks its key),
// in the cycle chain, with the localized short help of helpId unless that is 0.
Object *makeButton(LONG labelId, LONG helpId);

// Opens the window and reads back whether it is open; a NULL window or one that stays
// shut flashes every screen. TRUE when the window is open.
BOOL openWindow(Object *window);

// The one place where the toolkit's class names are bound to their dispatchers. Each
// row is a class; superclasses come before their subclasses. The visual classes
// (Area, Group, Text, Rectangle, Window, Aboutmui) join this table as they are written.
#include "private.h"

const struct MuiClassSpec muiClassTable[] = {
    {MUIC_Notify, "rootclass", muiNotifyDataSize, muiNotifyDispatcher},
    {MUIC_Family, MUIC_Notify, muiFamilyDataSize, muiFamilyDispatcher},
    {MUIC_Application, MUIC_Notify, muiApplicationDataSize, muiApplicationDispatcher},
    {MUIC_Menustrip, MUIC_Family, muiMenustripDataSize, muiMenustripDispatcher},
    {MUIC_Menu, MUIC_Family, muiMenuDataSize, muiMenuDispatcher},
    {MUIC_Menuitem, MUIC_Family, muiMenuitemDataSize, muiMenuitemDispatcher},
    {MUIC_Area, MUIC_Notify, muiAreaDataSize, muiAreaDispatcher},
    {MUIC_Group, MUIC_Area, muiGroupDataSize, muiGroupDispatcher},
    {MUIC_Text, MUIC_Area, muiTextDataSize, muiTextDispatcher},
    {MUIC_Rectangle, MUIC_Area, muiRectangleDataSize, muiRectangleDispatcher},
    {MUIC_Window, MUIC_Notify, muiWindowDataSize, muiWindowDispatcher},
    {MUIC_Aboutmui, MUIC_Window, muiAboutmuiDataSize, muiAboutmuiDispatcher},
    {MUIC_Marsh_BubblePreview, MUIC_Area, muiBubblePreviewDataSize, muiBubblePreviewDispatcher},
};

const ULONG muiClassTableSize = sizeof(muiClassTable) / sizeof(muiClassTable[0]);

// The one place where the toolkit's class names are bound to their dispatchers. Each
// row is a class; superclasses come before their subclasses: the non-visual core
// (Notify, Family, Application, the menu classes) first, then the visual classes
// (Area, Group, Text, Rectangle, Window, Aboutmui) and the settings window's bubble
// preview.
#include "core.h"
#include "popups.h"
#include "visual.h"

const struct MuiClassSpec MUI_CLASS_TABLE[] = {
    {MUIC_Notify, "rootclass", MUI_NOTIFY_DATA_SIZE, muiNotifyDispatcher},
    {MUIC_Family, MUIC_Notify, MUI_FAMILY_DATA_SIZE, muiFamilyDispatcher},
    {MUIC_Application, MUIC_Notify, MUI_APPLICATION_DATA_SIZE, muiApplicationDispatcher},
    {MUIC_Menustrip, MUIC_Family, MUI_MENUSTRIP_DATA_SIZE, muiMenustripDispatcher},
    {MUIC_Menu, MUIC_Family, MUI_MENU_DATA_SIZE, muiMenuDispatcher},
    {MUIC_Menuitem, MUIC_Family, MUI_MENUITEM_DATA_SIZE, muiMenuitemDispatcher},
    {MUIC_Area, MUIC_Notify, MUI_AREA_DATA_SIZE, muiAreaDispatcher},
    {MUIC_Group, MUIC_Area, MUI_GROUP_DATA_SIZE, muiGroupDispatcher},
    {MUIC_Text, MUIC_Area, MUI_TEXT_DATA_SIZE, muiTextDispatcher},
    {MUIC_Rectangle, MUIC_Area, MUI_RECTANGLE_DATA_SIZE, muiRectangleDispatcher},
    {MUIC_Window, MUIC_Notify, MUI_WINDOW_DATA_SIZE, muiWindowDispatcher},
    {MUIC_Aboutmui, MUIC_Window, MUI_ABOUTMUI_DATA_SIZE, muiAboutmuiDispatcher},
    {MUIC_Marsh_BubblePreview, MUIC_Area, MUI_BUBBLEPREVIEW_DATA_SIZE, muiBubblePreviewDispatcher},
};

const ULONG MUI_CLASS_TABLE_SIZE = sizeof(MUI_CLASS_TABLE) / sizeof(MUI_CLASS_TABLE[0]);

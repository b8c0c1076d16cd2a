// Notifications and menus: what fires, when, with which words and at which target.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Base for the tests below: keeps one recording target and a count of live blocks taken around the
// test body. A test disposes what it creates and leaves the target to TearDown, whose count must
// come back to the starting figure, so a forgotten object fails the test even when its own checks
// pass.
class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeToolkitClasses();
        // Counted after the classes are made and before the target is. Blocks the classes hold are
        // therefore no leak, while the target itself is one block above this figure for as long as
        // a test runs.
        liveBefore = MarshLiveBlocks();
        target = newRecorder(&recorder);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override
    {
        // The target has to go before the comparison, since liveBefore does not include it.
        MUI_DisposeObject(target);
        EXPECT_EQ(MarshLiveBlocks(), liveBefore) << "blocks left behind";
    }
    ULONG liveBefore = 0;
    Recorder recorder;
    Object *target = nullptr;
};

TEST_F(Notifications, FireOnMatchingValueOrEveryTimeWithTriggerValueSubstituted)
{
    Object *source = newRecorder(nullptr);
    // The number after the target counts what follows it: the method and its arguments, here 3 for
    // the method, the trigger value and 77. A wrong count would drop arguments or read past them.
    DoMethod(source, MUIM_Notify, TEST_Attr_Value, 5, target, 3, TEST_Method_Note, MUIV_TriggerValue, 77);
    DoMethod(source, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, target, 3, TEST_Method_Other, MUIV_TriggerValue,
             MUIV_NotTriggerValue);
    struct Case {
        const char *name;
        IPTR value;
        std::vector<ULONG> methods;
    } cases[] = {
        {"other value: only EveryTime", 4, {TEST_Method_Other}},
        {"matching value: both, in order of installation", 5, {TEST_Method_Note, TEST_Method_Other}},
        {"zero", 0, {TEST_Method_Other}},
    };
    for (const Case &c : cases) {
        // Cleared so that a case sees only its own calls. Setting 4 must give one call with {4,
        // 0}; setting 0 gives {0, 1}, because MUIV_NotTriggerValue delivers the logical negation
        // of the value and not a fixed number.
        recorder.calls.clear();
        SetAttrs(source, TEST_Attr_Value, c.value, TAG_DONE);
        EXPECT_EQ(recorder.methods(), c.methods) << c.name;
        for (const RecordedCall &call : recorder.calls) {
            if (call.method == TEST_Method_Note)
                EXPECT_EQ(call.args, (std::vector<IPTR>{c.value, 77})) << c.name;
            else
                EXPECT_EQ(call.args, (std::vector<IPTR>{c.value, IPTR(!c.value)})) << c.name;
        }
    }
    MUI_DisposeObject(source);
}

TEST_F(Notifications, IgnoredTagsAndNoNotifySetsFireNothing)
{
    Object *source = newRecorder(nullptr);
    DoMethod(source, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, target, 1, TEST_Method_Note);
    // The list starts out as TAG_IGNORE and gets its value separately, so a 9 is present and would
    // be seen in a call if the ignored tag were acted on.
    struct TagItem tags[] = {{TAG_IGNORE, 0}, {TAG_DONE, 0}};
    tags[0].ti_Data = 9;
    SetAttrsA(source, tags);
    EXPECT_TRUE(recorder.calls.empty()) << "a tag turned into TAG_IGNORE is silent";

    DoMethod(source, MUIM_NoNotifySet, TEST_Attr_Value, 9);
    EXPECT_TRUE(recorder.calls.empty()) << "MUIM_NoNotifySet";
    // The value is the same 9 that was just set silently. It still fires, because this attribute
    // is not compared with its old value; the silent set before it therefore proves nothing about
    // changes, only about MUIM_NoNotifySet.
    DoMethod(source, MUIM_Set, TEST_Attr_Value, 9);
    EXPECT_EQ(recorder.calls.size(), 1u) << "MUIM_Set notifies";

    // The recorder is not cleared from here on, so the expected sizes are running totals: 1 from
    // MUIM_Set, 2 after the chained list, and still 2 once the notification is killed.
    struct TagItem more[] = {{TEST_Attr_Value, 1}, {TAG_DONE, 0}};
    struct TagItem chained[] = {{TAG_IGNORE, 0}, {TAG_MORE, (IPTR)more}};
    SetAttrsA(source, chained);
    EXPECT_EQ(recorder.calls.size(), 2u) << "a tag behind TAG_MORE notifies";

    EXPECT_EQ(DoMethod(source, MUIM_KillNotify, TEST_Attr_Value), 1u);
    SetAttrs(source, TEST_Attr_Value, 3, TAG_DONE);
    EXPECT_EQ(recorder.calls.size(), 2u) << "killed notification";
    MUI_DisposeObject(source);
}

TEST_F(Notifications, ToolkitClassesNotifyOnlyRealChanges)
{
    Object *item = MUI_NewObject(MUIC_Menuitem, MUIA_Menuitem_Title, "Pause", MUIA_Menuitem_Checkit, TRUE, TAG_DONE);
    ASSERT_NE(item, nullptr);
    DoMethod(item, MUIM_Notify, MUIA_Menuitem_Checked, MUIV_EveryTime, target, 2, TEST_Method_Note, MUIV_TriggerValue);
    // The 7 is there to show that the flag is compared as a truth value: after 1 it is no change
    // and stays silent. The second 1 and the second 0 are silent too, which leaves the first 1,
    // the first 0 and the last 1.
    for (IPTR value : {1, 1, 7, 0, 0, 1})
        SetAttrs(item, MUIA_Menuitem_Checked, value, TAG_DONE);
    ASSERT_EQ(recorder.calls.size(), 3u) << "changes only: 0->1, 1->0, 0->1";
    EXPECT_EQ(recorder.calls[1].args[0], 0u);
    MUI_DisposeObject(item);
}

TEST_F(Notifications, TargetsAreResolvedWhenTheNotificationFires)
{
    Object *app = MUI_NewObject(MUIC_Application, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Object *win = newFakeWindow();
    Object *leaf = MUI_NewObject(MUIC_Notify, TAG_DONE);
    // The leaf gets its parent here, so MUIV_Notify_Parent can be resolved long before there is an
    // application above the family.
    Object *family = MUI_NewObject(MUIC_Family, MUIA_Family_Child, leaf, TAG_DONE);
    // Nothing is resolved yet: the targets are given symbolically before the tree exists.
    DoMethod(win, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, MUIV_Notify_Application, 2, MUIM_Application_ReturnID,
             42);
    DoMethod(leaf, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_Set, MUIA_UserData,
             MUIV_TriggerValue);
    DoMethod(leaf, MUIM_Notify, TEST_Attr_Value, 2, MUIV_Notify_Parent, 3, MUIM_Set, MUIA_UserData, 555);
    DoMethod(leaf, MUIM_Notify, TEST_Attr_Value, 3, MUIV_Notify_Application, 2, MUIM_Application_ReturnID, 43);

    SetAttrs(win, MUIA_Window_CloseRequest, TRUE, TAG_DONE);  // not yet in an application: goes nowhere
    DoMethod(app, OM_ADDMEMBER, win);
    // The same TRUE as before is set again and this time arrives, as the window now has an
    // application. The notification was not rewritten in between; only the tree changed.
    SetAttrs(win, MUIA_Window_CloseRequest, TRUE, TAG_DONE);
    ULONG signals = 0;
    EXPECT_EQ((LONG)DoMethod(app, MUIM_Application_NewInput, &signals), 42) << "MUIV_Notify_Application";

    // The value 2 meets two of the leaf's three notifications, the one for every value and the one
    // for 2. The one aimed at the application waits for 3, which is set only after the family has
    // been attached.
    SetAttrs(leaf, TEST_Attr_Value, 2, TAG_DONE);
    EXPECT_EQ(muiUserData(leaf), 2u) << "MUIV_Notify_Self with the trigger value";
    EXPECT_EQ(muiUserData(family), 555u) << "MUIV_Notify_Parent";

    // A family added to an application (here through a window's place: as a menu strip)
    // hands the application down to its children.
    SetAttrs(app, MUIA_Application_Menustrip, family, TAG_DONE);
    SetAttrs(leaf, TEST_Attr_Value, 3, TAG_DONE);
    EXPECT_EQ((LONG)DoMethod(app, MUIM_Application_NewInput, &signals), 43) << "application through the parent";
    IPTR found = 0;
    GetAttr(MUIA_ApplicationObject, leaf, &found);
    EXPECT_EQ(found, (IPTR)app);
    // Takes the window, the family and the leaf with it: they now belong to the application and
    // must not be disposed separately.
    MUI_DisposeObject(app);
}

TEST_F(Notifications, MutualNotificationsEndInsteadOfLooping)
{
    Object *a = newRecorder(&recorder);
    Object *b = newRecorder(&recorder);
    // Each passes any value on to the other, through an attribute no class compares.
    DoMethod(a, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, b, 3, MUIM_Set, TEST_Attr_Value, MUIV_TriggerValue);
    DoMethod(b, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, a, 3, MUIM_Set, TEST_Attr_Value, MUIV_TriggerValue);
    DoMethod(a, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, target, 2, TEST_Method_Note, 1);
    DoMethod(b, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, target, 2, TEST_Method_Note, 2);
    SetAttrs(a, TEST_Attr_Value, 8, TAG_DONE);
    // a fires (b set) -> b fires (a set) -> a's passing notification is still running,
    // so only a's note runs again; then it all unwinds.
    std::vector<IPTR> order;
    for (const RecordedCall &call : recorder.calls)
        order.push_back(call.args[0]);
    // Traced: a's inner set writes 1, then b, back from passing on, writes 2, then the outer set
    // of a writes the last 1. Without the guard against re-entry the two sets would call each
    // other without end.
    EXPECT_EQ(order, (std::vector<IPTR>{1, 2, 1}));
    MUI_DisposeObject(a);
    MUI_DisposeObject(b);
}

// A notification's action may kill notifications of its own source, itself included.
IPTR killOwnNotifications(Object *obj, IPTR *)
{
    // One call removes what is installed for the attribute on this object, including the
    // notification whose action is running at that moment. The caller must therefore not rely on
    // its current entry, or the one after it, still being there on return.
    DoMethod(obj, MUIM_KillNotify, TEST_Attr_Value);
    return 0;
}

TEST_F(Notifications, KillingNotificationsFromInsideAnActionIsSafe)
{
    Object *source = newRecorder(nullptr);
    // The target is the source itself, so the hook receives the object whose notifications it
    // kills. It has to be installed first: the other way round the note would be recorded before
    // the kill.
    DoMethod(source, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, MUIV_Notify_Self, 2, MUIM_CallHook,
             killOwnNotifications);
    DoMethod(source, MUIM_Notify, TEST_Attr_Value, MUIV_EveryTime, target, 1, TEST_Method_Note);
    SetAttrs(source, TEST_Attr_Value, 1, TAG_DONE);
    EXPECT_TRUE(recorder.calls.empty()) << "the second was killed before its turn";
    // A second set shows that the entries are really gone, not merely skipped during the first
    // run.
    SetAttrs(source, TEST_Attr_Value, 2, TAG_DONE);
    EXPECT_TRUE(recorder.calls.empty());
    MUI_DisposeObject(source);
}

// ---- Menus -------------------------------------------------------------------------

// clang-format off
const struct NewMenu TEST_MENU[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, nullptr},
    {NM_ITEM, "?\0About...", nullptr, 0, 0, (APTR)201},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "P\0Pause", nullptr, CHECKIT | MENUTOGGLE, 0, (APTR)209},
    {NM_ITEM, "Q\0Quit", nullptr, 0, 0, (APTR)204},
    {NM_TITLE, "View", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Size", nullptr, 0, 0, (APTR)300},
    {NM_SUB, "Small", "1", CHECKIT | CHECKED, 2, (APTR)301},
    {NM_SUB, "Large", "2", CHECKIT, 1, (APTR)302},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

CONST_STRPTR textAttr(Object *obj, ULONG attr)
{
    // Starts at 0 so that an attribute the object does not answer reads as null instead of an
    // undefined pointer.
    IPTR value = 0;
    GetAttr(attr, obj, &value);
    return (CONST_STRPTR)value;
}

IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

TEST_F(Notifications, MenustripFromTableSplitsKeysAndFindsItemsByUserData)
{
    // With the key check, a label such as "P\0Pause" is split at its inner NUL into shortcut "P"
    // and title "Pause". "Small" has no such prefix and takes its shortcut from the table's key
    // field instead.
    Object *strip = MUI_MakeObject(MUIO_MenustripNM, TEST_MENU, MUIO_MenustripNM_CommandKeyCheck);
    ASSERT_NE(strip, nullptr);
    // clang-format off
    struct Case {
        IPTR udata;
        const char *title;
        const char *shortcut;
        BOOL checkit, checked, toggle;
    } cases[] = {
        {201, "About...", "?", FALSE, FALSE, FALSE},
        {209, "Pause", "P", TRUE, FALSE, TRUE},
        {204, "Quit", "Q", FALSE, FALSE, FALSE},
        {300, "Size", nullptr, FALSE, FALSE, FALSE},
        {301, "Small", "1", TRUE, TRUE, FALSE},
        {302, "Large", "2", TRUE, FALSE, FALSE},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Looks through the whole strip, not just the top level: 301 and 302 are sub-items below
        // "Size".
        auto *item = (Object *)DoMethod(strip, MUIM_FindUData, c.udata);
        ASSERT_NE(item, nullptr) << c.udata;
        EXPECT_STREQ(textAttr(item, MUIA_Menuitem_Title), c.title) << c.udata;
        if (c.shortcut)
            EXPECT_STREQ(textAttr(item, MUIA_Menuitem_Shortcut), c.shortcut) << c.udata;
        else
            EXPECT_EQ(textAttr(item, MUIA_Menuitem_Shortcut), nullptr) << c.udata;
        EXPECT_EQ(attr(item, MUIA_Menuitem_Checkit), IPTR(c.checkit)) << c.udata;
        EXPECT_EQ(attr(item, MUIA_Menuitem_Checked), IPTR(c.checked)) << c.udata;
        EXPECT_EQ(attr(item, MUIA_Menuitem_Toggle), IPTR(c.toggle)) << c.udata;
    }
    EXPECT_EQ(DoMethod(strip, MUIM_FindUData, 999), 0u);

    // The strip's shape: two menus, the first with four items (the bar included).
    struct MinList *menus = muiFamilyList(strip);
    Object *project = muiNextChild(menus, nullptr);
    ASSERT_NE(project, nullptr);
    EXPECT_STREQ(textAttr(project, MUIA_Menu_Title), "Project");
    int items = 0;
    // Null starts the walk and a null result ends it. The four are About, the bar, Pause and Quit;
    // sub-items would not be counted, as only the menu's own list is walked.
    for (Object *item = muiNextChild(muiFamilyList(project), nullptr); item;
         item = muiNextChild(muiFamilyList(project), item))
        items++;
    EXPECT_EQ(items, 4);
    MUI_DisposeObject(strip);

    Object *plain = MUI_MakeObject(MUIO_MenustripNM, TEST_MENU, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(textAttr((Object *)DoMethod(plain, MUIM_FindUData, 204), MUIA_Menuitem_Title), "Q")
        << "without the key check the label is taken as it stands";
    MUI_DisposeObject(plain);
}

TEST_F(Notifications, ChoosingItemsTogglesChecksAndTriggersEveryTime)
{
    Object *strip = MUI_MakeObject(MUIO_MenustripNM, TEST_MENU, MUIO_MenustripNM_CommandKeyCheck);
    ASSERT_NE(strip, nullptr);
    auto *pause = (Object *)DoMethod(strip, MUIM_FindUData, 209);
    auto *quit = (Object *)DoMethod(strip, MUIM_FindUData, 204);
    // Two notifications on opposite values tell the states apart by their argument: 0 for becoming
    // checked, 1 for becoming unchecked. Pause starts unchecked, so three choices give 0, 1, 0.
    DoMethod(pause, MUIM_Notify, MUIA_Menuitem_Checked, TRUE, target, 2, TEST_Method_Note, 0);
    DoMethod(pause, MUIM_Notify, MUIA_Menuitem_Checked, FALSE, target, 2, TEST_Method_Note, 1);
    // Quit has no check mark to change, so it is watched through its trigger, which has to fire on
    // every choice and not just on the first.
    DoMethod(quit, MUIM_Notify, MUIA_Menuitem_Trigger, MUIV_EveryTime, target, 2, TEST_Method_Other, 0);

    for (int i = 0; i < 3; i++) {
        DoMethod(pause, MUIM_Marsh_MenuChoose);
        DoMethod(quit, MUIM_Marsh_MenuChoose);
    }
    std::vector<std::pair<ULONG, IPTR>> got;
    for (const RecordedCall &call : recorder.calls)
        got.push_back({call.method, call.args[0]});
    const std::vector<std::pair<ULONG, IPTR>> want = {
        {TEST_Method_Note, 0}, {TEST_Method_Other, 0},  // checked: pause
        {TEST_Method_Note, 1}, {TEST_Method_Other, 0},  // unchecked: play
        {TEST_Method_Note, 0}, {TEST_Method_Other, 0},
    };
    EXPECT_EQ(got, want);

    // Mutual exclusion: choosing Large unchecks Small, and a plain check item stays checked.
    auto *small = (Object *)DoMethod(strip, MUIM_FindUData, 301);
    auto *large = (Object *)DoMethod(strip, MUIM_FindUData, 302);
    // The exclusion comes from the table's masks, where bit n names the item at position n among
    // its siblings. Large carries 1, bit 0, which is Small; Small carries 2, bit 1, which is
    // Large.
    DoMethod(large, MUIM_Marsh_MenuChoose);
    EXPECT_EQ(attr(large, MUIA_Menuitem_Checked), 1u);
    EXPECT_EQ(attr(small, MUIA_Menuitem_Checked), 0u);
    // Large is CHECKIT without MENUTOGGLE, so a second choice must not clear it the way it does
    // for Pause.
    DoMethod(large, MUIM_Marsh_MenuChoose);
    EXPECT_EQ(attr(large, MUIA_Menuitem_Checked), 1u);

    recorder.calls.clear();
    SetAttrs(quit, MUIA_Menuitem_Enabled, FALSE, TAG_DONE);
    EXPECT_FALSE(DoMethod(quit, MUIM_Marsh_MenuChoose));
    EXPECT_TRUE(recorder.calls.empty()) << "a disabled item cannot be chosen";
    MUI_DisposeObject(strip);
}

TEST_F(Notifications, MalformedOrFailingMenuTablesGiveNoStripAndLeakNothing)
{
    const struct NewMenu itemFirst[] = {
        {NM_ITEM, "Orphan", nullptr, 0, 0, nullptr},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    // An item ahead of any title has no menu to go into, so the table is refused as a whole.
    EXPECT_EQ(MUI_MakeObject(MUIO_MenustripNM, itemFirst, 0), nullptr);
    EXPECT_EQ(MUI_MakeObject(MUIO_MenustripNM, nullptr, 0), nullptr);
    // Every allocation the strip makes fails in turn: each attempt fails cleanly.
    for (ULONG n = 1; n < 40; n++) {
        // The failure is armed for this one construction and reset with 0 before the disposal and
        // the count. Once n exceeds the number of allocations a strip needs, the construction
        // succeeds, and the disposal then brings the count back just as a failed attempt must. The
        // 1 added to liveBefore is the fixture's target.
        MarshFailAllocation(n);
        Object *strip = MUI_MakeObject(MUIO_MenustripNM, TEST_MENU, MUIO_MenustripNM_CommandKeyCheck);
        MarshFailAllocation(0);
        MUI_DisposeObject(strip);
        EXPECT_EQ(MarshLiveBlocks(), liveBefore + 1) << "failing allocation " << n;
    }
}

TEST_F(Notifications, FamilyWithAMissingChildFailsAndDisposesTheOthers)
{
    Object *given = MUI_NewObject(MUIC_Notify, TAG_DONE);
    // The null stands for a child whose own creation failed inside a nested call. The family takes
    // charge of the children handed to it even when it fails, so the test must not dispose the
    // first child again; the count below shows that it is already gone.
    Object *family = MUI_NewObject(MUIC_Family, MUIA_Family_Child, given, MUIA_Family_Child, nullptr, TAG_DONE);
    EXPECT_EQ(family, nullptr);
    EXPECT_EQ(MarshLiveBlocks(), liveBefore + 1) << "only the test's target is left";
}

}  // namespace

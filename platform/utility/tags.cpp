// utility.library: walking tag lists. Everything here rests on NextTagItem, which is the
// only place that knows the control tags (TAG_DONE, TAG_IGNORE, TAG_MORE, TAG_SKIP);
// the finders are written on top of it so that no caller ever sees a control tag.
// A tag list belongs to its caller: nothing here writes to one.
#include <marsh/utility.h>

struct TagItem *NextTagItem(struct TagItem **tagListPtr)
{
    if (!tagListPtr)
        return nullptr;
    struct TagItem *item = *tagListPtr;
    while (item) {
        switch (item->ti_Tag) {
        case TAG_DONE: item = nullptr; break;
        case TAG_IGNORE: item++; break;
        case TAG_MORE: item = (struct TagItem *)item->ti_Data; break;
        case TAG_SKIP: item += 1 + item->ti_Data; break;
        default: *tagListPtr = item + 1; return item;
        }
    }
    // Parking the cursor on NULL makes every further call end at once.
    *tagListPtr = nullptr;
    return nullptr;
}

struct TagItem *FindTagItem(Tag tagValue, const struct TagItem *tagList)
{
    struct TagItem *cursor = (struct TagItem *)tagList;
    while (struct TagItem *item = NextTagItem(&cursor))
        if (item->ti_Tag == tagValue)
            return item;
    return nullptr;
}

IPTR GetTagData(Tag tagValue, IPTR defaultVal, const struct TagItem *tagList)
{
    const struct TagItem *item = FindTagItem(tagValue, tagList);
    return item ? item->ti_Data : defaultVal;
}

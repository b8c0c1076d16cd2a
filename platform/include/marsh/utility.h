// utility.library: tag lists. A tag list is an array of (tag, value) pairs; TAG_DONE
// ends it, TAG_IGNORE skips one pair, TAG_MORE continues at the list in its value and
// TAG_SKIP skips the pair and as many pairs after it as its value says.
#pragma once

#include <marsh/types.h>

#include <array>

typedef IPTR Tag;

struct TagItem {
    Tag ti_Tag;
    IPTR ti_Data;
};

constexpr Tag TAG_DONE = 0;
constexpr Tag TAG_END = 0;
constexpr Tag TAG_IGNORE = 1;
constexpr Tag TAG_MORE = 2;
constexpr Tag TAG_SKIP = 3;
constexpr Tag TAG_USER = 0x80000000u;

IPTR GetTagData(Tag tagValue, IPTR defaultVal, const struct TagItem *tagList);
struct TagItem *FindTagItem(Tag tagValue, const struct TagItem *tagList);
struct TagItem *NextTagItem(struct TagItem **tagListPtr);

// Builds a tag array from a flat list of words, (tag, value) pairs ended by TAG_DONE,
// as the variadic helpers of the toolkit and the program take them. Every word is
// widened to IPTR, so pointers, numbers and tags may be mixed freely.
template <typename... Words>
inline auto makeTagList(Words... words)
{
    constexpr std::size_t WORD_COUNT = sizeof...(Words);
    static_assert(WORD_COUNT % 2 == 1, "a tag list is (tag, value) pairs followed by TAG_DONE");
    const IPTR flat[WORD_COUNT] = {(IPTR)words...};
    std::array<TagItem, WORD_COUNT / 2 + 1> list{};
    for (std::size_t i = 0; i < WORD_COUNT / 2; i++)
        list[i] = TagItem{flat[2 * i], flat[2 * i + 1]};
    list[WORD_COUNT / 2] = TagItem{flat[WORD_COUNT - 1], 0};
    return list;
}

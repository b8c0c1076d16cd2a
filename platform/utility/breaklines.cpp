// Breaking a line of text into lines no wider than a width, for windows that must fit
// their monitor (requesters). Start at MarshBreakLine. A line breaks at a space where it
// can, else after a path separator (a long file name stays readable as its folders),
// else between two characters; never inside a UTF-8 character, and every line holds at
// least one character, so the breaking always ends.
#include <marsh/ext/utility.h>

#include <cstring>

namespace {

// The byte offsets at which a character starts, and the end.
std::vector<std::size_t> characterStarts(const std::string &text, std::size_t begin, std::size_t end)
{
    std::vector<std::size_t> starts;
    const auto *bytes = reinterpret_cast<const UBYTE *>(text.data());
    for (std::size_t at = begin; at < end;) {
        starts.push_back(at);
        ULONG code = 0;
        const ULONG length = MarshUtf8Sequence(bytes + at, ULONG(end - at), &code);
        at += length ? length : 1;
    }
    starts.push_back(end);
    return starts;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The end of the longest run of whole characters from begin that fits (at least one).
std::size_t fittingEnd(const std::vector<std::size_t> &starts, std::size_t begin, LONG width,
                       const std::function<LONG(std::size_t, std::size_t)> &measure)
{
    std::size_t least = 1, most = starts.size() - 1;  // counts of characters
    while (least < most) {
        const std::size_t middle = least + (most - least + 1) / 2;
        if (measure(begin, starts[middle]) <= width)
            least = middle;
        else
            most = middle - 1;
    }
    return starts[least];
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>>
MarshBreakLine(const std::string &text, LONG width, const std::function<LONG(std::size_t, std::size_t)> &measure)
{
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t begin = 0;
    const std::size_t end = text.size();
    while (begin < end && measure(begin, end) > width) {
        const std::vector<std::size_t> starts = characterStarts(text, begin, end);
        const std::size_t fits = fittingEnd(starts, begin, width, measure);
        std::size_t cut = fits, next = fits;
        if (text[fits] != ' ') {
            const std::size_t space = text.rfind(' ', fits - 1);
            if (space != std::string::npos && space > begin) {
                cut = next = space;
            } else {
                for (std::size_t at = fits; at > begin + 1; at--)
                    if (isSeparator(text[at - 1])) {
                        cut = next = at;
                        break;
                    }
            }
        }
        while (cut > begin && text[cut - 1] == ' ')
            cut--;
        while (next < end && text[next] == ' ')
            next++;
        lines.emplace_back(begin, cut);
        begin = next;
    }
    if (begin < end || lines.empty())
        lines.emplace_back(begin, end);
    return lines;
}

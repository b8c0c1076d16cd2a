// dos arguments: ReadArgs, FreeArgs and StrToLong. Start at ReadArgs(): the template
// is parsed into items, the program's arguments into words (one per argv element, or
// a line split by the quoting rules), and then the words are matched in one pass:
// keywords (any case, any alias, "KEY=value" or "KEY value") fill their slots, other
// words fill the slots that do not need a keyword in template order. Everything the
// slots point at is owned by the RDArgs until FreeArgs. The caller's array is written
// only when parsing succeeded, so a failure leaves its defaults alone.
#include "private.h"

#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace marsh::dos;

// Stored in the caller's slot for a /S item that was given. Every bit is set, so the slot tests as
// true and cannot be confused with a pointer to a text or number.
constexpr IPTR SWITCH_ON = static_cast<IPTR>(-1);
// Counts bytes before the newline: a line of 65536 bytes is accepted, and one more byte makes
// promptForLine() give up.
constexpr size_t MAX_PROMPT_LINE = size_t{64} * 1024;

// ---- The template ------------------------------------------------------------------

struct TemplateItem {
    // After parseTemplateItem() there is at least one name, none is empty, and none contains '='
    // or '/', since those characters end a name.
    std::vector<std::string> names;  // aliases first, as written
    bool required = false;           // /A
    bool keyword = false;            // /K
    bool number = false;             // /N
    bool isSwitch = false;           // /S
    bool multiple = false;           // /M
    bool rest = false;               // /F
};

bool parseModifier(char modifier, TemplateItem &item)
{
    // clang-format off
    switch (modifier) {
    case 'A': case 'a': item.required = true; return true;
    case 'K': case 'k': item.keyword = true; return true;
    case 'N': case 'n': item.number = true; return true;
    case 'S': case 's': item.isSwitch = true; return true;
    case 'M': case 'm': item.multiple = true; return true;
    case 'F': case 'f': item.rest = true; return true;
    default: return false;
    }
    // clang-format on
}

// Splits one item into names and modifiers. "FROM=SRC/A/M" has its first slash at 8, which gives
// the names FROM and SRC; the modifier loop then reads "/A" at 8 and "/M" at 10 and stops at 12,
// the end of the text.
bool parseTemplateItem(const std::string &text, TemplateItem &item)
{
    const auto slash = text.find('/');
    const std::string names = text.substr(0, slash);
    size_t start = 0;
    while (true) {
        const auto eq = names.find('=', start);
        std::string name = names.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
        if (name.empty())
            return false;
        item.names.push_back(std::move(name));
        if (eq == std::string::npos)
            break;
        start = eq + 1;
    }
    // Modifiers are strict pairs of a slash and one letter, hence the step of two. A slash at the
    // very end, two letters after one slash or an unknown letter rejects the whole template.
    for (size_t i = slash; i != std::string::npos && i < text.size(); i += 2) {
        if (text[i] != '/' || i + 1 >= text.size() || !parseModifier(text[i + 1], item))
            return false;
    }
    // A switch carries no value and may be left out, so /S excludes /N, /M, /F and /A; /K beside
    // it is accepted. /M and /F both claim an open number of words and cannot share an item.
    const bool takesValue = item.number || item.multiple || item.rest;
    return !(item.isSwitch && (takesValue || item.required)) && !(item.multiple && item.rest);
}

bool parseTemplate(CONST_STRPTR argTemplate, std::vector<TemplateItem> &items)
{
    if (!argTemplate)
        return false;
    const std::string text = argTemplate;
    size_t start = 0;
    int multiples = 0;
    // The test is <= so that the text after the last comma is parsed even when it is empty. An
    // empty template or a trailing comma therefore yields an item without a name, and the template
    // is rejected.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        TemplateItem item;
        if (!parseTemplateItem(text.substr(start, comma - start), item))
            return false;
        multiples += item.multiple ? 1 : 0;
        items.push_back(std::move(item));
        start = comma + 1;
    }
    // One /M item at most: with two, nothing would say which of them the loose words belong to.
    return multiples <= 1;
}

// ---- The words ---------------------------------------------------------------------

struct Word {
    std::string text;
    bool quoted = false;                // a quoted word is never a keyword
    // An index into text, not into the line; npos when the word has no '='. The key is what lies
    // before it and the inline value starts one past it.
    size_t equals = std::string::npos;  // where an unquoted "KEY=" ends
    bool quotedValue = false;           // KEY="..." : even an empty value is given
    size_t lineStart = 0;               // offset in the line, for /F
};

struct Words {
    std::vector<Word> list;
    std::string line;  // empty for words given one by one
    bool fromLine = false;

    // The rest of the arguments from word index on, as /F takes them.
    std::string restFrom(size_t index) const
    {
        // Cuts from the original line, so quotes, escapes and runs of blanks between the words
        // come through as typed; only blanks at the end are dropped. The words /F takes are not
        // unquoted.
        if (fromLine) {
            std::string rest = line.substr(list[index].lineStart);
            while (!rest.empty() && strchr(" \t\r\n", rest.back()))
                rest.pop_back();
            return rest;
        }
        // Separate arguments have no common line, so they are joined with single spaces: "a" and
        // "b c" become "a b c", and the boundary between them is lost.
        std::string rest;
        for (size_t i = index; i < list.size(); i++)
            rest += (i > index ? " " : "") + list[i].text;
        return rest;
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a quoted text starting at the opening quote; i ends past the closing quote.
bool readQuoted(const std::string &line, size_t &i, std::string &out)
{
    for (i++; i < line.size(); i++) {
        const char c = line[i];
        if (c == '"') {
            i++;
            return true;
        }
        // The asterisk is the escape character inside quotes. It must be handled before the plain
        // append, and the character after it is consumed here, so *" does not close the text. An
        // asterisk that ends the line is taken literally, but the text is then unclosed and the
        // call fails anyway.
        if (c == '*' && i + 1 < line.size()) {
            const char next = line[++i];
            // clang-format off
            switch (next) {
            case '"': out += '"'; break;
            case 'N': case 'n': out += '\n'; break;
            case 'E': case 'e': out += '\33'; break;
            case '*': out += '*'; break;
            // An unknown escape keeps both characters: *x stays *x.
            default: out += '*'; out += next; break;
            }
            // clang-format on
            continue;
        }
        out += c;
    }
    return false;
}

// Splits a line at blanks into words, appending to words.list. False means that a quote was never
// closed; the words found up to then are still in the list, so the caller has to discard them. An
// empty or blank line succeeds with no words.
bool splitLine(const std::string &line, Words &words)
{
    words.line = line;
    words.fromLine = true;
    size_t i = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i]))
            i++;
        if (i >= line.size())
            return true;
        Word word;
        word.lineStart = i;
        if (line[i] == '"') {
            word.quoted = true;
            if (!readQuoted(line, i, word.text))
                return false;
        } else {
            while (i < line.size() && !isBlank(line[i])) {
                // Only the first '=' of a word separates key and value; later ones are ordinary
                // text. Everything before it was copied unchanged, so its offset in text equals
                // its offset from lineStart, and takeKeyword() relies on that when it cuts an /F
                // value out of the line.
                if (line[i] == '=' && word.equals == std::string::npos) {
                    word.equals = word.text.size();
                    word.text += '=';
                    // A quote opens a quoted value only directly after that first '='. Anywhere
                    // else inside a word it is a plain character and does not protect blanks.
                    // readQuoted() appends, so text keeps its "KEY=" prefix.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        word.quotedValue = true;
                        i++;
                        if (!readQuoted(line, i, word.text))
                            return false;
                        // The closing quote ends the word even with no blank after it: KEY="a"b
                        // gives the word KEY=a and then the word b.
                        break;
                    }
                    i++;
                    continue;
                }
                word.text += line[i++];
            }
        }
        words.list.push_back(std::move(word));
    }
}

// Each element becomes one word, whatever blanks or quotes it contains. None is marked as quoted,
// so an element that equals a keyword is always matched as that keyword.
void takeItems(const std::vector<std::string> &items, Words &words)
{
    for (const std::string &item : items) {
        Word word;
        word.text = item;
        word.equals = item.find('=');
        words.list.push_back(std::move(word));
    }
}

// ---- Where the arguments come from -------------------------------------------------

struct ArgumentSource {
    std::mutex mutex;
    enum class Kind { OwnArgv, Line, Vector } kind = Kind::OwnArgv;
    std::string line;
    std::vector<std::string> items;
};

// A function-local static is built on first use, so the setters and ReadArgs() also work when
// called from another file's static initializers.
ArgumentSource &argumentSource()
{
    static ArgumentSource source;
    return source;
}

// Reads the arguments back from the kernel, as ReadArgs() is not passed argv. They come as
// NUL-terminated strings: "prog\0a\0\0" gives "a" and an empty argument, with the program's name
// skipped. If the file cannot be opened, the result is the same as for no arguments.
std::vector<std::string> ownArguments()
{
    std::vector<std::string> items;
    FILE *f = fopen("/proc/self/cmdline", "rb");
    if (!f)
        return items;
    std::string all;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        all.append(chunk, got);
    fclose(f);
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        const auto end = all.find('\0', start);
        std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first)
            items.push_back(std::move(item));
        first = false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

// Fills words from the source chosen last. The lock is held while the source is copied or split,
// and released before any prompt, so a user who is slow to answer does not block the setters.
bool programWords(Words &words)
{
    auto &source = argumentSource();
    std::lock_guard guard(source.mutex);
    switch (source.kind) {
    case ArgumentSource::Kind::Line: return splitLine(source.line, words);
    case ArgumentSource::Kind::Vector: takeItems(source.items, words); return true;
    case ArgumentSource::Kind::OwnArgv: takeItems(ownArguments(), words); return true;
    }
    return true;
}

bool isLoneQuestionMark(const Words &words)
{
    return words.list.size() == 1 && !words.list[0].quoted && words.list[0].text == "?";
}

// Shows the template and reads one line from standard input; EOF gives an empty line.
// 0, ERROR_LINE_TOO_LONG, or ERROR_BREAK when Ctrl-C came while the user was asked: the
// wait for a line listens for it, as a terminal's read restarted after the signal
// would not.
LONG promptForLine(CONST_STRPTR argTemplate, std::string &line)
{
    const std::string prompt = std::string(argTemplate) + ": ";
    if (write(STDOUT_FILENO, prompt.data(), prompt.size()) < 0) {
        // Nobody sees the prompt; the answer is read all the same.
    }
    // One byte is read at a time so that whatever follows the newline stays in the descriptor for
    // the program to read later. Any buffering here would swallow it.
    line.clear();
    char c;
    while (true) {
        if (!MarshWaitForDescriptor(STDIN_FILENO, SIGBREAKF_CTRL_C))
            return ERROR_BREAK;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input and a read error finish the line just as a newline does, and bytes already
        // read count as the answer.
        if (got <= 0 || c == '\n')
            return 0;
        if (line.size() >= MAX_PROMPT_LINE)
            return ERROR_LINE_TOO_LONG;
        line += c;
    }
}

// ---- Matching ----------------------------------------------------------------------

struct ArgsStore {
    // True when ReadArgs() allocated the RDArgs as well, so that FreeArgs() has to delete it;
    // false when the caller supplied the record.
    bool ownsRecord = false;
    // Lists, because the slots hold addresses into these elements. A vector that grew would move
    // them, and short strings keep their characters inside the string object itself.
    std::list<std::string> texts;
    std::list<LONG> numbers;
    std::list<std::vector<IPTR>> arrays;
};

// What one template item has received so far. value is used by items without /M and multiple by
// those with it; given tells an absent item from one whose value is an empty text.
struct SlotValue {
    bool given = false;
    IPTR value = 0;
    std::vector<IPTR> multiple;  // texts or LONG pointers, for /M
};

int findKeyword(const std::vector<TemplateItem> &items, const std::string &text)
{
    for (size_t i = 0; i < items.size(); i++)
        for (const std::string &name : items[i].names)
            if (strcasecmp(name.c_str(), text.c_str()) == 0)
                return static_cast<int>(i);
    return -1;
}

// Matches words to template items, with slots_ running parallel to items_. It keeps references, so
// the items, words and store must outlive it, and the store must live on for as long as the
// program uses the results.
class Matcher {
public:
    Matcher(const std::vector<TemplateItem> &items, const Words &words, ArgsStore &store)
        : items_(items), words_(words), store_(store), slots_(items.size())
    {
    }

    LONG match();
    void store(IPTR *array) const;

private:
    LONG giveValue(size_t slot, const std::string &text);
    LONG takeKeyword(size_t &index, int slot, bool inlineValue);
    LONG takePositional(size_t &index);
    void lendToLaterRequired();
    LONG checkRequired() const;

    const std::vector<TemplateItem> &items_;
    const Words &words_;
    ArgsStore &store_;
    std::vector<SlotValue> slots_;
    bool restTaken_ = false;
};

// Converts one text and records it in its slot. An item without /M that is given twice keeps the
// later value; the earlier one merely stays in the store until that is freed.
LONG Matcher::giveValue(size_t slot, const std::string &text)
{
    const TemplateItem &item = items_[slot];
    IPTR value;
    if (item.number) {
        LONG number = 0;
        // The whole text has to be a number: for "12x" StrToLong() returns 2, which is not the
        // length 3, so the word is refused.
        if (text.empty() || StrToLong(text.c_str(), &number) != static_cast<LONG>(text.size()))
            return ERROR_BAD_NUMBER;
        store_.numbers.push_back(number);
        value = reinterpret_cast<IPTR>(&store_.numbers.back());
    } else {
        store_.texts.push_back(text);
        value = reinterpret_cast<IPTR>(store_.texts.back().data());
    }
    SlotValue &target = slots_[slot];
    target.given = true;
    if (item.multiple)
        target.multiple.push_back(value);
    else
        target.value = value;
    return 0;
}

// Handles the keyword at index and moves index past all it used. inlineValue means that the word
// has the form "KEY=..."; otherwise the word is the bare key and the value is the next word, which
// is taken as it is even if it spells a keyword.
LONG Matcher::takeKeyword(size_t &index, int slot, bool inlineValue)
{
    const TemplateItem &item = items_[slot];
    const Word &word = words_.list[index];
    const std::string value = inlineValue ? word.text.substr(word.equals + 1) : std::string();
    if (item.isSwitch) {
        if (inlineValue)
            return ERROR_TOO_MANY_ARGS;
        slots_[slot].given = true;
        slots_[slot].value = SWITCH_ON;
        index++;
        return 0;
    }
    // "KEY= value" and "KEY=" "value" (two argv elements) name the value next.
    const bool valueFollows = !inlineValue || (value.empty() && !word.quotedValue);
    // This check also protects the reads of index + 1 below, including the one in restFrom().
    if (valueFollows && index + 1 >= words_.list.size())
        return ERROR_KEY_NEEDS_ARG;
    if (item.rest) {
        // For an inline value the rest starts at the key's own word, and the key and its '=' are
        // cut off after that. With CMD/F the line "CMD=run a  b" gives "run a  b", both blanks
        // kept.
        std::string rest = valueFollows ? words_.restFrom(index + 1) : words_.restFrom(index).substr(word.equals + 1);
        index = words_.list.size();
        restTaken_ = true;
        return giveValue(slot, rest);
    }
    if (valueFollows) {
        index += 2;
        return giveValue(slot, words_.list[index - 1].text);
    }
    index++;
    return giveValue(slot, value);
}

// Gives a word to the first item in template order that can take one. A /M item stays eligible
// after its first value, so it absorbs all later loose words and items behind it get none here;
// lendToLaterRequired() makes up for that.
LONG Matcher::takePositional(size_t &index)
{
    const Word &word = words_.list[index];
    for (size_t slot = 0; slot < items_.size(); slot++) {
        const TemplateItem &item = items_[slot];
        if (item.keyword || item.isSwitch || (slots_[slot].given && !item.multiple))
            continue;
        if (item.rest) {
            // Later words are not checked against the keywords any more: with "CMD/F,QUIET/S",
            // "run QUIET" makes CMD "run QUIET", while "QUIET run" sets the switch first.
            const std::string rest = words_.restFrom(index);
            index = words_.list.size();
            restTaken_ = true;
            return giveValue(slot, rest);
        }
        index++;
        return giveValue(slot, word.text);
    }
    return ERROR_TOO_MANY_ARGS;
}

// "FROM/M,TO/A" with "a b c" gives TO the last word: a /M slot hands its last words
// to required slots after it that would otherwise stay empty.
void Matcher::lendToLaterRequired()
{
    for (size_t m = 0; m < items_.size(); m++) {
        if (!items_[m].multiple || items_[m].keyword)
            continue;
        std::vector<size_t> needy;
        for (size_t later = m + 1; later < items_.size(); later++)
            if (items_[later].required && !items_[later].keyword && !items_[later].isSwitch && !slots_[later].given)
                needy.push_back(later);
        // Runs from the last needy slot backwards so that the words keep their order:
        // "FROM/M,TO/A,LAST/A" with "a b c d" gives LAST d, TO c and FROM a and b. The /M slot
        // keeps at least one word, so a single word leaves the required slots empty and
        // checkRequired() reports it.
        for (auto it = needy.rbegin(); it != needy.rend() && slots_[m].multiple.size() > 1; ++it) {
            slots_[*it].given = true;
            slots_[*it].value = slots_[m].multiple.back();
            slots_[m].multiple.pop_back();
        }
    }
}

LONG Matcher::checkRequired() const
{
    for (size_t slot = 0; slot < items_.size(); slot++)
        if (items_[slot].required && !slots_[slot].given)
            return ERROR_REQUIRED_ARG_MISSING;
    return 0;
}

// Each successful take moves index forward, which is what ends the loop. The whole word is tried
// as a keyword first, then the part before '='; if that part is no keyword, the word, '='
// included, is an ordinary value.
LONG Matcher::match()
{
    size_t index = 0;
    while (index < words_.list.size()) {
        const Word &word = words_.list[index];
        LONG error;
        int slot = word.quoted ? -1 : findKeyword(items_, word.text);
        if (slot >= 0) {
            error = takeKeyword(index, slot, false);
        } else if (!word.quoted && word.equals != std::string::npos &&
                   (slot = findKeyword(items_, word.text.substr(0, word.equals))) >= 0) {
            error = takeKeyword(index, slot, true);
        } else {
            error = takePositional(index);
        }
        if (error)
            return error;
    }
    // Must come before checkRequired(), which would otherwise report slots that a /M item can
    // still fill.
    lendToLaterRequired();
    return checkRequired();
}

void Matcher::store(IPTR *array) const
{
    for (size_t slot = 0; slot < items_.size(); slot++) {
        const SlotValue &value = slots_[slot];
        if (!value.given)
            continue;
        if (items_[slot].multiple) {
            std::vector<IPTR> list = value.multiple;
            // The zero ends the list for the caller. A /M item that was not given gets no empty
            // list; its array entry is left as it was.
            list.push_back(0);
            store_.arrays.push_back(std::move(list));
            array[slot] = reinterpret_cast<IPTR>(store_.arrays.back().data());
        } else {
            array[slot] = value.value;
        }
    }
}

LONG parseInto(CONST_STRPTR argTemplate, IPTR *array, ArgsStore &store)
{
    std::vector<TemplateItem> items;
    if (!parseTemplate(argTemplate, items))
        return ERROR_BAD_TEMPLATE;
    Words words;
    if (!programWords(words))
        return ERROR_UNMATCHED_QUOTES;
    // Loops because the answer may itself be "?", which shows the template again. An empty answer
    // leaves no words and goes on to matching, where a /A item then fails.
    while (isLoneQuestionMark(words)) {
        std::string line;
        if (const LONG error = promptForLine(argTemplate, line))
            return error;
        // Starts from fresh Words, since splitLine() appends and the question mark would otherwise
        // remain as the first word.
        words = Words{};
        if (!splitLine(line, words))
            return ERROR_UNMATCHED_QUOTES;
    }
    Matcher matcher(items, words, store);
    if (const LONG error = matcher.match())
        return error;
    if (!array)
        return ERROR_BAD_TEMPLATE;
    matcher.store(array);
    return 0;
}

}  // namespace

// Returns the caller's record, or a new one when args is null, with the store attached. On a parse
// error the store is destroyed on return, and a record the caller supplied gets a null
// rda_Private, so passing it to FreeArgs() does nothing.
struct RDArgs *ReadArgs(CONST_STRPTR argTemplate, IPTR *array, struct RDArgs *args)
{
    std::unique_ptr<ArgsStore> store{MarshNewRecord<ArgsStore>()};
    if (!store) {
        if (args)
            args->rda_Private = nullptr;
        setError(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    if (const LONG error = parseInto(argTemplate, array, *store)) {
        if (args)
            args->rda_Private = nullptr;
        setError(error);
        return nullptr;
    }
    // Has to be noted before args is replaced by the new record, after which the two cases look
    // alike.
    store->ownsRecord = args == nullptr;
    if (!args && !(args = MarshNewRecord<RDArgs>())) {
        setError(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    args->rda_Private = store.release();
    setError(0);
    return args;
}

// Ends the life of every text, number and list the slots point at. A record supplied by the caller
// is kept with rda_Private cleared, so freeing it again has no effect.
void FreeArgs(struct RDArgs *args)
{
    if (!args)
        return;
    auto *store = static_cast<ArgsStore *>(args->rda_Private);
    args->rda_Private = nullptr;
    // Read before the store is deleted, because the flag lives inside it.
    const bool ownsRecord = store && store->ownsRecord;
    delete store;
    if (ownsRecord)
        delete args;
}

// Returns how many characters were used, counting leading blanks and the sign, or -1 if there is
// no number or it does not fit; value is written only on success. "  -12x" returns 5 and stores
// -12.
LONG StrToLong(CONST_STRPTR string, LONG *value)
{
    if (!string || !value)
        return -1;
    const char *p = string;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return -1;
    // Accumulate in 64 bits so that a number too large for a LONG is seen, not wrapped.
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        magnitude = magnitude * 10 + (*p++ - '0');
        // Checked after every digit, so magnitude cannot overflow however long the number is. The
        // limit is one above the largest LONG because -2147483648 is valid; the same digits
        // without the minus are refused after the loop.
        if (magnitude > 2147483648LL)
            return -1;
    }
    const long long result = negative ? -magnitude : magnitude;
    if (result > 2147483647LL)
        return -1;
    *value = static_cast<LONG>(result);
    return static_cast<LONG>(p - string);
}

// Takes a copy of the line for later ReadArgs() calls. Null goes back to the process's own
// arguments, whereas an empty line means that there are none.
void MarshSetArgumentLine(CONST_STRPTR line)
{
    auto &source = argumentSource();
    std::lock_guard guard(source.mutex);
    source.kind = line ? ArgumentSource::Kind::Line : ArgumentSource::Kind::OwnArgv;
    source.line = line ? line : "";
    source.items.clear();
}

// All items count as arguments, the first included, so the program's name does not belong in them.
// A count of zero or less means no arguments, not a return to the process's own; a null item
// becomes an empty argument.
void MarshSetArgumentVector(LONG count, CONST_STRPTR const *items)
{
    auto &source = argumentSource();
    std::lock_guard guard(source.mutex);
    source.kind = ArgumentSource::Kind::Vector;
    source.line.clear();
    source.items.clear();
    for (LONG i = 0; i < count; i++)
        source.items.emplace_back(items[i] ? items[i] : "");
}

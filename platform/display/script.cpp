// Scripted input: the C++ injection calls, key names, the little script language and
// the running of actions as they fall due. Injected input is never delivered
// directly: it becomes actions on the harness's schedule, and runDueActions (called by
// intuition's input processing on the main task) turns the due ones into ordinary
// display events on the hub, so scripted and real input take one path.
#include "harness.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/utility.h>

#include <files/reader.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace marsh::display {

namespace {

// The longest tests' scripts are a few thousand lines of a few words.
constexpr std::size_t SCRIPT_FILE_LIMIT = std::size_t{4} * 1024 * 1024;

// One row of the table parseKeyName searches. Rows may share a key, as "return" and "enter" do,
// and the first row whose name matches is taken.
struct NamedKey {
    // Must be lower case, since parseKeyName lowers its input before comparing; a row with a
    // capital would never match.
    const char *name;
    UWORD code;
    // 0 for a key that types nothing, such as an arrow. Modifiers leave it alone: shift+tab still
    // carries a tab.
    ULONG character;
};

// clang-format off
constexpr NamedKey NAMED_KEYS[] = {
    {"return", RAWKEY_RETURN, '\r'}, {"enter", RAWKEY_RETURN, '\r'},   {"esc", RAWKEY_ESCAPE, 0x1B},
    {"escape", RAWKEY_ESCAPE, 0x1B}, {"tab", RAWKEY_TAB, '\t'},         {"backspace", RAWKEY_BACKSPACE, 0x08},
    {"delete", RAWKEY_DELETE, 0x7F}, {"del", RAWKEY_DELETE, 0x7F},      {"space", ' ', ' '},
    {"up", RAWKEY_UP, 0},            {"down", RAWKEY_DOWN, 0},          {"left", RAWKEY_LEFT, 0},
    {"right", RAWKEY_RIGHT, 0},      {"home", RAWKEY_HOME, 0},          {"end", RAWKEY_END, 0},
    {"pageup", RAWKEY_PAGEUP, 0},    {"pagedown", RAWKEY_PAGEDOWN, 0},  {"insert", RAWKEY_INSERT, 0},
    {"help", RAWKEY_HELP, 0},
};
// clang-format on

struct NamedModifier {
    // Lower case too, and free of '+', because parseKeyName cuts the modifier off at the first
    // one.
    const char *name;
    UWORD qualifier;
};

// clang-format off
constexpr NamedModifier NAMED_MODIFIERS[] = {
    {"shift", IEQUALIFIER_LSHIFT}, {"ctrl", IEQUALIFIER_CONTROL},  {"control", IEQUALIFIER_CONTROL},
    {"alt", IEQUALIFIER_LALT},     {"cmd", IEQUALIFIER_LCOMMAND}, {"super", IEQUALIFIER_LCOMMAND},
};
// clang-format on

std::string lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char holds for
    // bytes above 0x7F where char is signed.
    for (char &c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// The key that types an ASCII character, with the shift it needs.
InputEvent keyForCharacter(ULONG character, UWORD qualifier)
{
    InputEvent event;
    event.type = InputEvent::Type::Key;
    event.character = character;
    event.qualifier = qualifier;
    // The code names the unshifted key while the character stays as typed: 'A' gives code 'a', the
    // left shift and character 'A'. The range test comes first because isupper accepts only values
    // that fit an unsigned char.
    if (character < 0x80 && std::isupper(int(character))) {
        event.code = UWORD(std::tolower(int(character)));
        event.qualifier |= IEQUALIFIER_LSHIFT;
    } else if (character == '\n' || character == '\r') {
        // A line feed and a carriage return both become the Return key, which types '\r' just as
        // the named key "return" does.
        event.code = RAWKEY_RETURN;
        event.character = '\r';
    } else if (character < 0x80) {
        event.code = UWORD(character);
    } else {
        event.code = 0;  // typed by some key of the layout that has no code of its own
    }
    return event;
}

// The character a key types with its modifiers, as a terminal-style keyboard gives it.
ULONG characterWithModifiers(ULONG base, UWORD qualifier)
{
    // Only letters change with the modifiers; "shift+1" keeps the character '1'. Control is tested
    // before shift, so ctrl+c and ctrl+shift+c both give 0x63 & 0x1F = 3.
    if (base >= 'a' && base <= 'z') {
        if (qualifier & IEQUALIFIER_CONTROL)
            return base & 0x1F;
        if (qualifier & IEQUALIFIER_SHIFT)
            return base - 'a' + 'A';
    }
    return base;
}

// Peels modifiers off the front one at a time, then looks for what is left among the named keys,
// then f1 to f12, then single printable characters. Case is ignored, so "A" is the plain a key and
// a capital needs "shift+a". On false the event may already be partly filled in and must not be
// used.
bool parseKeyName(const std::string &name, InputEvent &event)
{
    std::string rest = lower(name);
    UWORD qualifier = 0;
    for (;;) {
        std::size_t plus = rest.find('+');
        // A '+' at the very end is not a separator, which lets the plus key be named: "ctrl++"
        // splits into ctrl and "+". In "ctrl+" nothing is split off, and the whole text then
        // matches no key.
        if (plus == std::string::npos || plus + 1 >= rest.size())
            break;
        std::string modifier = rest.substr(0, plus);
        bool known = false;
        for (const auto &m : NAMED_MODIFIERS)
            if (modifier == m.name) {
                qualifier |= m.qualifier;
                known = true;
            }
        if (!known)
            return false;
        rest = rest.substr(plus + 1);
    }
    event = InputEvent{};
    event.type = InputEvent::Type::Key;
    event.qualifier = qualifier;
    for (const auto &k : NAMED_KEYS)
        if (rest == k.name) {
            event.code = k.code;
            event.character = k.character;
            return true;
        }
    if (rest.size() >= 2 && rest[0] == 'f' && std::isdigit((unsigned char)rest[1])) {
        int n = std::atoi(rest.c_str() + 1);
        // Comparing the number's own text with the input refuses spellings such as "f01" and
        // "f1x", which atoi alone would read as 1.
        if (n >= 1 && n <= 12 && std::to_string(n) == rest.substr(1)) {
            event.code = UWORD(RAWKEY_F1 + n - 1);
            return true;
        }
        if (rest.size() > 1)
            return false;
    }
    // Space is left out here because it has a name in the table.
    if (rest.size() == 1 && (unsigned char)rest[0] > 0x20 && (unsigned char)rest[0] < 0x7F) {
        event.code = UWORD((unsigned char)rest[0]);
        event.character = characterWithModifiers(ULONG((unsigned char)rest[0]), qualifier);
        return true;
    }
    return false;
}

// Code points of a UTF-8 text; a byte that starts no valid UTF-8 character stands for
// itself (Latin-1).
std::vector<ULONG> decodeText(const char *text)
{
    std::vector<ULONG> out;
    const auto *p = reinterpret_cast<const UBYTE *>(text);
    for (ULONG left = text ? ULONG(std::strlen(text)) : 0; left > 0;) {
        ULONG code = 0;
        ULONG length = MarshUtf8Sequence(p, left, &code);
        if (length == 0) {
            // Taking one byte also guarantees progress; with a length of 0 the loop would never
            // end.
            code = *p;
            length = 1;
        }
        out.push_back(code);
        p += length;
        left -= length;
    }
    return out;
}

Action eventAction(const InputEvent &event)
{
    Action action;
    action.type = Action::Type::Event;
    action.event = event;
    return action;
}

InputEvent pointerEvent(InputEvent::Type type, int x, int y, int button)
{
    InputEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.button = button;
    return event;
}

// Where the pointer is as far as the script knows: where its last action put it.
struct PointerTrack {
    int x = 0, y = 0;
};

// One track for the whole process, shared by scripts and the injection calls. It starts at 0, 0
// and outlives a script, so a press at the start of a second script lands where the first one left
// the pointer.
PointerTrack &lastPointer()
{
    static PointerTrack track;
    return track;
}

void scheduleEvent(UQUAD at, const InputEvent &event) { Harness::get().schedule(at, eventAction(event)); }

bool parseButton(const std::string &word, int &button)
{
    if (word == "left") {
        button = MARSH_BUTTON_LEFT;
        return true;
    }
    if (word == "right") {
        button = MARSH_BUTTON_RIGHT;
        return true;
    }
    return false;
}

// Accepts a word only if all of it is a decimal number: "12x" is refused because end stops at the
// x. A minus sign is allowed, so callers that need a positive value check for themselves.
bool parseNumber(const std::string &word, long long &value)
{
    // strtoll would take an empty word as 0, with end already at the terminating null.
    if (word.empty())
        return false;
    char *end = nullptr;
    // strtoll sets errno when the value is out of range but does not clear it on success, so an
    // old error would make a good number fail.
    errno = 0;
    value = std::strtoll(word.c_str(), &end, 10);
    return end && *end == 0 && errno == 0;
}

// An action with its due time on the MarshNowMillis clock, held back until the whole script has
// been parsed.
struct ScriptLine {
    UQUAD at;
    Action action;
};

// Translates one line into actions at the script's time; false with a reason.
bool parseLine(const std::string &line, UQUAD &time, std::vector<ScriptLine> &out, std::string &why)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    // Blank lines and comments are accepted and add nothing.
    if (command.empty() || command[0] == '#')
        return true;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // Reads time by reference, so each event gets the script's time as it stands on this line.
    auto pointer = [&](InputEvent::Type type, int x, int y, int button) {
        out.push_back({time, eventAction(pointerEvent(type, x, y, button))});
    };
    long long a = 0, b = 0;
    int button = 0;
    if (command == "wait" || command == "at") {
        if (words.size() != 1 || !parseNumber(words[0], a) || a < 0) {
            why = command + " takes a number of milliseconds";
            return false;
        }
        // "wait" moves the script's time on without pausing anything here: after "wait 100" and
        // "wait 50" the next action is due 150 ms after the start.
        time = command == "wait" ? time + UQUAD(a) : UQUAD(a);
        return true;
    }
    if (command == "move" || command == "drag") {
        if (words.size() != 2 || !parseNumber(words[0], a) || !parseNumber(words[1], b)) {
            why = command + " takes X and Y";
            return false;
        }
        // The button goes down where the pointer already is, and comes up at X, Y because the
        // motion between them moves the track. The order of the three is what makes it a drag.
        if (command == "drag")
            pointer(InputEvent::Type::ButtonDown, 0, 0, MARSH_BUTTON_LEFT);
        pointer(InputEvent::Type::Motion, int(a), int(b), 0);
        if (command == "drag")
            pointer(InputEvent::Type::ButtonUp, 0, 0, MARSH_BUTTON_LEFT);
        return true;
    }
    if (command == "press" || command == "release") {
        if (words.size() != 1 || !parseButton(words[0], button)) {
            why = command + " takes left or right";
            return false;
        }
        pointer(command == "press" ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp, 0, 0, button);
        return true;
    }
    if (command == "click") {
        bool placed = words.size() == 3;
        // A button with only one coordinate makes two words and is refused.
        if ((words.size() != 1 && !placed) || !parseButton(words[0], button) ||
            (placed && (!parseNumber(words[1], a) || !parseNumber(words[2], b)))) {
            why = "click takes left or right, and optionally X and Y";
            return false;
        }
        // The motion must come before the button events, which carry no place of their own and
        // take the one it sets.
        if (placed)
            pointer(InputEvent::Type::Motion, int(a), int(b), 0);
        pointer(InputEvent::Type::ButtonDown, 0, 0, button);
        pointer(InputEvent::Type::ButtonUp, 0, 0, button);
        return true;
    }
    if (command == "key") {
        InputEvent key;
        if (words.size() != 1 || !parseKeyName(words[0], key)) {
            why = "key takes one key name such as ctrl+q, return or a";
            return false;
        }
        out.push_back({time, eventAction(key)});
        return true;
    }
    if (command == "type" || command == "choose") {
        // The text is cut from the raw line, since the split words would lose runs of spaces:
        // "type a  b" keeps both. Only blanks can stand before the command, so the first match is
        // the command itself.
        std::size_t start = line.find(command) + command.size();
        while (start < line.size() && line[start] == ' ')
            start++;
        std::string text = line.substr(start);
        if (command == "type") {
            // One key event per character, all due at the same time. An empty text types nothing
            // and is no error.
            for (ULONG cp : decodeText(text.c_str()))
                out.push_back({time, eventAction(keyForCharacter(cp, 0))});
            return true;
        }
        if (text.empty()) {
            why = "choose takes the label of an item";
            return false;
        }
        // Only the label is stored. It is looked up when the action runs, because the item may
        // first be shown by an earlier action of the same script.
        Action choose;
        choose.type = Action::Type::Choose;
        choose.text = text;
        out.push_back({time, choose});
        return true;
    }
    if (command == "answer") {
        if (words.size() != 1 || !parseNumber(words[0], a)) {
            why = "answer takes the number of a requester's button";
            return false;
        }
        Action answer;
        answer.type = Action::Type::Answer;
        answer.answer = long(a);
        out.push_back({time, answer});
        return true;
    }
    if (command == "snapshot") {
        if (words.size() != 1) {
            why = "snapshot takes one file name";
            return false;
        }
        Action snapshot;
        snapshot.type = Action::Type::Snapshot;
        snapshot.text = words[0];
        out.push_back({time, snapshot});
        return true;
    }
    if (command == "quit") {
        if (!words.empty()) {
            why = "quit takes nothing";
            return false;
        }
        Action quit;
        quit.type = Action::Type::Quit;
        out.push_back({time, quit});
        return true;
    }
    why = "unknown command \"" + command + "\"";
    return false;
}

// Pointer events of a script without a place ("press left") happen where the pointer
// is when they run, so their place is filled in only then.
void fillPlace(InputEvent &event)
{
    PointerTrack &track = lastPointer();
    if (event.type == InputEvent::Type::Motion) {
        track.x = event.x;
        track.y = event.y;
    } else if (event.type == InputEvent::Type::ButtonDown || event.type == InputEvent::Type::ButtonUp) {
        // Replaces whatever the event held, so the 0, 0 given by "press" or MarshInjectButton is a
        // blank and not a corner of the screen.
        event.x = track.x;
        event.y = track.y;
    }
}

// Clicks the middle of the item with this label, using the place its record gives. If none is
// found it prints a message and the script goes on.
void chooseItem(const std::string &label)
{
    std::vector<MarshRecordEntry> records = MarshRecords();
    // Searched from the newest record back, so when a label was shown more than once the latest
    // place counts.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const std::string *text = it->find("label");
        if (it->kind != "item" || !text || *text != label)
            continue;
        auto number = [&](const char *key) {
            const std::string *v = it->find(key);
            return v ? std::atoi(v->c_str()) : 0;
        };
        // An item at x 10 with a width of 80 is clicked at x 50. A missing field counts as 0.
        int x = number("x") + number("w") / 2, y = number("y") + number("h") / 2;
        for (auto type : {InputEvent::Type::Motion, InputEvent::Type::ButtonDown, InputEvent::Type::ButtonUp}) {
            InputEvent event = pointerEvent(type, x, y, MARSH_BUTTON_LEFT);
            // The motion passes through here first and moves the track, so the button events keep
            // x, y and a later "press left" happens at the item.
            fillPlace(event);
            Hub::get().postEvent(event);
        }
        return;
    }
    std::fprintf(stderr, "marsh: script: choose: no item labelled \"%s\" has been shown\n", label.c_str());
}

}  // namespace

// Runs the batch in the order takeDueActions gives it. Places are filled in one action at a time,
// so a motion counts for a press later in the same batch.
void Harness::runDueActions()
{
    Hub &hub = Hub::get();
    for (Action &action : takeDueActions()) {
        switch (action.type) {
        case Action::Type::Event:
            fillPlace(action.event);
            hub.postEvent(action.event);
            break;
        case Action::Type::Answer: answerRequester(action.answer); break;
        case Action::Type::Choose: chooseItem(action.text); break;
        case Action::Type::Snapshot: MarshSaveScreenPNG(action.text.c_str()); break;
        case Action::Type::Quit:
            dropInput();
            if (hub.mainTask())
                Signal(hub.mainTask(), SIGBREAKF_CTRL_C);
            // Leaves the rest of the batch unrun: nothing after a quit takes effect.
            return;
        case Action::Type::ScriptEnd: scriptFinished(); break;
        }
    }
}

}  // namespace marsh::display

using namespace marsh::display;

void MarshInjectMove(LONG x, LONG y, UQUAD at) { scheduleEvent(at, pointerEvent(InputEvent::Type::Motion, x, y, 0)); }

void MarshInjectButton(ULONG button, BOOL down, UQUAD at)
{
    const auto type = down ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp;
    scheduleEvent(at, pointerEvent(type, 0, 0, int(button)));
}

// Three actions with the same due time, scheduled motion first so that the button events pick up
// x, y.
void MarshInjectClick(ULONG button, LONG x, LONG y, UQUAD at)
{
    MarshInjectMove(x, y, at);
    MarshInjectButton(button, TRUE, at);
    MarshInjectButton(button, FALSE, at);
}

// Code, qualifier and character are passed on as given, with no check that they fit together;
// MarshInjectKeyName derives them from a name instead.
void MarshInjectKey(UWORD code, UWORD qualifier, ULONG character, UQUAD at)
{
    InputEvent event;
    event.type = InputEvent::Type::Key;
    event.code = code;
    event.qualifier = qualifier;
    event.character = character;
    scheduleEvent(at, event);
}

// Takes the same names as the script's "key" command. A null or unknown name returns FALSE and
// schedules nothing.
BOOL MarshInjectKeyName(CONST_STRPTR name, UQUAD at)
{
    InputEvent event;
    if (!name || !parseKeyName(name, event))
        return FALSE;
    scheduleEvent(at, event);
    return TRUE;
}

void MarshInjectText(CONST_STRPTR text, UQUAD at)
{
    for (ULONG cp : decodeText(text))
        scheduleEvent(at, keyForCharacter(cp, 0));
}

// Parses every line before scheduling any, so a script with a mistake on its last line has no
// effect at all. TRUE means the actions are scheduled, not that they have run.
BOOL MarshRunScript(CONST_STRPTR text, CONST_STRPTR name, BOOL quitAtEnd)
{
    if (!text)
        return FALSE;
    const char *source = name ? name : "script";
    UQUAD start = MarshNowMillis();
    UQUAD time = start;
    std::vector<ScriptLine> lines;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        // Scripts with CRLF line ends would otherwise keep the '\r': "type" would press Return
        // after its text, and "choose" would look for a label that ends in it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string why;
        if (!parseLine(line, time, lines, why)) {
            std::fprintf(stderr, "marsh: %s:%d: %s: %s\n", source, number, why.c_str(), line.c_str());
            return FALSE;
        }
    }
    Harness &harness = Harness::get();
    for (ScriptLine &l : lines)
        harness.schedule(l.at, std::move(l.action));
    if (quitAtEnd) {
        Action end;
        end.type = Action::Type::ScriptEnd;
        // Due at the script's final time, so a "wait" on the last line delays the end.
        harness.schedule(time, end);
    }
    return TRUE;
}

BOOL MarshRunScriptFile(CONST_STRPTR path, BOOL quitAtEnd)
{
    if (!path)
        return FALSE;
    // A script is a plain file of some lines; a device or a FIFO named instead would
    // never end or never open, and the start would wait for it.
    std::string content;
    int why = 0;
    if (!marsh::files::readWholeFile(path, SCRIPT_FILE_LIMIT, content, &why)) {
        std::fprintf(stderr, "marsh: cannot read the script %s: %s\n", path,
                     marsh::files::describe(why, SCRIPT_FILE_LIMIT).c_str());
        return FALSE;
    }
    // The path serves as the name in messages about a bad line.
    return MarshRunScript(content.c_str(), path, quitAtEnd);
}

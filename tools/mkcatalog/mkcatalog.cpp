// mkcatalog: builds a binary catalog (the IFF layout that locale.h describes) from a
// plain translation file. Usage:
//
//     mkcatalog SOURCE OUTPUT
//
// The translation file is UTF-8 text, one entry per line:
//
//     ## language deutsch        the catalog's language (required)
//     ## version 1.0             version.revision of the catalog (default 1.0)
//     # any other line starting with '#' is a comment; empty lines are skipped
//     100 Pondquill-Fehler       an entry: the decimal id, one blank, the text
//     204 Q\0Beenden             escapes: \n line feed, \t tab, \\ backslash,
//                                \0 a NUL byte, \33 escape (octal, up to 3 digits)
//
// Everything after the blank that follows the id is the text, kept byte for byte
// (a line's final carriage return is dropped). A long text goes on over several lines:
// a line that ends in a backslash that is no escape continues on the next line, the
// backslash and the line break dropped (write "\n\" to end a line of the text there).
// An id may appear once. On a bad line
// the tool names the file and line, says what is wrong in one line on standard error,
// writes nothing and exits with status 1. The output's version string carries the
// catalog's file name and the date of SOURCE_DATE_EPOCH when set (for reproducible
// builds), else of today.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Translation {
    std::string language;
    unsigned version = 1;
    unsigned revision = 0;
    std::map<uint32_t, std::string> texts;
};

struct Failure {
    std::string reason;
};

bool validUtf8(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0)
            extra = 3;
        else
            return false;
        if (i + extra >= text.size() && extra > 0)
            return false;
        for (size_t k = 1; k <= extra; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            throw Failure{"a backslash ends the line"};
        const char c = text[i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == '\\')
            out += '\\';
        else if (c >= '0' && c <= '7') {
            unsigned value = 0;
            for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; digits++, i++)
                value = value * 8 + static_cast<unsigned>(text[i] - '0');
            i--;
            if (value > 0xff)
                throw Failure{"octal escape above \\377"};
            out += static_cast<char>(value);
        } else
            throw Failure{std::string("unknown escape \\") + c};
    }
    return out;
}

void parseSetting(const std::string &line, Translation &translation)
{
    std::istringstream words(line.substr(2));
    std::string key, value, more;
    words >> key >> value;
    if (value.empty() || (words >> more))
        throw Failure{"a setting line is \"## key value\""};
    if (key == "language") {
        translation.language = value;
    } else if (key == "version") {
        unsigned version = 0, revision = 0;
        char dot = 0, after = 0;
        std::istringstream number(value);
        if (!(number >> version) || version > 0xffff)
            throw Failure{"bad version \"" + value + "\""};
        if ((number >> dot) && (dot != '.' || !(number >> revision) || revision > 0xffff || (number >> after)))
            throw Failure{"bad version \"" + value + "\""};
        translation.version = version;
        translation.revision = revision;
    } else {
        throw Failure{"unknown setting \"" + key + "\""};
    }
}

void parseEntry(const std::string &line, Translation &translation)
{
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        i++;
    if (i == 0 || i > 10)
        throw Failure{"an entry starts with its decimal id"};
    if (i < line.size() && line[i] != ' ' && line[i] != '\t')
        throw Failure{"the id must be followed by a blank"};
    const unsigned long long id = std::stoull(line.substr(0, i));
    if (id > 0x7fffffffULL)
        throw Failure{"id too large"};
    const std::string text = i < line.size() ? line.substr(i + 1) : "";
    if (!translation.texts.emplace(static_cast<uint32_t>(id), unescape(text)).second)
        throw Failure{"id " + std::to_string(id) + " appears twice"};
}

// An odd number of backslashes at the end: the last one is no escape but says "go on".
bool continues(const std::string &line)
{
    const size_t text = line.find_last_not_of('\\');
    const size_t backslashes = line.size() - (text == std::string::npos ? 0 : text + 1);
    return backslashes % 2 == 1;
}

Translation parseSource(std::istream &in, const std::string &sourceName)
{
    Translation translation;
    std::string line, entry;  // an entry may go on over several lines
    bool continuing = false;
    unsigned number = 0;
    try {
        while (std::getline(in, line)) {
            number++;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!validUtf8(line))
                throw Failure{"not UTF-8"};
            if (continuing) {
                entry += line;
            } else if (line.rfind("##", 0) == 0) {
                parseSetting(line, translation);
                continue;
            } else if (line.empty() || line[0] == '#') {
                continue;
            } else {
                entry = line;
            }
            continuing = continues(entry);
            if (continuing)
                entry.pop_back();
            else
                parseEntry(entry, translation);
        }
        if (continuing)
            throw Failure{"a backslash ends the line"};
    } catch (const Failure &failure) {
        throw Failure{sourceName + ":" + std::to_string(number) + ": " + failure.reason};
    }
    if (translation.language.empty())
        throw Failure{sourceName + ": no \"## language\" line"};
    return translation;
}

void putBigEndian32(std::string &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void putChunk(std::string &out, const char *id, const std::string &body)
{
    out.append(id, 4);
    putBigEndian32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() & 1)
        out += '\0';
}

std::string buildDate()
{
    time_t when = time(nullptr);
    if (const char *epoch = getenv("SOURCE_DATE_EPOCH"))
        when = static_cast<time_t>(strtoll(epoch, nullptr, 10));
    struct tm date;
    gmtime_r(&when, &date);
    char text[16];
    strftime(text, sizeof text, "%d.%m.%Y", &date);
    return text;
}

std::string buildCatalog(const Translation &translation, const std::string &catalogName)
{
    const std::string versionString = "$VER: " + catalogName + " " + std::to_string(translation.version) + "." +
                                      std::to_string(translation.revision) + " (" + buildDate() + ")";
    std::string strings;
    for (const auto &[id, text] : translation.texts) {
        putBigEndian32(strings, id);
        putBigEndian32(strings, static_cast<uint32_t>(text.size()));
        strings += text;
        strings.append((4 - text.size() % 4) % 4, '\0');
    }
    std::string body = "CTLG";
    putChunk(body, "FVER", versionString + '\0');
    putChunk(body, "LANG", translation.language + '\0');
    putChunk(body, "STRS", strings);
    std::string file = "FORM";
    putBigEndian32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Written beside the output and renamed over it, so that a failed run never leaves a
// half-written catalog where the program would find it.
void writeAtomically(const std::string &path, const std::string &bytes)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            throw Failure{temporary + ": cannot write: " + strerror(errno)};
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = strerror(errno);
        remove(temporary.c_str());
        throw Failure{path + ": cannot write: " + reason};
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkcatalog SOURCE OUTPUT\n");
        return 1;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw Failure{std::string(argv[1]) + ": cannot read: " + strerror(errno)};
        const Translation translation = parseSource(in, argv[1]);
        writeAtomically(argv[2], buildCatalog(translation, baseName(argv[2])));
    } catch (const Failure &failure) {
        fprintf(stderr, "mkcatalog: %s\n", failure.reason.c_str());
        return 1;
    }
    return 0;
}

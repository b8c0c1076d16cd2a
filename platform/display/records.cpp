// The records of what a user would have seen: every one is written to MARSH_RECORD as
// it comes, and the latest are kept in memory for tests and the script's "choose".
// They are a service of their own, not a display's: intuition (and the toolkit above
// it) writes them on either display, and the tests of both read them.
//
// Their text form is "TIME KIND key=value ...". A value that is a plain number is
// written as it is; every other value is quoted with escapes, so that any text
// (spaces, quotes, line ends, bytes that are not UTF-8) survives a round trip through
// a record file. MarshParseRecord is the exact inverse of MarshFormatRecord. Start
// reading at Recorder::record.
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

bool plainNumber(const std::string &value)
{
    if (value.empty() || value.size() > 20)
        return false;
    std::size_t i = value[0] == '-' ? 1 : 0;
    if (i == value.size())
        return false;
    for (; i < value.size(); i++)
        if (!std::isdigit((unsigned char)value[i]))
            return false;
    return true;
}

bool plainKey(const std::string &key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!std::isalnum((unsigned char)c) && c != '-' && c != '_')
            return false;
    return true;
}

void appendQuoted(std::string &out, const std::string &value)
{
    out += '"';
    for (unsigned char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted value starting at line[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const std::string &line, std::size_t &pos, std::string &value)
{
    pos++;
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        switch (e) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'x': {
            if (pos + 2 > line.size())
                return false;
            int hi = hexDigit(line[pos]), lo = hexDigit(line[pos + 1]);
            if (hi < 0 || lo < 0)
                return false;
            value += char(hi * 16 + lo);
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    return false;
}

// The records in memory and the record file. Memory keeps the latest RECENT_RECORDS
// (enough for a script's "choose" to find the items a menu or requester has just
// shown), or every one since keepAll(true): a program that runs for days must not keep
// what nobody asked for. The file gets every record.
class Recorder {
public:
    static constexpr std::size_t RECENT_RECORDS = 256;

    // Never destroyed: other libraries' exit code still records (a window closed), and
    // every line is flushed as it is written.
    static Recorder &get()
    {
        static Recorder *recorder = new Recorder;
        return *recorder;
    }

    void record(const char *kind, std::vector<std::pair<std::string, std::string>> fields)
    {
        std::lock_guard lock(mutex_);
        openFile();
        MarshRecordEntry entry;
        entry.time = MarshNowMillis();
        entry.kind = kind;
        entry.fields = std::move(fields);
        if (file_) {
            std::string line = MarshFormatRecord(entry);
            std::fprintf(file_, "%s\n", line.c_str());
            std::fflush(file_);
        }
        records_.push_back(std::move(entry));
        if (!keepAll_ && records_.size() > RECENT_RECORDS)
            records_.pop_front();
    }

    std::vector<MarshRecordEntry> records()
    {
        std::lock_guard lock(mutex_);
        return std::vector<MarshRecordEntry>(records_.begin(), records_.end());
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

    void keepAll(bool all)
    {
        std::lock_guard lock(mutex_);
        keepAll_ = all;
        while (!all && records_.size() > RECENT_RECORDS)
            records_.pop_front();
    }

private:
    Recorder() = default;

    // MARSH_RECORD is read once, at the first record (lock held).
    void openFile()
    {
        if (fileChecked_)
            return;
        fileChecked_ = true;
        const char *path = std::getenv("MARSH_RECORD");
        if (!path || !*path)
            return;
        file_ = std::fopen(path, "w");
        if (!file_)
            std::fprintf(stderr, "marsh: cannot write the record file %s: %s\n", path, std::strerror(errno));
    }

    std::mutex mutex_;
    std::deque<MarshRecordEntry> records_;
    bool keepAll_ = false;
    bool fileChecked_ = false;
    std::FILE *file_ = nullptr;
};

}  // namespace

void MarshRecordA(CONST_STRPTR kind, const CONST_STRPTR *keysAndValues, ULONG pairCount)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t i = 0; keysAndValues && i < pairCount; i++) {
        const char *key = keysAndValues[2 * i];
        const char *value = keysAndValues[2 * i + 1];
        fields.emplace_back(key ? key : "", value ? value : "");
    }
    Recorder::get().record(kind ? kind : "", std::move(fields));
}

std::vector<MarshRecordEntry> MarshRecords(void) { return Recorder::get().records(); }
void MarshKeepRecords(BOOL all) { Recorder::get().keepAll(all != FALSE); }
void MarshClearRecords(void) { Recorder::get().clear(); }

std::string MarshFormatRecord(const MarshRecordEntry &entry)
{
    std::string out = std::to_string(entry.time) + " " + entry.kind;
    for (const auto &[key, value] : entry.fields) {
        out += ' ';
        // Keys come from the platform's own code; a key that is not plain is still kept
        // parseable by replacing what would break the line.
        if (plainKey(key)) {
            out += key;
        } else {
            for (char c : key)
                out += std::isalnum((unsigned char)c) || c == '-' || c == '_' ? c : '_';
            if (key.empty())
                out += '_';
        }
        out += '=';
        if (plainNumber(value))
            out += value;
        else
            appendQuoted(out, value);
    }
    return out;
}

BOOL MarshParseRecord(const std::string &line, MarshRecordEntry *entry)
{
    if (!entry)
        return FALSE;
    MarshRecordEntry parsed;
    std::size_t pos = 0;
    if (pos >= line.size() || !std::isdigit((unsigned char)line[pos]))
        return FALSE;
    UQUAD time = 0;
    while (pos < line.size() && std::isdigit((unsigned char)line[pos]))
        time = time * 10 + UQUAD(line[pos++] - '0');
    parsed.time = time;
    if (pos >= line.size() || line[pos] != ' ')
        return FALSE;
    pos++;
    while (pos < line.size() && line[pos] != ' ')
        parsed.kind += line[pos++];
    if (parsed.kind.empty())
        return FALSE;
    while (pos < line.size()) {
        if (line[pos] != ' ')
            return FALSE;
        pos++;
        std::string key;
        while (pos < line.size() && line[pos] != '=' && line[pos] != ' ')
            key += line[pos++];
        if (key.empty() || pos >= line.size() || line[pos] != '=')
            return FALSE;
        pos++;
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            if (!readQuoted(line, pos, value))
                return FALSE;
        } else {
            while (pos < line.size() && line[pos] != ' ')
                value += line[pos++];
            if (!plainNumber(value))
                return FALSE;
        }
        parsed.fields.emplace_back(std::move(key), std::move(value));
    }
    *entry = std::move(parsed);
    return TRUE;
}

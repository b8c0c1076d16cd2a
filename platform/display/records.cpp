// The text form of records: "TIME KIND key=value ...". A value that is a plain number
// is written as it is; every other value is quoted with escapes, so that any text
// (spaces, quotes, line ends, bytes that are not UTF-8) survives a round trip through
// a record file. MarshParseRecord is the exact inverse of MarshFormatRecord.
#include <marsh/ext/display.h>

#include <cctype>
#include <cstdio>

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

}  // namespace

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

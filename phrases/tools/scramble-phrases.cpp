// Build-time scrambler of the built-in phrases: reads the plain phrase list (one
// phrase per line) and writes the C++ source of builtinPhrases, every entry scrambled
// with PHRASE_KEY, so that no phrase stands in the program in plain form. Start with
// main. It must never write a table that the program could not unscramble: a list
// with the wrong number of phrases, an empty or over-long phrase, or a phrase with a
// control character fails the build instead.
#include "../phrasekey.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t PHRASE_COUNT = 106;
constexpr std::size_t LONGEST_PHRASE = 255;

// n, then the first character under the key, then a running XOR of the text, then
// one spare byte that the unscrambler reads but never keeps.
std::vector<unsigned char> scramble(const std::string &text)
{
    std::vector<unsigned char> entry;
    entry.push_back((unsigned char)text.size());
    unsigned char running = (unsigned char)(text[0] ^ PHRASE_KEY);
    entry.push_back(running);
    for (std::size_t j = 1; j < text.size(); j++) {
        running = (unsigned char)(running ^ (unsigned char)text[j]);
        entry.push_back(running);
    }
    entry.push_back((unsigned char)(running ^ PHRASE_KEY));
    return entry;
}

bool validPhrase(const std::string &text, std::size_t line)
{
    if (text.empty() || text.size() > LONGEST_PHRASE) {
        std::cerr << "scramble-phrases: line " << line << ": a phrase has 1 to " << LONGEST_PHRASE
                  << " characters, this one " << text.size() << "\n";
        return false;
    }
    for (unsigned char c : text) {
        if (c < 32 || c == 127) {
            std::cerr << "scramble-phrases: line " << line << ": control character in the phrase\n";
            return false;
        }
    }
    return true;
}

bool readPhrases(const char *path, std::vector<std::string> &phrases)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "scramble-phrases: cannot read " << path << "\n";
        return false;
    }
    std::string text;
    std::size_t line = 0;
    while (std::getline(in, text)) {
        line++;
        if (!validPhrase(text, line))
            return false;
        phrases.push_back(text);
    }
    if (phrases.size() != PHRASE_COUNT) {
        std::cerr << "scramble-phrases: " << path << " holds " << phrases.size() << " phrases, the table "
                  << PHRASE_COUNT << "\n";
        return false;
    }
    return true;
}

void writeEntry(std::ostream &out, std::size_t index, const std::vector<unsigned char> &entry)
{
    out << "UBYTE entry" << index << "[] = {";
    for (std::size_t i = 0; i < entry.size(); i++) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", entry[i]);
        out << (i % 12 == 0 ? "\n    " : " ") << hex << ",";
    }
    out << "\n};\n";
}

bool writeTable(const char *path, const std::vector<std::string> &phrases)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "scramble-phrases: cannot write " << path << "\n";
        return false;
    }
    out << "// Made by scramble-phrases from phrases.txt at build time; change phrases.txt instead.\n"
        << "#include \"phrases/phrases.h\"\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < phrases.size(); i++)
        writeEntry(out, i, scramble(phrases[i]));
    out << "\n}  // namespace\n\nSTRPTR builtinPhrases[BUILTIN_PHRASE_COUNT] = {\n";
    for (std::size_t i = 0; i < phrases.size(); i++)
        out << "    (STRPTR)entry" << i << ",\n";
    out << "};\n";
    return bool(out.flush());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: scramble-phrases PHRASES.txt OUTPUT.cpp\n";
        return 2;
    }
    std::vector<std::string> phrases;
    if (!readPhrases(argv[1], phrases) || !writeTable(argv[2], phrases))
        return 1;
    return 0;
}

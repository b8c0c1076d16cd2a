// The program's own ids, read from the headers that declare them (the application's,
// the view's and the two crossings between floors): attribute ids and method ids are
// separate name spaces, so a number may stand once among the attributes and once among
// the methods of the program, never twice in one; each is one of the program's numbers
// (from 0x80000000), outside the toolkit's block (MUI_ID_BASE up), and a comment that
// points at an id declared in another header gives the number it has there. The
// headers are read as text, so an id added to any of them is checked without a word
// here.
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> HEADERS = {"app/mascotapp.h", "app/fromview.h", "view/mascotview.h",
                                          "view/fromdecoder.h"};

std::string readSource(const std::string &relative)
{
    std::ifstream in(std::string(PQ_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Id {
    std::string name;
    unsigned long value;
    std::string header;
};

// Declarations ("MUIM_X = 0x...,") and pointers to them ("// MUIM_X = 0x... is in y.h").
void readIds(std::vector<Id> &declared, std::vector<Id> &pointed)
{
    const std::regex declaration(R"(^\s*(MUI[AM]_\w+)\s*=\s*(0x[0-9a-fA-F]+)\s*,)");
    const std::regex pointer(R"(^\s*//\s*(MUI[AM]_\w+)\s*=\s*(0x[0-9a-fA-F]+)\s+is in)");
    for (const std::string &header : HEADERS) {
        std::istringstream lines(readSource(header));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, m, declaration))
                declared.push_back({m[1], std::stoul(m[2], nullptr, 16), header});
            else if (std::regex_search(line, m, pointer))
                pointed.push_back({m[1], std::stoul(m[2], nullptr, 16), header});
        }
    }
}

TEST(ProgramIds, AreUniqueInTheirNameSpaceAndOutsideTheToolkits)
{
    std::vector<Id> declared, pointed;
    readIds(declared, pointed);
    ASSERT_GT(declared.size(), 20U) << "the headers were not found under " PQ_SOURCE_DIR;

    std::map<std::string, std::map<unsigned long, std::string>> taken;  // "MUIA_"/"MUIM_" -> value -> name
    std::map<std::string, unsigned long> byName;
    for (const Id &id : declared) {
        SCOPED_TRACE(id.name + " in " + id.header);
        EXPECT_GE(id.value, 0x80000000UL);
        EXPECT_LT(id.value, ULONG(MUI_ID_BASE));
        const std::string space = id.name.substr(0, 5);
        const auto [at, fresh] = taken[space].emplace(id.value, id.name);
        EXPECT_TRUE(fresh) << "the number is " << at->second << "'s too";
        EXPECT_TRUE(byName.emplace(id.name, id.value).second) << "declared twice";
    }
    for (const Id &id : pointed) {
        SCOPED_TRACE("the comment in " + id.header + " on " + id.name);
        ASSERT_TRUE(byName.count(id.name)) << "names an id that no header declares";
        EXPECT_EQ(byName[id.name], id.value);
    }
}

}  // namespace

// Reading what the display recorded, for tests of the toolkit on any display: the
// records of one kind, and a record's number by its key.
#pragma once

#include <marsh/ext/display.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pqtest {

inline std::vector<MarshRecordEntry> recordsOf(const std::string &kind)
{
    std::vector<MarshRecordEntry> found;
    for (const MarshRecordEntry &entry : MarshRecords())
        if (entry.kind == kind)
            found.push_back(entry);
    return found;
}

// -99999 where the record has no such key, which no coordinate or size in a test is.
inline long recordNumber(const MarshRecordEntry &entry, const char *key)
{
    const std::string *value = entry.find(key);
    return value ? std::atol(value->c_str()) : -99999;
}

}  // namespace pqtest

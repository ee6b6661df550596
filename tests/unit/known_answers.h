// The one reader of the known-answer files in tests/vectors/ (published reference values of the
// generators and hashes; each file's header says where its numbers come from). The files live in
// the repository, so the tests need nothing beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qprtest {

// One data line split at white space; field 0 names the kind of record.
using KnownAnswer = std::vector<std::string>;

// The data lines of tests/vectors/<file>; comment lines ('#') and blank lines are skipped. A file
// that cannot be read fails the test that asked for it, so a missing file never passes as "no
// cases".
inline std::vector<KnownAnswer> knownAnswers(const std::string& file) {
    std::vector<KnownAnswer> rows;
    std::ifstream in(std::string(QPR_VECTORS_DIR) + "/" + file);
    if (!in.good()) {
        ADD_FAILURE() << "cannot read the known-answer file " << QPR_VECTORS_DIR << "/" << file;
        return rows;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        KnownAnswer row;
        std::string field;
        while (fields >> field) row.push_back(field);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Number fields: hexadecimal (with or without 0x), decimal, or either as the text says.
inline uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }
inline uint64_t dec(const std::string& text) { return std::stoull(text, nullptr, 10); }
inline uint64_t number(const std::string& text) { return std::stoull(text, nullptr, 0); }

}  // namespace qprtest

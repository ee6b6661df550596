// Word splitting for `batch` lines, as a POSIX shell splits a command line without expansions.
#include "tools/qpr/driver.h"

namespace qpr::driver {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Inside double quotes a backslash only escapes these; before anything else it stays.
bool escapableInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

}  // namespace

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has started, even if it is empty ('' or "")
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        char c = line[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '#' && !inWord) {
            break;  // a comment runs to the end of the line
        } else if (c == '\\') {
            if (i + 1 >= n) throw UsageError("line ends with a backslash");
            word += line[i + 1];
            inWord = true;
            i += 2;
        } else if (c == '\'') {
            size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) throw UsageError("unterminated single quote");
            word.append(line, i + 1, close - i - 1);
            inWord = true;
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= n) throw UsageError("unterminated double quote");
                char d = line[i];
                if (d == '"') break;
                if (d == '\\' && i + 1 < n && escapableInDoubleQuotes(line[i + 1])) {
                    word += line[i + 1];
                    i += 2;
                } else {
                    word += d;
                    ++i;
                }
            }
            inWord = true;
            ++i;
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace qpr::driver

// The character-set test of the Unicode-service paths.
#include "strfn/service/service_char_set.h"

#include "strfn/service/unicode_service.h"

namespace qpr {
namespace mb {
namespace {

using host::UniString;

// A class letter and the service's question for it.
struct ClassLetter {
    int flag;
    host::UniClass cls;
    const ConstantList* alsoListed;  // characters that count besides the class (P), or null
};
const ClassLetter CLASS_LETTERS[] = {
    {MOD_A, host::UNI_CLASS_ALPHABETIC, nullptr}, {MOD_C, host::UNI_CLASS_CONTROL, nullptr},
    {MOD_D, host::UNI_CLASS_DIGIT, nullptr},      {MOD_G, host::UNI_CLASS_GRAPHIC, nullptr},
    {MOD_P, host::UNI_CLASS_PUNCTUATION, &LIST_PUNCT_EXTRA},
    {MOD_S, host::UNI_CLASS_SPACE, nullptr},      {MOD_W, host::UNI_CLASS_PRINTABLE, nullptr},
    {MOD_X, host::UNI_CLASS_XDIGIT, nullptr},
};

// A letter that names a constant list of characters.
struct ListLetter {
    int flag;
    const ConstantList* list;
};
const ListLetter NAMED_LISTS[] = {{MOD_F, &LIST_LETTERS}, {MOD_N, &LIST_NAME_CHARS}, {MOD_H, &LIST_TAB}};

// Looks the code up in a view of the constant list in the table's units; a search result of 0 or
// more means the service found it there.
bool inConstant(const void* table, const ConstantList& c, uint32_t code) {
    const UniString s = constantString(table, c);
    return host::uniSearch(table, &s, code) >= 0;
}

}  // namespace

uint32_t ListCodes::build(const void* table, const UniString* list) {
    // Room for every unit of the list is reserved before anything is inserted, so a failed
    // reservation returns with nothing inserted.
    if (!storage_.reserve(slotsForKeys(list->units))) return STATUS_NO_MEMORY;
    host::UniIter it;
    host::uniIterBegin(table, list, &it, false);
    while (host::uniIterNext(table, &it)) storage_.set().insert(it.code);
    return STATUS_OK;
}

bool ServiceCharTest::contains(uint32_t code) const {
    const bool lower = flags->has(MOD_L), upper = flags->has(MOD_U), ignoreCase = flags->has(MOD_I);
    if (list != nullptr) {
        if (list->contains(code)) return true;
        if (ignoreCase) {
            // With I, a code the service classifies as upper case is tried in lower case and any
            // other code in upper case; for example, a list holding "A" also matches "a".
            const int32_t which = host::uniCaseTest(table, code, host::UNI_CASE_CLASSIFY);
            const uint32_t other =
                which == host::UNI_CASE_UPPER ? host::uniToLower(table, code) : host::uniToUpper(table, code);
            // Codes with no other case map to themselves, and that code was already looked up
            // above, so it is skipped.
            if (other != code && list->contains(other)) return true;
        }
    }
    // The service answers case questions with a nonzero value for yes.
    if (upper && host::uniCaseTest(table, code, host::UNI_CASE_UPPER) != 0) return true;
    if (lower && host::uniCaseTest(table, code, host::UNI_CASE_LOWER) != 0) return true;
    if (useDefaultList && inConstant(table, LIST_DEFAULT_DELIMITERS, code)) return true;
    // Only letters set in the flags are asked, in table order, and the first yes ends the test.
    for (const ClassLetter& c : CLASS_LETTERS) {
        if (!flags->has(c.flag)) continue;
        if (host::uniClassTest(table, code, c.cls)) return true;
        // For P, a character outside the punctuation class still counts when it is in the extra
        // list.
        if (c.alsoListed != nullptr && inConstant(table, *c.alsoListed, code)) return true;
    }
    for (const ListLetter& l : NAMED_LISTS) {
        if (flags->has(l.flag) && inConstant(table, *l.list, code)) return true;
    }
    return false;
}

}  // namespace mb
}  // namespace qpr

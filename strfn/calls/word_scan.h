// Finding the n-th word of a text, shared by SCAN's byte path, its Unicode-service path and the
// multi-byte word scan: the walk over characters that counts words, the word number, the routine
// form's output arguments, and the unquoting of a word that quotes enclose.
//
// A walk hands the finder one character at a time, in the order it reads them (first to last
// when counting from the left, last to first from the right), each marked as a delimiter, a quote
// or anything else. Its places are byte or unit offsets paired with the number of characters
// before them, so one walk gives both a word's bytes and its character position.
#pragma once

#include <cstdint>
#include <cstring>

#include "abi/callframe.h"

namespace qpr {
namespace words {

// What a character is to the finder. The values let a 256-entry delimiter table (entries 0 or 1)
// serve as a mark table as it stands.
enum Mark : uint8_t { OTHER = 0, DELIMITER = 1, QUOTE = 2 };

// A place between characters: offset (bytes or service units) and characters before it.
struct Edge {
    int64_t at = 0;
    int64_t index = 0;
};

// One character as a walk delivers it: `near` is the edge the walk reaches first (its start when
// reading forwards, its end when reading backwards), `far` the other one. A QUOTE carries its
// character in `quote`.
struct Piece {
    Edge near;
    Edge far;
    Mark mark = OTHER;
    uint32_t quote = 0;
};

// One step of a walk where every byte is a piece: the next byte's index in *at, its edges in p
// (a byte's place is its own index); false at the end.
template <bool Forward>
bool stepOneByte(int64_t* pos, int64_t end, Piece* p, int64_t* at) {
    if (Forward) {
        if (*pos >= end) return false;
        *at = (*pos)++;
        p->near = Edge{*at, *at};
        p->far = Edge{*at + 1, *at + 1};
    } else {
        if (*pos <= 0) return false;
        *at = --*pos;
        p->near = Edge{*at + 1, *at + 1};
        p->far = Edge{*at, *at};
    }
    return true;
}

// A word found: its first and last edges in the walk's order (see span()).
struct Word {
    Edge near;
    Edge far;

    int64_t start() const { return near.at < far.at ? near.at : far.at; }
    int64_t end() const { return near.at < far.at ? far.at : near.at; }
    int64_t firstIndex() const { return near.index < far.index ? near.index : far.index; }
    int64_t characters() const { return near.index < far.index ? far.index - near.index : near.index - far.index; }
};

// The finder's rules. Without emptyWords a word is a maximal run of characters that are not
// delimiters, and delimiters before, between and after words make no words. With emptyWords
// (modifier M) every delimiter ends a word: the first word starts at the walk's origin, exactly
// one delimiter lies between two words, so adjacent delimiters enclose an empty word and a
// delimiter at either end gives an empty first or last word; an empty text holds one empty word.
// A QUOTE opens a quoted stretch that the next QUOTE with the same character closes; delimiters
// inside it belong to the word. (A doubled quote closes the stretch and opens it again, which
// is the same thing for where words end.)
//
// next(Piece*) delivers the characters in walking order and returns false at the end; origin is
// the edge the walk starts from. k ≥ 1. True with the word when the walk holds k words; false,
// with the number of words the walk holds in *counted when that is given, when it holds fewer.
template <typename Next>
bool nthWord(Next&& next, Edge origin, int64_t k, bool emptyWords, Word* out, int64_t* counted = nullptr);

// ---- word numbers -----------------------------------------------------------------------------

// A word number: how many words to count (k ≥ 1) and from which end.
struct WordNumber {
    int64_t k = 0;
    bool fromRight = false;
};

// How a number becomes a word number. Every rule first wants a usable number (not NaN, not the
// missing value, not an infinity).
enum class NumberRule : uint8_t {
    WholeInt32,  // whole, not 0, within a signed 32-bit integer (SCAN's byte path)
    Whole,       // whole and not 0; one beyond every text finds no word (the service path)
    Truncated,   // truncated toward zero, then not 0 (the multi-byte word scan)
};

// Argument i as a word number by the rule. |−2^31| and beyond are counted in 64 bits, never
// overflowing; a count that large simply finds no word.
bool readWordNumber(const ArgBlock* args, int i, NumberRule rule, WordNumber* out);

// ---- the routine form's outputs ---------------------------------------------------------------

// The routine form writes the word's position and length into output arguments 3 and 4. An
// output is usable when its entry exists, is not flagged as a character value and has a value
// (a double the host provides).
constexpr int ROUTINE_POSITION_ARG = 2;  // 0-based
constexpr int ROUTINE_LENGTH_ARG = 3;
bool routineOutputsUsable(const ArgBlock* args);
void writeRoutineOutputs(ArgBlock* args, double position, double length);
// The routine form's error path: the missing value into each usable output, and for each output
// that is not usable the host's message 32 of set 744 with the function's name and the argument
// number (3 for the position, 4 for the length). STATUS_INVALID_ARGUMENT.
uint32_t failRoutineOutputs(ArgBlock* args, const char* functionName);

// ---- unquoting --------------------------------------------------------------------------------
//
// On text in units of one byte (session bytes, the 8-bit service form) or two (the 16-bit form),
// read and written through memcpy so no alignment is assumed.

template <typename Unit>
Unit unitAt(const uint8_t* text, int64_t i) {
    Unit u;
    std::memcpy(&u, text + i * static_cast<int64_t>(sizeof(Unit)), sizeof u);
    return u;
}

// Whether a word of n units starts and ends with the same quote unit (double quote or apostrophe)
// that encloses it: it needs two units at least, so a lone quote encloses nothing.
template <typename Unit>
bool isEnclosedInQuotes(const uint8_t* word, int64_t n) {
    if (n < 2) return false;
    const Unit first = unitAt<Unit>(word, 0);
    return (first == Unit('"') || first == Unit('\'')) && unitAt<Unit>(word, n - 1) == first;
}

// The text between the enclosing quotes of an enclosed word: each doubled quote becomes one and a
// lone quote is dropped (only the enclosing quote character counts). Writes at most n − 2 units to
// out (which must not overlap the word) and returns how many.
template <typename Unit>
int64_t unquoteEnclosed(const uint8_t* word, int64_t n, uint8_t* out) {
    const Unit quote = unitAt<Unit>(word, 0);
    int64_t written = 0;
    for (int64_t i = 1; i < n - 1; ++i) {
        const Unit u = unitAt<Unit>(word, i);
        if (u == quote) {
            if (i + 1 >= n - 1 || unitAt<Unit>(word, i + 1) != quote) continue;  // a lone quote
            ++i;
        }
        std::memcpy(out + written * static_cast<int64_t>(sizeof(Unit)), &u, sizeof u);
        ++written;
    }
    return written;
}

// ---- inline definitions -----------------------------------------------------------------------

template <typename Next>
bool nthWord(Next&& next, Edge origin, int64_t k, bool emptyWords, Word* out, int64_t* counted) {
    int64_t count = 0;
    uint32_t open = 0;  // the quote character of an open quoted stretch
    Piece p;
    if (emptyWords) {
        Word w{origin, origin};
        while (next(&p)) {
            if (open != 0) {
                if (p.mark == QUOTE && p.quote == open) open = 0;
            } else if (p.mark == DELIMITER) {
                if (++count == k) {
                    *out = w;
                    return true;
                }
                w.near = p.far;
                w.far = p.far;
                continue;
            } else if (p.mark == QUOTE) {
                open = p.quote;
            }
            w.far = p.far;
        }
        if (++count != k) {
            if (counted != nullptr) *counted = count;
            return false;
        }
        *out = w;
        return true;
    }
    bool inWord = false;
    Word w;
    while (next(&p)) {
        if (open != 0) {
            if (p.mark == QUOTE && p.quote == open) open = 0;
            w.far = p.far;
            continue;
        }
        if (p.mark == DELIMITER) {
            if (inWord && ++count == k) {
                *out = w;
                return true;
            }
            inWord = false;
            continue;
        }
        if (!inWord) {
            inWord = true;
            w.near = p.near;
        }
        if (p.mark == QUOTE) open = p.quote;
        w.far = p.far;
    }
    if (inWord && ++count == k) {
        *out = w;
        return true;
    }
    if (counted != nullptr) *counted = count;
    return false;
}

}  // namespace words
}  // namespace qpr

// The generators against published known answers: each reference state is put into the method's
// state area and the draws are taken through the method record, as the host takes them.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rng/methods/pcg.h"
#include "rng/methods/small_states.h"
#include "rng/methods/threefry.h"
#include "rng/methods/xorshift.h"
#include "rng/murmur3.h"
#include "tests/unit/rng_methods_support.h"

#if QPR_HAVE_PCG_CPP
#include <pcg_random.hpp>
#endif

namespace {

using namespace qpr::rng;
using qprtest::dec;
using qprtest::hex;
using qprtest::MethodBox;
using qprtest::knownAnswers;

class MethodVectors : public qprtest::MethodTest {};

// Rows list o1 .. o10, then o100 and o1000: the draws at these numbers are compared.
void expectDraws(MethodBox& box, const std::vector<std::string>& row, size_t first, const std::string& label) {
    // A row carries `first` leading fields and then exactly 12 outputs: the draws 1 to 10, then
    // the draws 100 and 1000. For example, `first` = 2 requires 14 fields.
    ASSERT_EQ(row.size(), first + 12) << label;
    // All 1000 draws are taken even though only 12 are compared, because each draw advances the
    // state that the later compared draws come from.
    for (int n = 1; n <= 1000; ++n) {
        const uint64_t draw = box.next64();
        // This maps a draw number to its field. With `first` = 3, draw 1 goes to field 3, draw 10
        // to field 12, draw 100 to field 13 and draw 1000 to field 14. Every caller passes a
        // `first` of 2 or 3, so no output sits at field 0 and 0 can mean "not compared".
        size_t field = n <= 10 ? first + n - 1 : n == 100 ? first + 10 : n == 1000 ? first + 11 : 0;
        if (field != 0) {
            EXPECT_EQ(draw, hex(row[field])) << label << " draw " << n;
        }
    }
}

// ---- Threefry -----------------------------------------------------------------------------------

TEST_F(MethodVectors, ThreefryBlocksMatchTheRandom123AnswersDirectlyAndThroughTheRecords) {
    // The rows are counted so that a short or reordered answer file fails at the end instead of
    // passing on fewer checks.
    int cases = 0;
    for (const auto& row : knownAnswers("threefry.txt")) {
        // Every row must carry 20 in its second field. A row with any other value fails the test
        // rather than being skipped.
        ASSERT_EQ(row[1], "20");
        const std::string& name = row[0];
        // The row is the name, the 20, then n counter words, n key words and n expected output
        // words, so threefry4x64 has 14 fields and both 2-word forms have 8.
        const size_t n = name == "threefry4x64" ? 4 : 2;
        ASSERT_EQ(row.size(), 2 + 3 * n) << name;
        std::vector<uint64_t> v;
        // Every field is read as a 64-bit hex number, including the threefry2x32 rows, whose words
        // are narrowed to 32 bits below.
        for (size_t i = 2; i < row.size(); ++i) v.push_back(hex(row[i]));
        const uint64_t* ctr = v.data();
        const uint64_t* key = v.data() + n;
        const uint64_t* out = v.data() + 2 * n;
        ++cases;
        // Each branch checks the bare block function and also the method record with the same
        // counter and key planted in its state. This ties the record's draws to the block's output
        // words, in order.
        if (name == "threefry2x32") {
            const uint32_t c[2] = {uint32_t(ctr[0]), uint32_t(ctr[1])};
            const uint32_t k[2] = {uint32_t(key[0]), uint32_t(key[1])};
            uint32_t o[2];
            threefry::block2x32(c, k, o);
            EXPECT_EQ(o[0], out[0]);
            EXPECT_EQ(o[1], out[1]);
            MethodBox box(initFry2x32);
            auto& s = box.as<Threefry2x32State>();
            s.counter[0] = c[0], s.counter[1] = c[1], s.key[0] = k[0], s.key[1] = k[1];
            // Two 32-bit draws from the planted counter must return the block's two words, the
            // first word first.
            EXPECT_EQ(box.next32(), out[0]);
            EXPECT_EQ(box.next32(), out[1]);
        } else if (name == "threefry2x64") {
            uint64_t o[2];
            threefry::block2x64(ctr, key, o);
            EXPECT_EQ(o[0], out[0]);
            EXPECT_EQ(o[1], out[1]);
            MethodBox box(initFry2x64);
            auto& s = box.as<Threefry2x64State>();
            s.counter[0] = ctr[0], s.counter[1] = ctr[1], s.key[0] = key[0], s.key[1] = key[1];
            EXPECT_EQ(box.next64(), out[0]);
            EXPECT_EQ(box.next64(), out[1]);
        } else {
            // A name other than the three expected ones fails here instead of silently running
            // through the 4x64 branch.
            ASSERT_EQ(name, "threefry4x64");
            uint64_t o[4];
            threefry::block4x64(ctr, key, o);
            MethodBox box(initFry4x64);
            auto& s = box.as<Threefry4x64State>();
            for (int i = 0; i < 4; ++i) s.counter[i] = ctr[i], s.key[i] = key[i];
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(o[i], out[i]);
                EXPECT_EQ(box.next64(), out[i]);
            }
        }
    }
    // There are 175 rows across the three Threefry forms, and every one reaches `++cases`, because
    // a row can only leave its loop pass by failing an assertion.
    EXPECT_EQ(cases, 175);
}

// ---- xorshift family ----------------------------------------------------------------------------

TEST_F(MethodVectors, Xor64IsXorshift64Star) {
    int cases = 0;
    for (const auto& row : knownAnswers("xorshift.txt")) {
        if (row[0] != "xorshift64star") continue;
        MethodBox box(initXor64);
        // The reference state is written straight into the state word, bypassing the seed
        // operations. Field 1 doubles as the failure label.
        box.as<Xor64State>().value = hex(row[1]);
        expectDraws(box, row, 2, row[1]);
        ++cases;
    }
    // This is the number of xorshift64star rows expected in the file.
    EXPECT_EQ(cases, 4);
}

// XOR128 keeps the sum it returns as its second word, so only its first draw from a given state
// agrees with the published xorshift128+ (2015 form, shifts 23, 17, 26); every later draw follows
// from the state the previous one left.
TEST_F(MethodVectors, Xor128FirstDrawIsXorshift128PlusAndItsStateCarriesTheDraw) {
    int cases = 0;
    for (const auto& row : knownAnswers("xorshift.txt")) {
        if (row[0] != "xorshift128plus_v1") continue;
        MethodBox box(initXor128);
        auto& s = box.as<Xor128State>();
        // Both reference words are planted directly, and `s` stays bound to the live state, so the
        // loop below reads each state the previous draw left.
        s.words[0] = hex(row[1]);
        s.words[1] = hex(row[2]);
        // Field 3 holds the published first draw from the planted pair.
        EXPECT_EQ(box.next64(), hex(row[3])) << row[1];
        for (int n = 0; n < 100; ++n) {
            uint64_t a = s.words[0];
            const uint64_t b = s.words[1];
            // The step is recomputed from the box's current words: the first word is shifted left
            // by 23 and XORed with itself, then the result is (a ^ b ^ a>>17 ^ b>>26) + b.
            a ^= a << 23;
            const uint64_t expected = (a ^ b ^ (a >> 17) ^ (b >> 26)) + b;
            ASSERT_EQ(box.next64(), expected);
            // After the draw, word 0 must hold the old word 1 and word 1 must hold the value just
            // returned. The 100 steps check that this carry holds draw after draw.
            EXPECT_EQ(s.words[0], b);
            EXPECT_EQ(s.words[1], expected);
        }
        ++cases;
    }
    EXPECT_EQ(cases, 3);
}

// The 16- and 64-word generators: states named in *_state rows, outputs in the rows that follow.
template <typename State, size_t Words>
void checkWideXorshift(qpr::rng::InitFn init, const std::string& stateTag, const std::string& outputTag,
                       bool withMultiplier, int expectedCases) {
    // The states are keyed by the name in field 1, and an output row looks up its starting state
    // by that name.
    std::map<std::string, std::vector<std::string>> states;
    int cases = 0;
    for (const auto& row : knownAnswers("xorshift.txt")) {
        if (row[0] == stateTag) {
            // A state row is the tag, the name, the decimal index and then `Words` hex words, so a
            // 16-word state row has 19 fields.
            ASSERT_EQ(row.size(), 3 + Words);
            // A state row must come before any output row that names it, because `states.at`
            // throws for a name not yet seen.
            states[row[1]] = row;
            continue;
        }
        if (row[0] != outputTag) continue;
        // In the multiplier form, field 2 holds the multiplier, only rows with this constant are
        // checked and the others are skipped. That is why the outputs start at field 3 there and
        // at field 2 otherwise.
        if (withMultiplier && hex(row[2]) != UINT64_C(0x106689d45497fdb5)) continue;  // the φ variant
        const auto& st = states.at(row[1]);
        MethodBox box(init);
        auto& s = box.as<State>();
        for (size_t i = 0; i < Words; ++i) s.words[i] = hex(st[3 + i]);
        // The index is loaded as well as the words, because it decides which word the first draw
        // starts from.
        s.index = static_cast<uint32_t>(dec(st[2]));
        expectDraws(box, row, withMultiplier ? 3 : 2, row[1]);
        ++cases;
    }
    EXPECT_EQ(cases, expectedCases);
}

TEST_F(MethodVectors, Xor1024IsXorshift1024StarWithTheOriginalMultiplier) {
    // Two xorshift1024star output rows are expected with this multiplier.
    checkWideXorshift<Xor1024State, 16>(initXor1024, "xorshift1024star_state", "xorshift1024star", true, 2);
}

TEST_F(MethodVectors, Xor1024StateAfterTenDraws) {
    std::map<std::string, std::vector<std::string>> states;
    int cases = 0;
    for (const auto& row : knownAnswers("xorshift.txt")) {
        // A state row is stored and then falls through to the tag test on the next line, which
        // skips it, because the two tags differ.
        if (row[0] == "xorshift1024star_state") states[row[1]] = row;
        if (row[0] != "xorshift1024star_after10") continue;
        const auto& st = states.at(row[1]);
        MethodBox box(initXor1024);
        auto& s = box.as<Xor1024State>();
        // Only the 16 words are loaded here, and the after10 row's fields 2 and 3 to 18 hold the
        // expected index and words after ten draws.
        for (int i = 0; i < 16; ++i) s.words[i] = hex(st[3 + i]);
        for (int n = 0; n < 10; ++n) box.next64();
        EXPECT_EQ(s.index, dec(row[2]));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.words[i], hex(row[3 + i])) << row[1] << " word " << i;
        ++cases;
    }
    EXPECT_EQ(cases, 2);
}

TEST_F(MethodVectors, Xor4096IsXorshift4096Star) {
    // The 64-word form has no multiplier field, so outputs start at field 2, and two rows are
    // expected.
    checkWideXorshift<Xor4096State, 64>(initXor4096, "xorshift4096star_state", "xorshift4096star", false, 2);
}

TEST_F(MethodVectors, XorgensIsBrentsXor4096iVersion3) {
    std::map<std::string, std::vector<std::string>> states, weyls, raws;
    int cases = 0;
    for (const auto& row : knownAnswers("xorgens.txt")) {
        // The three side tables are filled as rows stream past, so the state, Weyl and raw rows
        // for a name must come before its v3 output row.
        if (row[0] == "xorgens_state") states[row[1]] = row;
        if (row[0] == "xorgens_weyl") weyls[row[1]] = row;
        if (row[0] == "xorgens_raw") raws[row[1]] = row;
        // Only the rows whose field 2 is v3 are checked, and rows of other tags or versions pass
        // through untouched.
        if (row[0] != "xorgens" || row[2] != "v3") continue;
        const auto& st = states.at(row[1]);
        MethodBox box(initXorgens);
        auto& s = box.as<XorgensState>();
        for (int i = 0; i < 64; ++i) s.words[i] = hex(st[3 + i]);
        s.index = static_cast<uint32_t>(dec(st[2]));
        // The Weyl value sits in field 2 of the matching xorgens_weyl row and is part of the state
        // the draws depend on.
        s.weyl = hex(weyls.at(row[1])[2]);
        MethodBox copy(initXorgens);
        // The copy takes the fully loaded state before `box` draws, so both boxes start from the
        // same words, index and Weyl value.
        copy.as<XorgensState>() = s;
        expectDraws(box, row, 3, row[1]);
        // The raw recurrence: call n writes word n − 1 (the index starts at 63).
        const auto& raw = raws.at(row[1]);
        for (int n = 1; n <= 10; ++n) {
            copy.next64();
            // Call n is compared with raw field 1 + n, so call 1 reads field 2 and call 10 reads
            // field 11.
            EXPECT_EQ(copy.as<XorgensState>().words[n - 1], hex(raw[1 + n])) << row[1] << " call " << n;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 2);
}

// ---- PCG ----------------------------------------------------------------------------------------

// PCG32I and PCG64I output from the state after the step: the R_NEW column.
TEST_F(MethodVectors, PcgStepsAndPermutesAsPublished) {
    int cases = 0;
    for (const auto& row : knownAnswers("pcg.txt")) {
        if (row[0] == "seq32") {
            MethodBox box(initPcg32i);
            auto& s = box.as<Pcg32iState>();
            // In a seq32 row, field 1 is the increment, field 2 the step number, field 3 the state
            // before the step, field 4 the state after it and field 6 the output. All are read as
            // hex and narrowed to 32 bits.
            s.increment = static_cast<uint32_t>(hex(row[1]));
            s.state = static_cast<uint32_t>(hex(row[3]));
            EXPECT_EQ(box.next32(), hex(row[6])) << row[1] << " step " << row[2];
            // The state after one draw must match field 4, which checks the step separately from
            // the permutation that produced the output.
            EXPECT_EQ(s.state, hex(row[4]));
            ++cases;
        } else if (row[0] == "seq64") {
            MethodBox box(initPcg64i);
            auto& s = box.as<Pcg64iState>();
            s.increment = hex(row[1]);
            s.state = hex(row[3]);
            EXPECT_EQ(box.next64(), hex(row[6])) << row[1] << " step " << row[2];
            EXPECT_EQ(s.state, hex(row[4]));
            ++cases;
        }
    }
    // The seq32 and seq64 rows together must number 80.
    EXPECT_EQ(cases, 80);
}

#if QPR_HAVE_PCG_CPP
// pcg-cpp's engines output from the state before the step, so from the same state and increment
// our n-th draw is the library's (n + 1)-th.
template <typename Engine, typename State, typename Word>
void compareWithPcgCpp(qpr::rng::InitFn init, uint64_t seed, uint64_t stream) {
    // The seed and stream are narrowed to the engine's word, so for the 32-bit engine only their
    // low halves matter.
    Engine engine(static_cast<Word>(seed), static_cast<Word>(stream));
    std::stringstream text;
    text << engine;
    uint64_t multiplier, increment, state;
    // The engine's text form is read back as three numbers in the order multiplier, increment,
    // state. Only the increment and state are loaded into our state.
    text >> multiplier >> increment >> state;
    MethodBox box(init);
    auto& s = box.as<State>();
    s.state = static_cast<Word>(state);
    s.increment = static_cast<Word>(increment);
    // The library's state is captured before this call, so discarding one library draw lines up
    // the two sequences.
    engine();
    for (int n = 0; n < 1000; ++n) {
        // The size of `Word` chooses between the 32-bit and 64-bit draw, so one template serves
        // both engines.
        const Word ours = sizeof(Word) == 4 ? Word(box.next32()) : Word(box.next64());
        ASSERT_EQ(ours, engine()) << "seed " << seed << " stream " << stream << " draw " << n;
    }
}

TEST_F(MethodVectors, PcgAgreesWithPcgCppSetseqEngines) {
    // The cases include seed 1 with stream 0, all ones for both, and values wider than 32 bits,
    // which the 32-bit engine truncates.
    const uint64_t cases[][2] = {{1, 0}, {42, 54}, {0xDEADBEEFCAFEF00Dull, 0x123456789ull}, {~0ull, ~0ull}};
    for (const auto& c : cases) {
        compareWithPcgCpp<pcg_engines::setseq_rxs_m_xs_32_32, Pcg32iState, uint32_t>(initPcg32i, c[0], c[1]);
        compareWithPcgCpp<pcg_engines::setseq_rxs_m_xs_64_64, Pcg64iState, uint64_t>(initPcg64i, c[0], c[1]);
    }
}
#endif

// ---- RANUNI and MH3 -----------------------------------------------------------------------------

TEST_F(MethodVectors, RanuniIsTheMultiplicativeGeneratorModulo2To31Minus1) {
    int cases = 0;
    for (const auto& row : knownAnswers("mcg31.txt")) {
        MethodBox box(initRanuni);
        // Each seed in the file must be accepted with code 2, and the draws then start from that
        // seed.
        EXPECT_EQ(box.seed32(static_cast<uint32_t>(dec(row[1]))), 2u);
        for (int n = 1; n <= 1000; ++n) {
            const uint32_t draw = box.next32();
            // Field 1 holds the seed, so draw n is in field 1 + n, draw 100 in field 12 and draw
            // 1000 in field 13.
            size_t field = n <= 10 ? 1 + n : n == 100 ? 12 : n == 1000 ? 13 : 0;
            if (field != 0) {
                EXPECT_EQ(draw, dec(row[field])) << row[1] << " draw " << n;
            }
        }
        ++cases;
    }
    // The mcg31 file must hold exactly 3 seed rows.
    EXPECT_EQ(cases, 3);
}

// MH3's draw is the published finalizer applied to its word: each fmix64 row is one draw, except
// from the word 0, the finalizer's fixed point, which re-seeds the generator instead.
TEST_F(MethodVectors, Mh3DrawIsTheMurmurHash3Finalizer) {
    int cases = 0;
    for (const auto& row : knownAnswers("murmur3.txt")) {
        // Only fmix64 rows are used, and the row whose input is 0 is left out for the reason given
        // above.
        if (row[0] != "fmix64" || hex(row[1]) == 0) continue;
        MethodBox box(initMh3);
        box.as<Mh3State>().value = hex(row[1]);
        EXPECT_EQ(box.next64(), hex(row[2])) << row[1];
        // The state becomes the value just returned, so the next draw is the finalizer applied to
        // the previous draw.
        EXPECT_EQ(box.as<Mh3State>().value, hex(row[2]));
        ++cases;
    }
    // Only a nonzero count is required, since the number of fmix64 rows is not fixed here.
    EXPECT_GT(cases, 0);
}

}  // namespace

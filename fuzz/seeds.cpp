// The seed corpus: a few inputs that reach each built slot with ordinary arguments in every
// encoding, written on request (-print_seeds=1).
//
// A seed is recorded, not hand-assembled: a recording source answers decodeInput's choices from
// a script and writes down the bytes FuzzedDataProvider would need to give the same answers
// (texts from the front, integers from the back, last byte first). Every seed is then decoded
// again by the fuzzer's own source and must give the call it was written for.
#include <cstdio>
#include <fstream>
#include <limits>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/harness.h"

namespace fz {

namespace {

class RecordingSource : public Source {
public:
    RecordingSource(std::vector<uint64_t> picks, std::vector<std::string> texts)
        : picks_(std::move(picks)), texts_(std::move(texts)) {}

    uint64_t pick(uint64_t lo, uint64_t hi) override {
        const uint64_t want = nextPick_ < picks_.size() ? picks_[nextPick_++] : lo;
        const uint64_t value = want < lo || want > hi ? lo : want;
        const uint64_t range = hi - lo, offset = value - lo;
        int bytes = 0;
        for (int shift = 0; shift < 64 && (range >> shift) > 0; shift += 8) ++bytes;
        for (int k = bytes - 1; k >= 0; --k) back_.push_back(static_cast<char>((offset >> (8 * k)) & 0xFF));
        return value;
    }

    std::string bytes(size_t most) override {
        std::string s = nextText_ < texts_.size() ? texts_[nextText_++] : std::string();
        if (s.size() >= most) s.resize(most - 1);
        for (char ch : s) {
            front_ += ch;
            if (ch == '\\') front_ += '\\';
        }
        front_ += "\\x";  // a backslash and any other byte end the text
        return s;
    }

    std::string input() const { return front_ + std::string(back_.rbegin(), back_.rend()); }

private:
    std::vector<uint64_t> picks_;
    std::vector<std::string> texts_;
    size_t nextPick_ = 0, nextText_ = 0;
    std::string front_, back_;
};

class ReplaySource : public Source {
public:
    explicit ReplaySource(const std::string& s) : in_(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}
    uint64_t pick(uint64_t lo, uint64_t hi) override { return in_.ConsumeIntegralInRange<uint64_t>(lo, hi); }
    std::string bytes(size_t most) override { return in_.ConsumeRandomLengthString(most); }

private:
    FuzzedDataProvider in_;
};

bool sameCall(const Input& a, const Input& b) {
    if (a.encoding != b.encoding || a.slot != b.slot || a.args.size() != b.args.size() ||
        a.options.callForm != b.options.callForm || a.options.maxLength != b.options.maxLength ||
        a.failures.general != b.failures.general || a.failures.session != b.failures.session ||
        a.failures.result != b.failures.result)
        return false;
    for (size_t i = 0; i < a.args.size(); ++i) {
        if (a.args[i].kind != b.args[i].kind || a.args[i].bytes != b.args[i].bytes) return false;
    }
    return true;
}

// One argument of a seed: its picks (kind, then the value's own) and its text, if any.
struct SeedArg {
    enum { Text, Small, Out } kind;
    int value;  // Small: the integer
};

const std::vector<SeedArg> SHAPES[] = {
    {{SeedArg::Text, 0}},
    {{SeedArg::Text, 0}, {SeedArg::Text, 0}},
    {{SeedArg::Text, 0}, {SeedArg::Text, 0}, {SeedArg::Text, 0}},
    {{SeedArg::Text, 0}, {SeedArg::Small, 2}},
    {{SeedArg::Text, 0}, {SeedArg::Small, 2}, {SeedArg::Small, 3}},
    {{SeedArg::Text, 0}, {SeedArg::Small, 2}, {SeedArg::Out, 0}, {SeedArg::Out, 0}},
};

// Texts with blanks, words and (where the encoding has them) multi-byte characters.
std::vector<std::string> seedTexts(hx::Encoding e) {
    const char* utf8[] = {("  ab \xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 c\t\xE3\x80\x80" "de  "), "a\xE3\x80\x80 ", "\xC3\xA9i"};
    std::vector<std::string> out;
    for (const char* t : utf8) {
        bool ok = true;
        out.push_back(e == hx::Encoding::None ? std::string(t) : hx::toSession(e, t, &ok));
    }
    return out;
}

}  // namespace

void writeSeeds(const char* dir) {
    World& w = world();
    int n = 0;
    for (size_t slotIndex = 0; slotIndex < w.builtSlots.size(); ++slotIndex) {
        for (size_t enc = 0; enc < ENCODING_COUNT; ++enc) {
            const std::vector<std::string> texts = seedTexts(ENCODINGS[enc]);
            for (size_t shape = 0; shape <= sizeof SHAPES / sizeof SHAPES[0]; ++shape) {
                // The last shape is the fourth one under failing allocations: the session pool's
                // first (the library state: fatal error 1016), the general pool's second and the
                // result's first.
                const bool failing = shape == sizeof SHAPES / sizeof SHAPES[0];
                const std::vector<SeedArg>& args = SHAPES[failing ? 3 : shape];
                const bool routine = args.back().kind == SeedArg::Out;
                // encoding, slot, call form, site kind, repeats, fixed, max length (case 1: 200),
                // failures, multi-byte flag, 8-bit units, session given, few arguments, argc
                std::vector<uint64_t> picks = {enc, slotIndex, routine ? 1u : 0u, 0, 1, 0, 1, 200};
                if (failing) picks.insert(picks.end(), {3, 2, 1, 1, 0});
                else picks.push_back(0);
                picks.insert(picks.end(), {1, 0, 1, 1, args.size()});
                std::vector<std::string> values;
                for (size_t i = 0; i < args.size(); ++i) {
                    switch (args[i].kind) {
                        case SeedArg::Text:
                            picks.insert(picks.end(), {0, 1});  // text, short
                            values.push_back(texts[i % texts.size()]);
                            break;
                        case SeedArg::Small:
                            picks.insert(picks.end(), {4, 0, static_cast<uint64_t>(args[i].value + 4)});
                            break;
                        case SeedArg::Out:
                            picks.insert(picks.end(), {6, 0});  // null or out: out
                            break;
                    }
                    picks.insert(picks.end(), {0, 0});  // no flags, no declared length
                }
                RecordingSource recorder(picks, values);
                const Input wanted = decodeInput(recorder);
                const std::string bytes = recorder.input();
                ReplaySource replay(bytes);
                if (!sameCall(wanted, decodeInput(replay))) failAt(wanted.slot, wanted.encoding, "a seed that misses its call");
                const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
                std::ofstream(path, std::ios::binary) << bytes;
            }
        }
    }
    std::fprintf(stderr, "fuzz_slots: wrote %d seeds into %s\n", n, dir);
}

}  // namespace fz

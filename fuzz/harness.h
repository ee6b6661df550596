// The slot harness: what an input decodes to, how one call runs through the reference host, and
// the checks of every slot family (checks_*.cpp), which read the call's outcome and may make
// further calls of their own.
//
// Each input is self-contained: it opens a fresh session of its encoding, builds the session's
// vector through the module, calls the slot through it, and closes the session, so a finding
// reproduces from its file alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/slot_table.h"

namespace fz {

constexpr hx::Encoding ENCODINGS[] = {hx::Encoding::None,     hx::Encoding::Latin1, hx::Encoding::Utf8,
                                      hx::Encoding::ShiftJis, hx::Encoding::EucJp,  hx::Encoding::ShiftCode};
constexpr size_t ENCODING_COUNT = sizeof ENCODINGS / sizeof ENCODINGS[0];

// ---- what an input decodes to -----------------------------------------------------------------

// Where allocations fail during the call under failure: the k-th allocation from each pool (0:
// none). More than one pool may fail in one call.
struct Failures {
    uint64_t general = 0, session = 0, result = 0, vector = 0;
    bool any() const { return general || session || result || vector; }
};

struct Input {
    hx::Encoding encoding = hx::Encoding::None;
    int slot = 1;
    hx::CallOptions options;
    std::vector<hx::CallArg> args;
    int unicodeUnits = 8;
    bool nullSession = false;  // the block's session pointer left null (the module takes the current one)
    int repeats = 1;           // calls at one site (a persistent site word keeps what it caches)
    Failures failures;
};

// The choices an input is made of. The fuzzer's source reads them from the input's bytes; the
// seed writer's records the bytes that give the choices it wants.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t pick(uint64_t lo, uint64_t hi) = 0;  // lo..hi inclusive
    virtual std::string bytes(size_t most) = 0;
    bool flag() { return pick(0, 1) == 1; }
    int64_t pickSigned(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(pick(0, static_cast<uint64_t>(hi - lo)));
    }
};

Input decodeInput(Source& in);
void writeSeeds(const char* dir);

// ---- the world and one call -------------------------------------------------------------------

struct World {
    hx::Host host;
    hx::Module module;
    std::vector<int> builtSlots;
    World();
};
World& world();

// The fatal-error service does not return: the harness's handler throws this, and a call that
// raised it ends with `fatal` set.
struct FatalRaised {
    uint32_t code;
};

// What one call did, beyond the host's CallResult.
struct Outcome {
    hx::CallResult r;
    std::vector<hx::Message> messages;
    bool fatal = false;
    uint32_t fatalCode = 0;
};

struct CallPlan {
    bool fastPaths = true;
    int unicodeUnits = 8;
    bool nullSession = false;
    Failures failures;  // general, session and result pools (the vector pool is the builder's)
};

// The call in progress: the input, its session, and the slot's function from the vector.
struct Ctx {
    World& w;
    hx::Session* s;
    const Input& in;
    const qpr::SlotEntry& entry;
    qpr::SlotFunction fn;
    bool multiByte;  // the session's record says multi-byte
    hx::Encoding e() const { return in.encoding; }
    int slot() const { return in.slot; }
    const std::vector<hx::CallArg>& args() const { return in.args; }
    const hx::CallOptions& options() const { return in.options; }
};

[[noreturn]] void fail(const Ctx& c, const char* what);
[[noreturn]] void failAt(int slot, hx::Encoding e, const char* what);

// Calls fn with the given arguments at a site whose word is *siteWord, and checks what every call
// owes the host: every work area back in the general pool, no bad free in any pool, the result's
// pool holding at most the result, no service called without its used byte, no Unicode string
// left alive, nothing written outside the result and every argument as it was. A fatal error is
// caught and reported in the outcome.
Outcome callOnce(const Ctx& c, qpr::SlotFunction fn, const std::vector<hx::CallArg>& args,
                 const hx::CallOptions& options, const CallPlan& plan, uint64_t* siteWord);
// The call as the input makes it (fresh site, fast paths on, no failure).
Outcome callPlain(const Ctx& c, const std::vector<hx::CallArg>& args, const hx::CallOptions& options);
// Releases a persistent site word's block (the host frees it when the site goes away).
void releaseSiteWord(const Ctx& c, uint8_t siteKind, uint64_t word);

// Aborts unless the two calls answered alike: status, result, argument statuses, outputs and
// messages.
void requireSame(const Ctx& c, const Outcome& a, const Outcome& b, const char* what);
std::string describe(const Outcome& o);

// ---- text helpers the checks share ------------------------------------------------------------

// A text argument with the flags the host gives it (no flags of the fuzzer's own).
bool plainText(const hx::CallArg& a);
bool plainText(const std::vector<hx::CallArg>& args, size_t i);
// Whether there are arguments and every one is plain text.
bool allPlainText(const std::vector<hx::CallArg>& args);
bool singleByteSession(hx::Encoding e);
// Valid text of the encoding: every character whole and decodable, shift runs closed.
bool validText(hx::Encoding e, const std::string& s);
// Whether the call has text arguments and all of them are plain valid text.
bool textArgumentsValid(const Ctx& c);
// Characters of valid text (shift bytes not counted).
int64_t characterCount(hx::Encoding e, const std::string& s);
// Whether the slot, as called, works on bytes (a single-byte session, or text without the
// multi-byte flag handed to a single-byte form).
bool byteWise(const Ctx& c);
// An invalid-argument status marks an argument unless there is none to mark.
void checkMarkedWhenInvalid(const Ctx& c, const hx::CallResult& r);

// ---- the checks of each family (one file each) -----------------------------------------------

void checkText(const Ctx& c, const Outcome& o);        // checks_text.cpp
void checkBlanks(const Ctx& c, const Outcome& o);      // checks_blanks.cpp
void checkSearch(const Ctx& c, const Outcome& o);      // checks_search.cpp
void checkSubstrings(const Ctx& c, const Outcome& o);  // checks_substring.cpp
void checkWords(const Ctx& c, const Outcome& o);       // checks_words.cpp
void checkCompare(const Ctx& c, const Outcome& o);     // checks_compare.cpp
void checkTranslate(const Ctx& c, const Outcome& o);   // checks_translate.cpp
void checkKernelBuilds(const Ctx& c);                  // checks_kernels.cpp
// The repeated calls at one site (checks_substring.cpp has CAT's message cap).
void checkRepeatedMessages(const Ctx& c, const std::vector<Outcome>& calls);

}  // namespace fz

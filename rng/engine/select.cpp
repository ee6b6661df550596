// Selection falls back to MTHYBRID for anything it cannot use, and always leaves a whole method in
// the record: a failed selection runs MTHYBRID's init after whatever init already ran.
#include "rng/engine/select.h"

#include <cstring>

#include "abi/host_services2.h"
#include "rng/config.h"
#include "rng/method_inits.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace rng {

namespace {

constexpr char16_t kMethodKey[] = u"OSENV.QPR_RNG_METHOD";
constexpr int32_t kNameLimit = 16;          // names of 16 characters or more are refused
constexpr int32_t kEnvironmentCapacity = 15;  // the environment value: at most 14 characters

// Table text is upper case because sameName upper-cases only the request; several spellings share
// one init, such as MT and MT64.
const MethodName kMethodNames[] = {
    {"FRY2X32", initFry2x32},       {"FRY2X64", initFry2x64},       {"FRY4X64", initFry4x64},
    {"HARD", initRdrand},           {"HARDWARE", initRdrand},       {"MH3", initMh3},
    {"MT", initMt64},               {"MT1998", initMt1998},         {"MT2002", initMt32},
    {"MT32", initMt32},             {"MT64", initMt64},             {"MTHYBRID", initMthybrid},
    {"PCG", initPcg64i},            {"PCG32I", initPcg32i},         {"PCG64I", initPcg64i},
    {"RANUNI", initRanuni},         {"RDRAND", initRdrand},         {"SUBKEY32", initSubkey32},
    {"SUBKEY64", initSubkey64},     {"TF", initFry4x64},            {"TF2", initFry2x64},
    {"TF4", initFry4x64},           {"THREEFRY", initFry4x64},      {"THREEFRY2X32", initFry2x32},
    {"THREEFRY2X64", initFry2x64},  {"THREEFRY4X64", initFry4x64},  {"TRNG", initRdrand},
    {"XOR64", initXor64},           {"XOR128", initXor128},         {"XOR1024", initXor1024},
    {"XOR4096", initXor4096},       {"XORGENS", initXorgens},
};
constexpr int32_t kMethodNameCount = static_cast<int32_t>(sizeof kMethodNames / sizeof kMethodNames[0]);

// Only ASCII a to z change; other units pass through, so a non-ASCII name never matches.
char16_t upperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The unit at index i of a name in 8-bit or 16-bit characters.
char16_t unitAt(const void* name, bool wide, int32_t i) {
    if (!wide) return static_cast<unsigned char>(static_cast<const char*>(name)[i]);
    char16_t c;
    // memcpy reads the 16-bit unit whatever the alignment of the caller's buffer.
    std::memcpy(&c, static_cast<const unsigned char*>(name) + 2 * static_cast<size_t>(i), sizeof c);
    return c;
}

// A null name gives 0, a non-negative length is taken as given, and a negative one counts units up
// to the zero terminator.
int32_t lengthOf(const void* name, bool wide, int32_t length) {
    if (!name) return 0;
    if (length >= 0) return length;
    int32_t n = 0;
    while (unitAt(name, wide, n) != 0) ++n;
    return n;
}

// Whether the whole of `requested` equals `accepted` without regard to letter case.
bool sameName(const char16_t* requested, int32_t length, const char* accepted) {
    int32_t i = 0;
    for (; i < length && accepted[i] != 0; ++i)
        if (upperAscii(requested[i]) != static_cast<unsigned char>(accepted[i])) return false;
    // Both names must end together: request mt against MT1998 stops at index 2 where the table
    // still has '1', so it fails.
    return i == length && accepted[i] == 0;
}

bool isSelectableInitial(char16_t c) {
    // 0x46 to 0x78 spans F to X in both cases; the switch then admits only the initials the table
    // uses, so other names skip the scan.
    if (c < 0x46 || c > 0x78) return false;
    switch (upperAscii(c)) {
        case u'F': case u'H': case u'M': case u'P': case u'R': case u'S': case u'T': case u'X':
            return true;
        default:
            return false;
    }
}

InitFn findMethod(const char16_t* requested, int32_t length) {
    if (length < 1 || !isSelectableInitial(requested[0])) return nullptr;
    for (const MethodName& row : kMethodNames)
        if (sameName(requested, length, row.name)) return row.init;
    return nullptr;
}

uint32_t fallBack(RngMethod* record, uint64_t options, uint32_t status) {
    // Fills the record with MTHYBRID; the caller's status passes through unchanged, 0 when simply
    // no method was named.
    initMthybrid(record, options);
    return status;
}

// Copies the trimmed name into `out` (16-bit); false when it must be refused as unknown. A
// transcoder failure is reported to the sink as an error.
bool requestedName(const void* name, bool wide, int32_t begin, int32_t end, char16_t* out, int32_t* outLength) {
    if (wide) {
        // The caller has already refused 16 or more units, so at most 15 are copied here.
        for (int32_t i = begin; i < end; ++i) out[i - begin] = unitAt(name, true, i);
        *outLength = end - begin;
        return true;
    }
    int64_t written = 0;
    // The transcoder gets 30 bytes, room for 15 units, and reports bytes; halving and clamping to
    // 0..15 leaves index requestedLength free for the terminator the caller writes.
    uint32_t status = host::transcodeToWide(static_cast<const char*>(name) + begin, end - begin, out,
                                            (kNameLimit - 1) * 2, &written);
    if (status != 0) {
        void* sink = host::messageSink();
        if (sink) host::sinkMessage(sink, RNG_ERROR, status, nullptr, 0);
        return false;
    }
    int64_t units = written / 2;
    *outLength = static_cast<int32_t>(units < 0 ? 0 : (units > kNameLimit - 1 ? kNameLimit - 1 : units));
    return true;
}

}  // namespace

const MethodName* methodNames(int32_t* count) {
    if (count) *count = kMethodNameCount;
    return kMethodNames;
}

uint32_t selectMethod(const void* name, int32_t length, RngMethod* record, uint64_t options) {
    if (!record) return 0;
    // Bit 0 only describes the name, so it is stripped before the options reach any init.
    const bool wide = (options & 1) != 0;
    const uint64_t initOptions = options & ~UINT64_C(1);
    int32_t end = lengthOf(name, wide, length);
    while (end > 0 && unitAt(name, wide, end - 1) == u' ') --end;
    int32_t begin = 0;
    while (begin < end && unitAt(name, wide, begin) == u' ') ++begin;

    char16_t requested[kNameLimit] = {};
    int32_t requestedLength = 0;
    // An empty or all-space name goes to the environment instead of being refused.
    if (end > begin) {
        if (end - begin >= kNameLimit) return fallBack(record, initOptions, RNG_STATUS_UNKNOWN_METHOD);
        if (!requestedName(name, wide, begin, end, requested, &requestedLength))
            return fallBack(record, initOptions, RNG_STATUS_UNKNOWN_METHOD);
    }
    for (int32_t i = 0; i < requestedLength; ++i) record->wideName[i] = requested[i];
    record->wideName[requestedLength] = 0;
    // The environment value is copied with the unit at requestedLength, which ends the name; an
    // empty value selects MTHYBRID with status 0, so naming no method is not an error.
    if (requestedLength == 0) {
        requestedLength = hxnrtget(kMethodKey, 0, requested, kEnvironmentCapacity);
        for (int32_t i = 0; i <= requestedLength; ++i) record->wideName[i] = requested[i];
        if (requestedLength == 0) return fallBack(record, initOptions, 0);
    }

    InitFn init = findMethod(requested, requestedLength);
    if (!init) return fallBack(record, initOptions, RNG_STATUS_UNKNOWN_METHOD);
    init(record, initOptions);
    // HARD, HARDWARE, TRNG and RDRAND all map to initRdrand, so each is checked; when
    // processorHasRdrand says no, the record initRdrand filled is filled again with MTHYBRID.
    if (init == &initRdrand && !processorHasRdrand()) return fallBack(record, initOptions, RNG_STATUS_NO_RDRAND);
    return 0;
}

}  // namespace rng
}  // namespace qpr

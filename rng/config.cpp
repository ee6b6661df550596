// Settings come from the host registry and every access can be traced, because the registry is
// the only way a user steers the engine and a misspelt key is otherwise silent. The limits live in
// the registry too, so they count across objects and sessions that share it.
#include "rng/config.h"

#include <cstring>

namespace qpr {
namespace rng {

namespace {

using host::SinkArg;

// Only the presence of this key is tested, by tracing(), never its value; the other four keys hold
// words or counters that rngMessage reads on every message.
constexpr char16_t kDebugKey[] = u"OSENV.QPR_HXNR_DEBUG";
constexpr char16_t kSeverityKey[] = u"OSENV.QPR_RNG_SEVERITY";
constexpr char16_t kMessagesKey[] = u"OSENV.QPR_RNG_MESSAGES";
constexpr char16_t kNoteLimitKey[] = u"OSENV.QPR_RNG_NOTE_LIMIT";
constexpr char16_t kErrorLimitKey[] = u"OSENV.QPR_RNG_ERROR_LIMIT";

// Sizes the stack buffers for words and counter texts, so a longer stored value is cut to 99
// characters by readText before any matching or parsing.
constexpr int32_t kWordCapacity = 100;  // words and counter texts: at most 99 characters
// 2^53, the cap for counters given as text and the bound of their accepted range, beyond which a
// double no longer holds every integer exactly.
constexpr int64_t kTwoTo53 = INT64_C(9007199254740992);

// Maps the override of an info-level message's severity onto the RNG severities; ALL gives 0,
// below RNG_INFO, and YES counts as a note.
const LookWord kSeverityWords[] = {
    {u"ERROR", 4}, {u"ERRORS", 4}, {u"WARN", 3}, {u"WARNING", 3}, {u"WARNINGS", 3}, {u"NOTE", 2},
    {u"NOTES", 2}, {u"YES", 2},    {u"INFO", 1}, {u"ALL", 0},
};
// Same words as the severity table plus NO and NONE at 9, above every severity, so with either of
// them rngMessage drops every message.
const LookWord kThresholdWords[] = {
    {u"NO", 9},      {u"NONE", 9},  {u"ERROR", 4}, {u"ERRORS", 4}, {u"WARN", 3}, {u"WARNING", 3},
    {u"WARNINGS", 3}, {u"NOTE", 2}, {u"NOTES", 2}, {u"YES", 2},    {u"INFO", 1}, {u"ALL", 0},
};

// A keyLength below 1 means the key is NUL-terminated, so its length is counted here.
int32_t keyLengthOf(const char16_t* key, int32_t keyLength) {
    return keyLength < 1 ? wideLength(key) : keyLength;
}

// Checked anew on every call, so setting or clearing the debug key takes effect on the next
// registry access.
bool tracing() { return host::registryIsSet(kDebugKey, wideLength(kDebugKey)); }

// Prints one line through the sink; nothing without a sink. Arguments follow the printf rules of
// the sink's printer (int for %i and '*', long long for %lli, pointers for texts).
template <typename... Args>
void printLine(int32_t level, const char16_t* format, Args... args) {
    // Without a sink nothing is printed and no argument is evaluated further.
    void* sink = host::messageSink();
    if (sink) host::sinkPrinter(sink)(sink, level, format, 0, args...);
}

// Sends a code straight to the sink, bypassing the filter.
uint32_t sinkDirect(int32_t severity, uint32_t code, const SinkArg* args, int32_t count) {
    // Returns 0 when there is no sink, and otherwise the sink's own status, without the severity,
    // threshold or limit checks of rngMessage.
    void* sink = host::messageSink();
    return sink ? host::sinkMessage(sink, severity, code, args, count) : 0;
}

// Either status means the key exists but holds another value type, which lets readCounter and
// writeCounter retry with text.
bool isOtherType(uint32_t status) {
    return status == host::HX_STATUS_OTHER_TYPE || status == host::HX_STATUS_OTHER_TYPE2;
}

// A registry failure: the line naming the operation, then the status itself as an error.
void reportFailure(uint32_t status, const char16_t* operation, const char16_t* key, int32_t keyLength,
                   const char* function) {
    printLine(host::HX_LINE_ERROR, u"%s failed for %.*S in %hs", operation, static_cast<int>(keyLength), key,
              function);
    sinkDirect(RNG_ERROR, status, nullptr, 0);
}

// Reads a text value; the status of the registry (failures already reported).
uint32_t readText(const char16_t* key, int32_t keyLength, char16_t* buffer, int32_t capacity, int32_t* length,
                  const char* function) {
    *length = 0;
    // With no room even for the terminator the buffer is left untouched and the read is reported
    // as not found.
    if (capacity < 1) return host::HX_STATUS_NOT_FOUND;
    buffer[0] = 0;
    // The registry counts bytes, and each 16-bit character takes two.
    int64_t size = static_cast<int64_t>(capacity) * 2;
    uint32_t status = host::registryGet(key, keyLength, host::HX_VALUE_TEXT, buffer, &size);
    if (status == 0) {
        // The returned size is taken as bytes and halved, then clamped to capacity - 1 so the
        // terminator always fits.
        int64_t chars = size / 2;
        if (chars > capacity - 1) chars = capacity - 1;
        if (chars < 0) chars = 0;
        buffer[chars] = 0;
        *length = static_cast<int32_t>(chars);
    } else {
        buffer[0] = 0;
        // An absent key is an ordinary case and stays silent; any other failure is printed and
        // sent to the sink.
        if (status != host::HX_STATUS_NOT_FOUND) reportFailure(status, u"hxNameValueGet", key, keyLength, function);
    }
    return status;
}

uint32_t writeText(const char16_t* key, int32_t keyLength, const char16_t* text, int32_t length,
                   const char* function) {
    // The length is given in bytes and no terminator is stored; an empty text (length 0) is how
    // hxnrlook clears a key.
    uint32_t status = host::registrySet(key, keyLength, host::HX_VALUE_TEXT, text, static_cast<int64_t>(length) * 2);
    if (status != 0 && status != host::HX_STATUS_NOT_FOUND)
        reportFailure(status, u"hxNameValueSet", key, keyLength, function);
    return status;
}

// ASCII lower case is shifted directly; characters above 127 go through the host's case mapping,
// and other ASCII stays as is.
char16_t upperOf(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c > 127) return static_cast<char16_t>(host::caseUpper(c));
    return c;
}

bool sameWord(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength) {
    // Compares code units exactly, so the words in the tables must already be upper case.
    return aLength == bLength && std::memcmp(a, b, static_cast<size_t>(aLength) * 2) == 0;
}

// ---- counters ---------------------------------------------------------------------------------

// The decimal text of a counter: blanks, optional sign, digits, optionally '.' and zeros, blanks.
// Magnitudes above 2^53 are capped when positive; negative ones there, and -2^53, are invalid.
bool parseCounter(const char16_t* text, int32_t length, int64_t* value) {
    int32_t i = 0;
    while (i < length && text[i] == u' ') ++i;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int32_t firstDigit = i;
    uint64_t magnitude = 0;
    while (i < length && text[i] >= u'0' && text[i] <= u'9') {
        // Accumulation stops once the magnitude passes 2^53, so even a long run of digits cannot
        // overflow 64 bits; the value is only used to know it is too large.
        if (magnitude <= static_cast<uint64_t>(kTwoTo53)) magnitude = magnitude * 10 + (text[i] - u'0');
        ++i;
    }
    // At least one digit is required: "", "+" and ".5" are rejected, and "5.5" fails below because
    // only zeros may follow the point.
    if (i == firstDigit) return false;
    if (i < length && text[i] == u'.') {
        ++i;
        while (i < length && text[i] == u'0') ++i;
    }
    while (i < length && text[i] == u' ') ++i;
    if (i != length) return false;
    // Example: "  -12.00 " gives magnitude 12 and value -12; "-9007199254740992" is rejected,
    // while the same digits without the sign give 2^53.
    if (negative) {
        if (magnitude >= static_cast<uint64_t>(kTwoTo53)) return false;
        *value = -static_cast<int64_t>(magnitude);
    } else {
        *value = magnitude > static_cast<uint64_t>(kTwoTo53) ? kTwoTo53 : static_cast<int64_t>(magnitude);
    }
    return true;
}

// Decimal text of v without help from the host.
int32_t decimalText(int64_t v, char16_t* out) {
    char16_t digits[24];
    int32_t n = 0;
    // Negating in unsigned arithmetic keeps INT64_MIN representable, since its magnitude does not
    // fit in int64_t.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int32_t length = 0;
    if (v < 0) out[length++] = u'-';
    while (n > 0) out[length++] = digits[--n];
    out[length] = 0;
    return length;
}

// Reads a counter as an integer, or as text when the registry holds another type. False when the
// value cannot be read or is not a valid counter.
bool readCounter(const char16_t* key, int32_t keyLength, int64_t* value, bool trace) {
    // The size is in bytes, so an 8-byte integer read fills value directly.
    int64_t size = sizeof *value;
    uint32_t status = host::registryGet(key, keyLength, host::HX_VALUE_INTEGER, value, &size);
    if (status == 0) {
        if (trace) printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%lli", "hxnrlget", static_cast<int>(keyLength), key,
                  static_cast<long long>(*value));
        return true;
    }
    // Only a value of another type falls through to the text read; an absent key returns false
    // without a report.
    if (!isOtherType(status)) {
        if (status != host::HX_STATUS_NOT_FOUND) reportFailure(status, u"hxNameValueGet", key, keyLength, "hxnrlimit");
        return false;
    }
    char16_t text[kWordCapacity];
    int32_t length = 0;
    if (readText(key, keyLength, text, kWordCapacity, &length, "hxnrlimit") != 0) return false;
    if (!parseCounter(text, length, value)) {
        // Reports the bad text, the key and the accepted range from -2^53 to 2^53.
        const SinkArg args[] = {host::sinkI64(length), host::sinkText16(text, length), host::sinkI64(keyLength),
                                host::sinkText16(key, keyLength), host::sinkI64(-kTwoTo53), host::sinkI64(kTwoTo53)};
        sinkDirect(RNG_ERROR, RNG_MSG_COUNTER_BAD, args, 6);
        return false;
    }
    if (trace) printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%lli", "hxnrlget", static_cast<int>(keyLength), key,
              static_cast<long long>(*value));
    return true;
}

// Writes a counter as an integer; a registry that refuses the type gets its decimal text.
void writeCounter(const char16_t* key, int32_t keyLength, int64_t value, bool trace) {
    uint32_t status = host::registrySet(key, keyLength, host::HX_VALUE_INTEGER, &value, sizeof value);
    // An absent key on write is treated as success, like a stored integer.
    if (status == 0 || status == host::HX_STATUS_NOT_FOUND) {
        if (trace) printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%lli", "hxnrlset", static_cast<int>(keyLength), key,
                  static_cast<long long>(value));
        return;
    }
    if (!isOtherType(status)) {
        reportFailure(status, u"hxNameValueSet", key, keyLength, "hxnrlimit");
        return;
    }
    char16_t text[32];
    int32_t length = 0;
    void* sink = host::messageSink();
    // The sink's number formatter is used when there is one; with no sink, a failure, or a length
    // outside 1 to 31 (too long for the 32-unit buffer), decimalText writes the digits itself.
    if (!sink || host::sinkFormatNumber(sink, u"%lli", text, 32, &length, value) != 0 || length < 1 || length > 31)
        length = decimalText(value, text);
    text[length] = 0;
    writeText(key, keyLength, text, length, "hxnrlimit");
    if (trace) printLine(host::HX_LINE_TRACE, u"%hs(%.*S)='%.*S'", "hxnrlset", static_cast<int>(keyLength), key,
              static_cast<int>(length), text);
}

}  // namespace

int32_t wideLength(const char16_t* text) {
    int32_t n = 0;
    if (text)
        while (text[n] != 0) ++n;
    return n;
}

// The returned length is 0 whenever the read failed or the key is absent, because readText resets
// it first.
int32_t hxnrtget(const char16_t* key, int32_t keyLength, char16_t* buffer, int32_t capacity) {
    keyLength = keyLengthOf(key, keyLength);
    bool trace = tracing();
    int32_t length = 0;
    readText(key, keyLength, buffer, capacity, &length, "hxnrtget");
    // The trace prints an empty text when capacity is below 1, since the buffer was then never
    // written.
    if (trace)
        printLine(host::HX_LINE_TRACE, u"%hs(%.*S)='%s'", "hxnrtget", static_cast<int>(keyLength), key,
                  capacity > 0 ? buffer : u"");
    return length;
}

double hxnrdget(const char16_t* key, int32_t keyLength, double fallback) {
    keyLength = keyLengthOf(key, keyLength);
    bool trace = tracing();
    double value = fallback;
    int64_t size = sizeof value;
    uint32_t status = host::registryGet(key, keyLength, host::HX_VALUE_DOUBLE, &value, &size);
    if (status != 0) {
        // Any failed read restores fallback, so a partial write into value cannot leak out.
        value = fallback;
        if (status != host::HX_STATUS_NOT_FOUND) reportFailure(status, u"hxNameValueGet", key, keyLength, "hxnrdget");
    }
    if (trace) printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%20g", "hxnrdget", static_cast<int>(keyLength), key, value);
    return value;
}

int64_t hxnrlimit(const char16_t* key, int32_t keyLength, int64_t fallback) {
    keyLength = keyLengthOf(key, keyLength);
    bool trace = tracing();
    int64_t result;
    // An unset key is seeded with fallback and that value is returned without counting it down, so
    // its first use costs nothing.
    if (!host::registryIsSet(key, keyLength)) {
        writeCounter(key, keyLength, fallback, trace);
        result = fallback;
    } else {
        int64_t value = 0;
        // An unreadable stored value is replaced by RNG_DEFAULT_LIMIT, then counted down like any
        // other: 100 becomes 99.
        if (!readCounter(key, keyLength, &value, trace)) {
            value = RNG_DEFAULT_LIMIT;
            if (trace)
                printLine(host::HX_LINE_ERROR,
                          u"hxNameValueGet failed for %.*S in %hs. The existing value may not be a HXChar string "
                          u"or QPRLONG.",
                          static_cast<int>(keyLength), key, "hxnrlimit");
        }
        // Counting down from 0 or below (as far as -2^63) gives -1 without ever going past it, so
        // every 64-bit value is a defined limit: one that is used up stays used up.
        result = value > 0 ? value - 1 : -1;
        // Reached when the stored value was 1: this is the last message that passes, so the note
        // is issued once, and the next call stores -1.
        if (result == 0) {
            const SinkArg args[] = {host::sinkI64(keyLength), host::sinkText16(key, keyLength)};
            sinkDirect(RNG_NOTE, RNG_MSG_LIMIT_REACHED, args, 2);
        }
        writeCounter(key, keyLength, result, trace);
    }
    if (trace)
        printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%lli", "hxnrlimit", static_cast<int>(keyLength), key,
                  static_cast<long long>(result));
    return result;
}

int32_t hxnrlook(const char16_t* key, int32_t keyLength, int32_t fallback, const LookWord* words,
                 int32_t wordCount) {
    keyLength = keyLengthOf(key, keyLength);
    bool trace = tracing();
    char16_t value[kWordCapacity];
    int32_t length = 0;
    readText(key, keyLength, value, kWordCapacity, &length, "hxnrlook");
    while (length > 0 && value[length - 1] == u' ') --length;
    int32_t result = fallback;
    if (length > 0) {
        for (int32_t i = 0; i < length; ++i) value[i] = upperOf(value[i]);
        bool matched = false;
        // The scan stops at the first match, and each word compared is traced with == or !=.
        for (int32_t w = 0; w < wordCount && !matched; ++w) {
            int32_t wordLength = wideLength(words[w].word);
            matched = sameWord(value, length, words[w].word, wordLength);
            if (trace)
                printLine(host::HX_LINE_TRACE, matched ? u"%hs(%.*S) '%.*S' == '%.*S' %i" : u"%hs(%.*S) '%.*S' != '%.*S' %i",
                          "hxnrlook", static_cast<int>(keyLength), key, static_cast<int>(length), value,
                          static_cast<int>(wordLength), words[w].word, static_cast<int>(words[w].value));
            if (matched) result = words[w].value;
        }
        // An unknown word is reported and the key emptied, so later calls find it empty and return
        // fallback with no further report.
        if (!matched) {
            const SinkArg args[] = {host::sinkI64(length), host::sinkText16(value, length), host::sinkI64(keyLength),
                                    host::sinkText16(key, keyLength)};
            sinkDirect(RNG_ERROR, RNG_MSG_WORD_UNKNOWN, args, 4);
            writeText(key, keyLength, u"", 0, "hxnrtset");
            if (trace)
                printLine(host::HX_LINE_TRACE, u"%hs(%.*S)='%s'", "hxnrtset", static_cast<int>(keyLength), key, u"");
        }
    }
    if (trace)
        printLine(host::HX_LINE_TRACE, u"%hs(%.*S)=%i '%.*S'", "hxnrlook", static_cast<int>(keyLength), key,
                  static_cast<int>(result), static_cast<int>(length), value);
    return result;
}

uint32_t rngMessage(int32_t severity, uint32_t code, const SinkArg* args, int32_t count) {
    void* sink = host::messageSink();
    if (!sink) return 0;
    // Only info-level messages or lower can have their severity raised or lowered by the severity
    // setting; notes and above keep theirs.
    if (severity < RNG_NOTE)
        severity = hxnrlook(kSeverityKey, 0, severity, kSeverityWords,
                            static_cast<int32_t>(sizeof kSeverityWords / sizeof kSeverityWords[0]));
    // The threshold defaults to RNG_ERROR, so without the setting only errors pass.
    int32_t threshold = hxnrlook(kMessagesKey, 0, RNG_ERROR, kThresholdWords,
                                 static_cast<int32_t>(sizeof kThresholdWords / sizeof kThresholdWords[0]));
    // Messages under the threshold return before any limit is counted, so dropped messages do not
    // use up the limits.
    if (severity < threshold) return 0;
    // Notes and anything below share the note limit and go out as notes; warnings and errors share
    // the error limit. A negative result means the limit is used up.
    if (severity <= RNG_NOTE) {
        if (hxnrlimit(kNoteLimitKey, 0, RNG_DEFAULT_LIMIT) < 0) return 0;
        severity = RNG_NOTE;
    } else if (hxnrlimit(kErrorLimitKey, 0, RNG_DEFAULT_LIMIT) < 0) {
        return 0;
    }
    uint32_t status = host::sinkMessage(sink, severity, code, args, count);
    // A failing sink status is itself reported as an error straight to the sink, and that second
    // status is not examined.
    if (status != 0) host::sinkMessage(sink, RNG_ERROR, status, nullptr, 0);
    return status;
}

// ---- dumps ------------------------------------------------------------------------------------

namespace {

// Entry n - 1 prints n index and value pairs; 32-bit words as eight hex digits, 64-bit ones as
// sixteen.
const char16_t* const kDump32Formats[] = {
    u"   %3i: %8x",
    u"   %3i: %8x  %3i: %8x",
    u"   %3i: %8x  %3i: %8x  %3i: %8x",
    u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x",
};
const char16_t* const kDump64Formats[] = {
    u"   %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx",
};
constexpr char16_t kOmitted[] = u"        Further elements omitted.";

// memcpy reads each element at any alignment and without aliasing concerns.
template <typename Word>
Word wordAt(const void* words, int32_t i) {
    Word w;
    std::memcpy(&w, static_cast<const unsigned char*>(words) + static_cast<size_t>(i) * sizeof(Word), sizeof w);
    return w;
}

// Prints up to four (index, value) pairs starting at `first` on one line. Every format takes all
// four pairs' worth of arguments; a shorter format simply reads fewer of them.
template <typename Word, typename Printed>
void dumpLine(void* sink, const char16_t* const* formats, const void* words, int32_t first, int32_t n) {
    int i[4];
    Printed v[4];
    for (int k = 0; k < 4; ++k) {
        // Unused slots repeat the first element, so every argument passed is initialised and read
        // from inside the array even when the format reads fewer.
        int32_t index = first + (k < n ? k : 0);
        i[k] = static_cast<int>(index);
        v[k] = static_cast<Printed>(wordAt<Word>(words, index));
    }
    // n is 1 to 4 here, as dumpWords guarantees, selecting the format with exactly n pairs.
    host::sinkPrinter(sink)(sink, host::HX_LINE_DUMP, formats[n - 1], 0, i[0], v[0], i[1], v[1], i[2], v[2], i[3],
                            v[3]);
}

template <typename Word, typename Printed>
void dumpWords(const char16_t* const* formats, const void* words, int32_t total, int32_t count) {
    void* sink = host::messageSink();
    if (!sink) return;
    // Example: total 10, count 6 gives n = 6, printed as a line of 4 and a line of 2, then the
    // omission line because 6 < 10. A negative count prints no elements.
    int32_t n = count < 0 ? 0 : (count < total ? count : total);
    for (int32_t first = 0; first < n; first += 4) {
        int32_t onLine = n - first < 4 ? n - first : 4;
        dumpLine<Word, Printed>(sink, formats, words, first, onLine);
    }
    // The omission line appears only when some elements were left out, including when count is 0
    // and total is not.
    if (n < total) host::sinkPrinter(sink)(sink, host::HX_LINE_DUMP, kOmitted, 0);
}

}  // namespace

// 32-bit elements printed through the unsigned arguments that %x reads.
void dumpWords32(const void* words, int32_t total, int32_t count) {
    dumpWords<uint32_t, unsigned>(kDump32Formats, words, total, count);
}

// 64-bit elements printed through the unsigned long long arguments that %llx reads.
void dumpWords64(const void* words, int32_t total, int32_t count) {
    dumpWords<uint64_t, unsigned long long>(kDump64Formats, words, total, count);
}

}  // namespace rng
}  // namespace qpr

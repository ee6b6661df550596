// The message sink of the second service vector: number formatting, line printing in the
// module's printf-style 16-bit formats, and catalogue messages for RNG codes and statuses.
//
// Formats: %% ; %c ; %i %d %u %x %X with h, l, ll, I64 sizes ; %e %f %g %E %G ; %s, %S and %ls are
// 16-bit text, %hs 8-bit text; flags - + 0 space #, a width and a precision, either of which may
// be '*'. A precision on a text is its length in characters. Anything else is copied as it stands.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "hxhost/messages.h"
#include "hxhost/services2.h"

namespace hx {

namespace hh = qpr::host;

namespace {

// One parsed % directive. A width or precision of -1 means none was given.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    int size = 0;  // -1 h, 0 none, 1 l, 2 ll
    char conversion = 0;
};

// Only %c and text conversions are padded here, and only the '-' flag matters. The width counts
// UTF-8 bytes: width 5 around "é", which is 2 bytes, adds 3 spaces.
std::string pad(std::string text, const Conversion& conv) {
    if (conv.width > 0 && static_cast<int>(text.size()) < conv.width) {
        std::string fill(static_cast<size_t>(conv.width) - text.size(), ' ');
        bool left = conv.flags.find('-') != std::string::npos;
        text = left ? text + fill : fill + text;
    }
    return text;
}

// Rebuilds a narrow C format so snprintf does the numeric work; '*' values were already turned
// into numbers. Flags "0", width 8, size "ll" and 'x' give "%08llx". A negative precision is left
// out.
std::string cFormat(const Conversion& conv, const char* size, char conversion) {
    std::string f = "%" + conv.flags;
    if (conv.width >= 0) f += std::to_string(conv.width);
    if (conv.precision >= 0) f += "." + std::to_string(conv.precision);
    return f + size + conversion;
}

template <typename T>
std::string printOne(const std::string& format, T value) {
    char buffer[512];
    // A negative result gives empty text. Output longer than 511 characters is cut to what the
    // buffer holds.
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    if (n < 0) return {};
    return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// The precision limits UTF-16 units read, and reading stops at a zero unit. A null pointer prints
// "(null)".
std::string text16(const char16_t* p, int precision) {
    if (!p) return "(null)";
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && p[n] != 0) ++n;
    return narrowUtf16(p, n);
}

std::string text8(const char* p, int precision) {
    if (!p) return "(null)";
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && p[n] != 0) ++n;
    return std::string(p, n);
}

// Renders a 16-bit format with its arguments.
std::string render(const char16_t* format, va_list args) {
    std::string out;
    if (!format) return out;
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            const char16_t* start = p;
            while (*p && *p != u'%') ++p;
            // Literal runs are converted as a whole, so surrogate pairs inside them stay joined.
            out += narrowUtf16(start, static_cast<size_t>(p - start));
            continue;
        }
        const char16_t* start = p++;
        Conversion conv;
        while (*p == u'-' || *p == u'+' || *p == u'0' || *p == u' ' || *p == u'#') conv.flags += static_cast<char>(*p++);
        // A '*' width is taken from the next int argument. A negative one means left-justified
        // with its absolute value.
        if (*p == u'*') {
            conv.width = va_arg(args, int);
            if (conv.width < 0) conv.flags += '-', conv.width = -conv.width;
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') conv.width = (conv.width < 0 ? 0 : conv.width) * 10 + (*p++ - u'0');
        }
        if (*p == u'.') {
            ++p;
            conv.precision = 0;
            if (*p == u'*') {
                // A negative '*' precision is kept. cFormat then leaves it out, and text16 and
                // text8 read with no limit.
                conv.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') conv.precision = conv.precision * 10 + (*p++ - u'0');
            }
        }
        // 'h' matters only for %s and %S, where it selects 8-bit text; integers with 'h' take the
        // plain int branch. I64 counts the same as ll.
        if (*p == u'h') conv.size = -1, ++p;
        else if (p[0] == u'l' && p[1] == u'l') conv.size = 2, p += 2;
        else if (*p == u'l') conv.size = 1, ++p;
        else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') conv.size = 2, p += 3;
        conv.conversion = static_cast<char>(*p);
        // The pointer advances only past a real character, so a format ending in '%' stops at its
        // terminator.
        if (*p) ++p;
        switch (conv.conversion) {
            case '%': out += '%'; break;
            case 'c': out += pad(std::string(1, static_cast<char>(va_arg(args, int))), conv); break;
            case 'i':
            case 'd':
                if (conv.size == 2) out += printOne(cFormat(conv, "ll", 'd'), va_arg(args, long long));
                else if (conv.size == 1) out += printOne(cFormat(conv, "l", 'd'), va_arg(args, long));
                else out += printOne(cFormat(conv, "", 'd'), va_arg(args, int));
                break;
            case 'u':
            case 'x':
            case 'X':
                if (conv.size == 2) out += printOne(cFormat(conv, "ll", conv.conversion), va_arg(args, unsigned long long));
                else if (conv.size == 1) out += printOne(cFormat(conv, "l", conv.conversion), va_arg(args, unsigned long));
                else out += printOne(cFormat(conv, "", conv.conversion), va_arg(args, unsigned));
                break;
            // Each floating conversion reads a double and drops any size prefix.
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
                out += printOne(cFormat(conv, "", conv.conversion), va_arg(args, double));
                break;
            case 's':
            case 'S':
                if (conv.size == -1) out += pad(text8(va_arg(args, const char*), conv.precision), conv);
                else out += pad(text16(va_arg(args, const char16_t*), conv.precision), conv);
                break;
            // Unknown conversions are copied from '%' through the conversion character and take no
            // argument: "%q" stays "%q".
            default:
                out += narrowUtf16(start, static_cast<size_t>(p - start));
        }
    }
    return out;
}

// Lets formatNumber hand its one value to render.
std::string renderArgs(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = render(format, args);
    va_end(args);
    return s;
}

// ---- catalogue --------------------------------------------------------------------------------

struct CatalogueText {
    uint32_t code;
    const char* text;
};

// The %n placeholders are filled by substituteInserts from the message's inserts, in the order the
// sink arguments were given. Lookup is linear and the first match wins.
const CatalogueText kCatalogue[] = {
    {0x8c7fe80b, "The random-number method name is not known; MTHYBRID is used."},
    {0x8c7fe80c, "This processor has no RDRAND instruction; MTHYBRID is used."},
    {0x8c7fe80d, "A seed was given to a random-number method that takes none."},
    {0x8c7fe80f, "A key was given to a random-number method that takes none."},
    {0x8c7fe810, "The random-number key is out of range, negative or not an integer."},
    {0x8c7fe817, "The seed %1 is ignored: method %2 takes no seed."},
    {0x8c7fe818, "The seed number %1 does not fit method %3 (largest seed %2); seed %4 is used."},
    {0x8c7fe819, "The seed number %1 was reduced to %3, which lies outside 1 to %2."},
    {0x8c7fe81a, "The key %1 is ignored: method %2 takes no key."},
    {0x8c7fe81b, "The key number %1 is not an integer from 0 to %2 for method %3."},
    {0x8c7fe81c, "The key %1 is larger than %2, the largest key method %3 takes here."},
    {0x8c7fe828, "Random-number method %1 is in use."},
    {0x8c7fe829, "Random-number method %1 is in use with seed %2."},
    {0x8c7fe82a, "Random-number method %1 is in use with seed %2 and key %4."},
    {0x8c7fe851, "Random-number method record filled: %1."},
    {0x8c7fe852, "Random-number method %1 needs %2 bytes of state."},
    {0x8c7fe8c8, "The value '%2' of %4 is not an integer from %5 to %6."},
    {0x8c7fe8c9, "The value '%2' of %4 is not one of the words this setting accepts; the setting is cleared."},
    {0x8c7fe8ca, "The message limit %2 has been used up; further messages of this kind are not shown."},
    {0x803fc002, "There is no random-number object."},
    {0x803fc26a, "The name is not in the registry."},
    {0x803fc009, "The registry holds a value of another type."},
    {0x803fc264, "The registry holds a value of another type."},
};

// to_chars with no format gives the shortest text that reads back as the same double: 0.1 prints
// as "0.1".
std::string shortestDouble(double d) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

// The double bits are copied rather than converted. A text's length acts as a precision, so a
// negative length reads up to the terminator. Unknown kinds print "?".
std::string insertText(const hh::SinkArg& a) {
    switch (a.kind) {
        case hh::SINK_ARG_DOUBLE: {
            double d;
            std::memcpy(&d, &a.bits, sizeof d);
            return shortestDouble(d);
        }
        case hh::SINK_ARG_U64: return std::to_string(a.bits);
        case hh::SINK_ARG_I64: return std::to_string(static_cast<int64_t>(a.bits));
        case hh::SINK_ARG_TEXT8: return text8(static_cast<const char*>(a.text), a.length);
        case hh::SINK_ARG_TEXT16: return text16(static_cast<const char16_t*>(a.text), a.length);
        default: return "?";
    }
}

// ---- the sink's operations --------------------------------------------------------------------

uint32_t formatNumber(void*, const char16_t* format, int64_t, char16_t* buffer, int32_t chars, int32_t* length,
                      int64_t value) {
    // The value is passed as a long long, so the format should take one 64-bit integer such as
    // %lld or %I64d. The output is cut to chars - 1 units plus a zero, and *length leaves the zero
    // out: chars 4 with "12345" gives "123" and length 3.
    if (!buffer || chars < 1) return 0x803fc26b;
    std::u16string text = widenUtf8(renderArgs(format, static_cast<long long>(value)));
    size_t n = text.size() < static_cast<size_t>(chars - 1) ? text.size() : static_cast<size_t>(chars - 1);
    std::memcpy(buffer, text.data(), n * 2);
    buffer[n] = 0;
    if (length) *length = static_cast<int32_t>(n);
    return 0;
}

// The variadic arguments follow zero. With no current host the line is dropped, and 0 is still
// returned.
uint32_t printLine(void*, int32_t level, const char16_t* format, int64_t zero, ...) {
    va_list args;
    va_start(args, zero);
    std::string text = render(format, args);
    va_end(args);
    Message m{};
    m.kind = Message::Kind::Line;
    m.level = level;
    m.text = text;
    if (Host* h = Host::current()) h->addMessage(std::move(m));
    return 0;
}

uint32_t message(void*, int32_t severity, uint32_t code, const hh::SinkArg* args, int32_t count) {
    Message m{};
    m.kind = Message::Kind::Rng;
    m.severity = severity;
    m.code = code;
    // A null args pointer or a count of 0 or less gives no inserts.
    for (int32_t i = 0; args && i < count; ++i) m.inserts.push_back(insertText(args[i]));
    char prefix[32];
    // Severity 2 with code 0x8c7fe828 gives the prefix "RNG 2 0x8c7fe828: ".
    std::snprintf(prefix, sizeof prefix, "RNG %d 0x%08x: ", severity, code);
    m.text = prefix + substituteInserts(rngCatalogueText(code), m.inserts);
    if (Host* h = Host::current()) h->addMessage(std::move(m));
    return 0;
}

}  // namespace

// Returns null for unknown codes so callers can tell them apart; rngCatalogueText puts a generic
// sentence in their place.
const char* rngCatalogueEntry(uint32_t code) {
    for (const CatalogueText& entry : kCatalogue)
        if (entry.code == code) return entry.text;
    return nullptr;
}

const char* rngCatalogueText(uint32_t code) {
    const char* text = rngCatalogueEntry(code);
    return text ? text : "The host reported a status.";
}

// sinkObject must already be sized by installServices2. The three functions fill its words before
// its address goes into the vector.
void installSink(Host&, Services2State& state) {
    state.sinkObject[hh::HX_SINK_FORMAT_NUMBER] = reinterpret_cast<void*>(&formatNumber);
    state.sinkObject[hh::HX_SINK_PRINT_LINE] = reinterpret_cast<void*>(&printLine);
    state.sinkObject[hh::HX_SINK_MESSAGE] = reinterpret_cast<void*>(&message);
    state.vector[hh::HX2_MESSAGE_SINK] = state.sinkObject.data();
}

}  // namespace hx

// The `info` verb: the records the host reads from the module (image information, module
// descriptor, version record), as raw bytes and decoded, with the file loaded and its exports.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "tools/qpr/driver.h"

namespace qpr::driver {

namespace {

// How a field of a record is shown.
enum class FieldKind {
    Text,         // NUL-padded text inside the record, `width` bytes
    U16,
    U32,
    U64,
    Pointer,      // an address, shown in hex
    TextPointer,  // an address of a NUL-terminated text, shown as the text
};

// One field of a decoded record: `offset` counts bytes from the start of the record, and `width`
// matters only for `Text`. The tables below must keep every offset plus its read size inside the
// record, because nothing checks it.
struct Field {
    const char* name;
    size_t offset;
    FieldKind kind;
    size_t width;  // Text only
};

// These fields cover image-information bytes 0 to 127. `infoJson` checks the bytes after them
// separately: a copy of the version record from byte 128, and a tail at bytes 336 to 351.
const Field IMAGE_FIELDS[] = {
    {"marker", 0, FieldKind::Text, 24},
    {"magic", 24, FieldKind::U32, 0},
    {"value_28", 28, FieldKind::U32, 0},
    {"release", 32, FieldKind::Text, 6},
    {"release_full", 38, FieldKind::Text, 20},
    {"build_date", 58, FieldKind::Text, 30},
    {"descriptor_slot", 88, FieldKind::Pointer, 0},
    {"notice", 96, FieldKind::TextPointer, 0},
    {"text_104", 104, FieldKind::Text, 8},
    {"descriptor", 112, FieldKind::Pointer, 0},
    {"value_120", 120, FieldKind::U64, 0},
};

// These fields cover descriptor bytes 0 to 75. The last field is the 4-byte value at offset 72.
const Field DESCRIPTOR_FIELDS[] = {
    {"value_0", 0, FieldKind::U16, 0},
    {"value_2", 2, FieldKind::U16, 0},
    {"value_4", 4, FieldKind::U32, 0},
    {"value_8", 8, FieldKind::U32, 0},
    {"name", 12, FieldKind::Text, 12},
    {"vector_builder", 24, FieldKind::Pointer, 0},
    {"value_32", 32, FieldKind::U32, 0},
    {"value_36", 36, FieldKind::U32, 0},
    {"value_40", 40, FieldKind::U32, 0},
    {"value_44", 44, FieldKind::U32, 0},
    {"function_48", 48, FieldKind::Pointer, 0},
    {"forwarder", 56, FieldKind::Pointer, 0},
    {"function_64", 64, FieldKind::Pointer, 0},
    {"value_72", 72, FieldKind::U32, 0},
};

// These are seventeen 8-byte words at offsets 0 to 128. `infoJson` separately checks that the
// record is zero from byte 136 (17 * 8) to its end.
const Field VERSION_FIELDS[] = {
    {"build_id", 0, FieldKind::TextPointer, 0},
    {"build_tree", 8, FieldKind::TextPointer, 0},
    {"word_2", 16, FieldKind::TextPointer, 0},
    {"build_time", 24, FieldKind::U64, 0},
    {"base", 32, FieldKind::TextPointer, 0},
    {"word_5", 40, FieldKind::TextPointer, 0},
    {"word_6", 48, FieldKind::TextPointer, 0},
    {"word_7", 56, FieldKind::TextPointer, 0},
    {"word_8", 64, FieldKind::TextPointer, 0},
    {"version", 72, FieldKind::TextPointer, 0},
    {"word_10", 80, FieldKind::TextPointer, 0},
    {"word_11", 88, FieldKind::TextPointer, 0},
    {"hotfix_field", 96, FieldKind::TextPointer, 0},
    {"word_13", 104, FieldKind::TextPointer, 0},
    {"description_field", 112, FieldKind::TextPointer, 0},
    {"word_15", 120, FieldKind::TextPointer, 0},
    {"build_date_time", 128, FieldKind::TextPointer, 0},
};

// Copying with `memcpy` reads a field at any offset, even an unaligned one, without breaking
// aliasing rules. It is also how the address-sized words are read as pointers.
template <typename T>
T readAt(const uint8_t* record, size_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// The text stops at the first NUL or at `width`, whichever comes first. For example, "abc"
// followed by three NULs with width 6 gives "abc", and six letters with no NUL give all six.
std::string paddedText(const uint8_t* p, size_t width) {
    size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The texts the records point at live in the module's data; a runaway text stops at 4096 bytes.
std::string textAt(const char* p) {
    size_t n = 0;
    while (n < 4096 && p[n] != 0) ++n;
    return std::string(p, n);
}

// Twenty-four bytes hold "0x", sixteen hex digits and the NUL of a 64-bit address.
std::string addressHex(uintptr_t p) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, p);
    return text;
}

// A `TextPointer` is followed into this process's memory, so it must point into the loaded module.
// A null pointer becomes JSON null rather than being read.
Json fieldJson(const uint8_t* record, const Field& f) {
    switch (f.kind) {
    case FieldKind::Text: return paddedText(record + f.offset, f.width);
    case FieldKind::U16: return readAt<uint16_t>(record, f.offset);
    case FieldKind::U32: return readAt<uint32_t>(record, f.offset);
    case FieldKind::U64: return readAt<uint64_t>(record, f.offset);
    case FieldKind::Pointer: return addressHex(readAt<uintptr_t>(record, f.offset));
    case FieldKind::TextPointer: {
        auto p = readAt<const char*>(record, f.offset);
        return p ? Json(textAt(p)) : Json();
    }
    }
    // This is reached only when `kind` holds none of the listed kinds.
    return Json();
}

// `N` is deduced from the array, so each table is decoded whole, in its own order.
template <size_t N>
Json decode(const uint8_t* record, const Field (&fields)[N]) {
    Json j;
    for (const auto& f : fields) j[f.name] = fieldJson(record, f);
    return j;
}

// With `n` equal to 0 this answers true.
bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// `image` and `descriptor` are addresses the module handed out, valid only while `runInfo`'s
// session is open. `version` is this driver's own copy, filled by `versionRecord`.
struct Records {
    std::string path;
    const uint8_t* image;
    const uint8_t* descriptor;
    uint8_t version[hx::VERSION_RECORD_BYTES];
    std::vector<std::string> exports;
};

Json infoJson(const Records& r) {
    Json j;
    j["module"] = r.path;
    j["image_information_hex"] = toHex(r.image, hx::IMAGE_INFORMATION_BYTES);
    j["descriptor_hex"] = toHex(r.descriptor, hx::DESCRIPTOR_BYTES);
    j["version_record_hex"] = toHex(r.version, hx::VERSION_RECORD_BYTES);
    j["exports"] = r.exports;

    // The word at 88 should hold the address of the record's own byte 112, where the descriptor
    // address lies. The word at 112 should equal the descriptor the module returned. Bytes 128
    // onward should repeat the version record byte for byte.
    Json image = decode(r.image, IMAGE_FIELDS);
    image["descriptor_slot_is_own_word_112"] =
        readAt<uintptr_t>(r.image, 88) == reinterpret_cast<uintptr_t>(r.image + 112);
    image["descriptor_matches"] = readAt<const uint8_t*>(r.image, 112) == r.descriptor;
    image["version_record_matches_hxvercn1"] =
        std::memcmp(r.image + 128, r.version, hx::VERSION_RECORD_BYTES) == 0;
    image["tail_zero"] = allZero(r.image + 336, 16);
    j["image_information"] = image;
    j["descriptor"] = decode(r.descriptor, DESCRIPTOR_FIELDS);
    Json version = decode(r.version, VERSION_FIELDS);
    // The version tail starts after the seventeen decoded words.
    version["tail_zero"] = allZero(r.version + 17 * 8, hx::VERSION_RECORD_BYTES - 17 * 8);
    j["version_record"] = version;
    return j;
}

// Classic dump lines: offset, sixteen bytes in hex, the printable ones as text.
void hexDump(std::ostream& out, const uint8_t* p, size_t n) {
    for (size_t line = 0; line < n; line += 16) {
        char head[32];
        std::snprintf(head, sizeof head, "  %04zx ", line);
        out << head;
        std::string ascii;
        // A short last line is padded with three spaces per missing byte, so its text column lines
        // up. For example, with `n` = 20 the second line shows 4 bytes and 12 blanks.
        for (size_t i = line; i < line + 16; ++i) {
            if (i < n) {
                out << ' ' << toHex(p + i, 1);
                ascii += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.';
            } else {
                out << "   ";
            }
        }
        out << "  " << ascii << "\n";
    }
}

// Keys are padded to 32 columns, and a longer key gets one space. Texts are quoted, and other
// values go through `writeJson`. Unsigned values above 9 also get their hex form, so 255 shows as
// "255 (0x255)"… more precisely as "255 (0xff)"; values up to 9 read the same either way.
void printFields(std::ostream& out, const Json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        std::string shown = it.value().is_string() ? "\"" + it.value().get<std::string>() + "\""
                                                   : writeJson(it.value());
        if (it.value().is_number_unsigned() && it.value().get<uint64_t>() > 9) {
            char hex[24];
            std::snprintf(hex, sizeof hex, " (0x%" PRIx64 ")", it.value().get<uint64_t>());
            shown += hex;
        }
        out << "  " << it.key() << std::string(it.key().size() < 32 ? 32 - it.key().size() : 1, ' ')
            << shown << "\n";
    }
}

// The JSON is built once, and each record's decoded fields come before its raw dump.
void printHuman(std::ostream& out, const Records& r) {
    Json j = infoJson(r);
    out << "module: " << r.path << "\n";
    out << "exports:";
    for (const auto& name : r.exports) out << ' ' << name;
    out << "\n\nimage information (" << hx::IMAGE_INFORMATION_BYTES << " bytes)\n";
    printFields(out, j["image_information"]);
    hexDump(out, r.image, hx::IMAGE_INFORMATION_BYTES);
    out << "\nmodule descriptor (" << hx::DESCRIPTOR_BYTES << " bytes)\n";
    printFields(out, j["descriptor"]);
    hexDump(out, r.descriptor, hx::DESCRIPTOR_BYTES);
    out << "\nversion record (" << hx::VERSION_RECORD_BYTES << " bytes, as hxvercn1 copies it)\n";
    printFields(out, j["version_record"]);
    hexDump(out, r.version, hx::VERSION_RECORD_BYTES);
}

// The session stays owned here until the return, which keeps the module's record addresses valid.
// A module that reports an empty path is named by the `--module` option instead. The version
// record is copied only after both addresses are known to be non-null. Only the JSON form adds the
// host's messages.
int runInfo(DriverContext& ctx) {
    std::unique_ptr<DriverSession> s = ctx.openSession();
    Records r;
    r.path = s->module->path().empty() ? ctx.session.module : s->module->path();
    r.image = s->module->imageInformation();
    r.descriptor = s->module->descriptor();
    if (!r.image || !r.descriptor) throw HostError("the module gave no image information or descriptor");
    s->module->versionRecord(r.version);
    r.exports = s->module->exportedNames();
    if (ctx.json()) {
        Json j = infoJson(r);
        j["messages"] = messagesJson(s->host->messages());
        ctx.out << writeJson(j) << "\n";
    } else {
        printHuman(ctx.out, r);
    }
    return EXIT_RAN;
}

}  // namespace

// The callback only stores the action; `runCommand` calls it after parsing succeeds. `ctx` is
// captured by reference, so it must outlive the action.
void addInfoVerb(CLI::App& app, DriverContext& ctx) {
    CLI::App* sub = app.add_subcommand("info", "Show the module's image information, descriptor and version record");
    sub->callback([&ctx] { ctx.action = [&ctx] { return runInfo(ctx); }; });
}

}  // namespace qpr::driver

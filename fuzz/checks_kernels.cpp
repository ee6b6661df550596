// Every processor build of every dispatched string kernel (abi/cpu.h, `kernel.builds`), the
// baseline included, gives the same answer on the input's texts: the first as the string, the
// second as excerpt, list or to-list, the third as from-list. The generators' builds are the RNG
// harness's.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "abi/cpu.h"
#include "fuzz/harness.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/count_core.h"
#include "strfn/kernels/translate_core.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_translate.h"

namespace fz {

namespace {

// An exact-size copy of a value, so a kernel that reads past it trips the address sanitizer.
struct Exact {
    explicit Exact(const std::string& s) : bytes(new uint8_t[s.size() + 1]), length(static_cast<int64_t>(s.size())) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    std::unique_ptr<uint8_t[]> bytes;
    int64_t length;
    const uint8_t* data() const { return length > 0 ? bytes.get() : nullptr; }
};

// Runs every build the processor has; each answer (anything comparable) must equal the first's.
template <typename Fn, typename Run>
void allBuildsAgree(const Ctx& c, const qpr::cpu::Dispatched<Fn>& kernel, Run run, const char* what) {
    bool first = true;
    decltype(run(kernel.builds.first[0].fn)) expected{};
    for (const qpr::cpu::Build<Fn>& b : kernel.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        auto answer = run(b.fn);
        if (!first && !(answer == expected)) fail(c, what);
        expected = answer;
        first = false;
    }
}

}  // namespace

void checkKernelBuilds(const Ctx& c) {
    const std::vector<hx::CallArg>& args = c.args();
    if (!plainText(args, 0) || !plainText(args, 1)) return;
    const Exact text(args[0].bytes), list(args[1].bytes);
    const Exact from(plainText(args, 2) ? args[2].bytes : std::string());
    const int64_t n = text.length;

    allBuildsAgree(c, qpr::findBytes, [&](qpr::FindBytesFn f) { return f(text.data(), n, list.data(), list.length); },
                   "findBytes builds disagree");
    allBuildsAgree(c, qpr::count::countOccurrences,
                   [&](qpr::count::CountOccurrencesFn f) { return f(text.data(), n, list.data(), list.length); },
                   "countOccurrences builds disagree");
    allBuildsAgree(c, qpr::mb::utf8CharCount, [&](qpr::mb::Utf8CharCountFn f) { return f(text.data(), n); },
                   "utf8CharCount builds disagree");
    allBuildsAgree(c, qpr::mb::utf8StepTo,
                   [&](qpr::mb::Utf8StepToFn f) {
                       int64_t place = 0;
                       const int64_t steps = f(text.data(), &place, n);
                       return std::vector<int64_t>{steps, place};
                   },
                   "utf8StepTo builds disagree");

    qpr::ByteSet set{};
    for (int64_t i = 0; i < list.length; ++i) set.member[list.bytes[i]] = 1;
    for (bool in : {true, false}) {
        allBuildsAgree(c, qpr::firstByteOf, [&](qpr::FirstByteOfFn f) { return f(text.data(), n, set, in); },
                       "firstByteOf builds disagree");
    }

    const int64_t room = c.options().maxLength < n ? c.options().maxLength : n;
    const uint8_t a = list.length > 0 ? list.bytes[0] : ' ', b = list.length > 1 ? list.bytes[1] : a;
    allBuildsAgree(c, qpr::compress::removeByteValues,
                   [&](qpr::compress::RemoveByteValuesFn f) {
                       std::vector<uint8_t> out(static_cast<size_t>(room > 0 ? room : 0) + 1, 0);
                       out.resize(static_cast<size_t>(f(text.data(), n, a, b, out.data(), room)));
                       return out;
                   },
                   "removeByteValues builds disagree");

    qpr::ByteMap byteMap;
    byteMap.identity();
    for (int64_t i = 0; i < from.length && i < list.length; ++i) byteMap.to[from.bytes[i]] = list.bytes[i];
    allBuildsAgree(c, qpr::translateBytes,
                   [&](qpr::TranslateBytesFn f) {
                       std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0);
                       f(byteMap, text.data(), n, out.data());
                       return out;
                   },
                   "translateBytes builds disagree");

    // The UTF-8 map as mb_translate builds it: the i-th character of the from-list becomes the
    // i-th of the to-list.
    auto map = std::make_unique<qpr::mb::Utf8TranslationMap>();
    map->clear(from.length);
    map->addPair(from.data(), from.length, list.data(), list.length);
    const int64_t wide = c.options().maxLength < 4 * n ? c.options().maxLength : 4 * n;
    allBuildsAgree(c, qpr::mb::utf8Translate,
                   [&](qpr::mb::Utf8TranslateFn f) {
                       std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<size_t>(wide > 0 ? wide : 0) + 1]);
                       const int64_t written = f(*map, text.data(), n, area.get(), wide);
                       if (written < 0 || written > wide) fail(c, "utf8Translate wrote outside its room");
                       return std::vector<uint8_t>(area.get(), area.get() + written);
                   },
                   "utf8Translate builds disagree");
}

}  // namespace fz

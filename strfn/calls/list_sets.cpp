// The byte set of a call's list arguments.
#include "strfn/calls/list_sets.h"

#include <cstring>

#include "strfn/calls/args.h"
#include "strfn/kernels/byte_search.h"

namespace qpr {
namespace mb {
namespace {

// Below this source length the bits are tested byte by byte; from it on the kernel's set is
// filled from them, which pays for itself on the longer scan.
constexpr int64_t KERNEL_FROM = 64;

// The first byte of value 1 whose membership in the union of the bytes of values 2..argc is `in`.
double firstByteMatching(const ArgBlock* args, bool in) {
    ListBits bits;
    for (int a = 1; a < args->argc; ++a) {
        const Text list = textArg(args, a);
        for (int64_t i = 0; i < list.length; ++i) bits.add(list.data[i]);
    }
    const Text source = textArg(args, 0);
    if (source.data == nullptr) return 0;
    if (source.length < KERNEL_FROM) {
        for (int64_t i = 0; i < source.length; ++i) {
            if (bits.has(source.data[i]) == in) return static_cast<double>(i + 1);
        }
        return 0;
    }
    ByteSet set;
    for (int b = 0; b < 256; ++b) set.member[b] = bits.has(static_cast<uint8_t>(b)) ? 1 : 0;
    const int64_t at = firstByteOf(source.data, source.length, set, in);
    return at < 0 ? 0 : static_cast<double>(at + 1);
}

}  // namespace

double firstByteInSet(const ArgBlock* args) { return firstByteMatching(args, true); }
double firstByteNotInSet(const ArgBlock* args) { return firstByteMatching(args, false); }

}  // namespace mb
}  // namespace qpr

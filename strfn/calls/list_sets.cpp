// The byte set of a call's list arguments.
#include "strfn/calls/list_sets.h"

#include <cstring>

#include "strfn/calls/args.h"
#include "strfn/kernels/byte_search.h"

namespace qpr {
namespace mb {
namespace {

// The first byte of value 1 whose membership in the union of the bytes of values 2..argc is `in`.
double firstByteMatching(const ArgBlock* args, bool in) {
    ByteSet set;
    std::memset(set.member, 0, sizeof set.member);
    for (int a = 1; a < args->argc; ++a) {
        const Text list = textArg(args, a);
        for (int64_t i = 0; i < list.length; ++i) set.member[list.data[i]] = 1;
    }
    const Text source = textArg(args, 0);
    const int64_t at = firstByteOf(source.data, source.length, set, in);
    return at < 0 ? 0 : static_cast<double>(at + 1);
}

}  // namespace

double firstByteInSet(const ArgBlock* args) { return firstByteMatching(args, true); }
double firstByteNotInSet(const ArgBlock* args) { return firstByteMatching(args, false); }

}  // namespace mb
}  // namespace qpr

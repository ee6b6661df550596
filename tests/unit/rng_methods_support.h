// Support for the generator-method tests: a method record with its own zero-filled state area
// (laid out as in the RNG object) and typed calls through the record's slots; the known-answer
// files are read through known_answers.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "tests/unit/known_answers.h"
#include "tests/unit/linked_module_fixture.h"
#include "rng/method.h"
#include "rng/method_inits.h"

namespace qprtest {

using qpr::rng::RngMethod;

// A record and a state area as big as the RNG object's.
struct MethodBox {
    RngMethod record;
    alignas(8) uint8_t state[2512];

    explicit MethodBox(qpr::rng::InitFn init) {
        std::memset(&record, 0xA5, sizeof record);  // init must zero everything it does not fill
        std::memset(state, 0, sizeof state);
        init(&record, 0);
    }

    template <typename Fn>
    Fn slot(int n) const {
        return reinterpret_cast<Fn>(record.slots[n]);
    }
    bool filled(int n) const { return record.slots[n] != nullptr; }

    uint64_t stateSize() { return slot<qpr::rng::StateSizeFn>(0)(); }
    uint64_t loadBytes(const void* bytes, int32_t length, uint64_t options = 0) {
        return slot<qpr::rng::LoadBytesFn>(3)(state, static_cast<const uint8_t*>(bytes), length, options);
    }
    uint64_t seed32(uint32_t s) { return slot<qpr::rng::Seed32Fn>(4)(state, s); }
    uint64_t seed64(uint64_t s) { return slot<qpr::rng::Seed64Fn>(5)(state, s); }
    uint64_t seedDouble(double s) { return slot<qpr::rng::SeedDoubleFn>(6)(state, s); }
    uint64_t key32(uint32_t k) { return slot<qpr::rng::Seed32Fn>(7)(state, k); }
    uint64_t key64(uint64_t k) { return slot<qpr::rng::Seed64Fn>(8)(state, k); }
    uint64_t keyDouble(double k) { return slot<qpr::rng::SeedDoubleFn>(9)(state, k); }
    uint64_t stream32(uint32_t s) { return slot<qpr::rng::Seed32Fn>(10)(state, s); }
    uint64_t stream64(uint64_t s) { return slot<qpr::rng::Seed64Fn>(11)(state, s); }
    uint64_t seek32(uint32_t p) { return slot<qpr::rng::Seed32Fn>(12)(state, p); }
    uint64_t seek64(uint64_t p) { return slot<qpr::rng::Seed64Fn>(13)(state, p); }
    uint32_t next32() { return slot<qpr::rng::Next32Fn>(14)(state); }
    uint64_t next64() { return slot<qpr::rng::Next64Fn>(15)(state); }
    double uniform(int n) { return slot<qpr::rng::UniformFn>(n)(state); }

    template <typename T>
    T& as() {
        return *reinterpret_cast<T*>(state);
    }
    std::vector<uint8_t> bytes(size_t n) const { return std::vector<uint8_t>(state, state + n); }
};

// A host with the module started, as every generator call may issue messages or ask for seeds.
class MethodTest : public LinkedModuleTest {
protected:
    MethodTest() : LinkedModuleTest(hx::Encoding::Latin1, CHECK_USED_VIOLATIONS) {}
};

}  // namespace qprtest

// The reference host's second service vector (host entry 82), shared by services2_registry.cpp,
// services2_sink.cpp and services2_system.cpp. The layout of what the module sees is in
// abi/host_services2.h; this header holds the host-side state behind it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "abi/host_services2.h"

namespace hx {

// One registry value: text (16-bit), double or integer.
struct RegistryValue {
    int32_t type = qpr::host::HX_VALUE_TEXT;
    std::u16string text;
    double number = 0;
    int64_t integer = 0;
};

struct Services2State {
    // What the module reads through host entry 82, and the objects hanging off it.
    std::vector<void*> vector;             // HX2_VECTOR_WORDS words
    std::vector<void*> sinkObject;         // HX_SINK_WORDS words
    std::vector<void*> caseObject;         // HX_CASE_OBJECT_WORDS words (Unicode service: 120, 123)
    std::vector<void*> transcoderTable;    // HX_TRANSCODER_TABLE_WORDS words
    std::vector<void*> transcoderObject;   // HX_TRANSCODER_WORDS words

    // Registry (both maps behind the lock).
    std::mutex registryMutex;
    std::map<std::string, RegistryValue> registry;
    std::map<std::string, uint32_t> failures;

    // Clock and system information.
    bool clockFrozen = false;
    double frozenAt = 0;
    std::atomic<uint64_t> counter{0};
    qpr::host::ProcessorInfo processorRead{};  // CPUID as read once at installation
    qpr::host::ProcessorInfo processorInfo{};  // what the module is shown (RDRAND switch applied)
    uint8_t contextRecord[64] = {};
};

// Words 120 and 123 of the case-mapping object (vector entry 27) are where the Unicode string
// service is installed.
void** unicodeHolder(Host& host);

// UTF-16 → UTF-8 and back, for keys, names and texts that cross into the host.
std::string narrowUtf16(const char16_t* text, size_t length);
std::u16string widenUtf8(const std::string& utf8);

// Installers of the three parts (called by installServices2).
void installRegistry(Host& host, Services2State& state);
void installSink(Host& host, Services2State& state);
void installSystem(Host& host, Services2State& state);

}  // namespace hx

// Creating and finding the per-session library state.
#include "module/library_state.h"

#include "abi/host.h"
#include "strfn/kernels/bytes.h"
#include "rng/engine/object.h"
#include "abi/host_options.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace {

constexpr const char YEAR_CUTOFF_OPTION[] = "YEARCUTOFF";
// sizeof counts the terminating NUL, so the length passed to getOption is 10, the name without it.
constexpr int64_t YEAR_CUTOFF_OPTION_LENGTH = sizeof YEAR_CUTOFF_OPTION - 1;
static_assert(YEAR_CUTOFF_OPTION_LENGTH == 10, "option name length");

// Gives a zero-filled table of DELIMITER_TABLE_BYTES from the session pool, or null, which each
// caller turns into STATUS_NO_MEMORY.
uint8_t* allocateTable(host::MemoryPool* pool) {
    return static_cast<uint8_t*>(host::allocate(pool, DELIMITER_TABLE_BYTES, host::HX_ALLOC_ZEROED));
}

}  // namespace

uint32_t createLibraryState(void* session) {
    host::MemoryPool* pool = host::sessionPool(session);
    void* block = host::allocate(pool, sizeof(LibraryState), host::HX_ALLOC_SESSION_STATE);
    if (block == nullptr) return STATUS_NO_MEMORY;
    // Registered at once: from here on the session owns the block, complete or not.
    const uint32_t registered = host::registerItem(session, host::HX_ITEM_LIBRARY_STATE, block);
    if (registered != STATUS_OK) return registered;
    LibraryState* state = static_cast<LibraryState*>(block);

    // The session's RNG object, seeded from the "-rngseed" start-up option (0: a fresh seed).
    const uint64_t rngSeed = static_cast<uint32_t>(hostOptionValue("-rngseed"));
    state->rng = rng::createRngObject(session, rngSeed, 0);
    if (state->rng == nullptr) return STATUS_NO_MEMORY;

    state->zeroWord = 0;
    state->marker = bitsToDouble(LIBRARY_STATE_MARKER_BITS);

    const uint32_t option = host::getOption(YEAR_CUTOFF_OPTION, YEAR_CUTOFF_OPTION_LENGTH, &state->yearCutoff, session);
    if (option != STATUS_OK) return option;

    host::fillText8(state->sessionText);
    // The text is trimmed of trailing blanks, so for example "AB" followed by six blanks gives a
    // length of 2.
    state->sessionTextLength = static_cast<uint16_t>(
        trimmedLength(reinterpret_cast<const uint8_t*>(state->sessionText), sizeof state->sessionText));

    state->defaultDelimiters = allocateTable(pool);
    if (state->defaultDelimiters == nullptr) return STATUS_NO_MEMORY;
    // Only the default table is marked; the second table stays all zero.
    markDefaultDelimiters(state->defaultDelimiters);

    state->secondTable = allocateTable(pool);
    if (state->secondTable == nullptr) return STATUS_NO_MEMORY;
    return STATUS_OK;
}

// The state is created on the first lookup for the session. The status that createLibraryState
// returns is not used: only a second lookup decides, and finding no item even then is fatal.
LibraryState* getLibraryState(ArgBlock* args) {
    void* session = callSession(args);
    void* state = host::sessionItem(session, host::HX_ITEM_LIBRARY_STATE);
    if (state == nullptr) {
        createLibraryState(session);
        state = host::sessionItem(session, host::HX_ITEM_LIBRARY_STATE);
        if (state == nullptr) host::fatal(host::HX_FATAL_NO_LIBRARY_STATE);
    }
    return static_cast<LibraryState*>(state);
}

}  // namespace qpr

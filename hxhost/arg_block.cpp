// The argument-block builder (see arg_block.h).
#include "hxhost/arg_block.h"

#include <algorithm>
#include <cstring>

#include "abi/nls.h"

namespace hx {

namespace {

// A fixed result's area is this many guard bytes, then the room, then this many again;
// guardsDisturbed checks both zones byte by byte against GUARD_BYTE.
constexpr size_t GUARD_BYTES = 16;
constexpr uint8_t GUARD_BYTE = 0xFD;

// Clamps negative lengths and capacities to zero. For example, fixedResult(-5) reserves no room,
// only the two guard zones.
int64_t atLeastZero(int64_t n) { return n > 0 ? n : 0; }

}  // namespace

ArgBlockBuilder::ArgBlockBuilder() = default;

// Takes the handle of the host's current session and sets ARG_MULTIBYTE for text from that
// session's NLS record. With no current session, the handle is null and the flag is off.
ArgBlockBuilder::ArgBlockBuilder(Host& host) {
    Session* s = host.currentSession();
    session_ = s ? s->handle() : nullptr;
    multiByteFlag_ = s && qpr::nlsIsMultiByte(s->nls.get());
}

// Hands a growable result's data back to its pool. A fixed area lives in area_ and goes with the
// builder.
ArgBlockBuilder::~ArgBlockBuilder() { releaseResult(); }

// ---- header -----------------------------------------------------------------------------------

void ArgBlockBuilder::setSession(void* handle) {
    session_ = handle;
    // Once the block exists, the header word is written into it directly, so a change between
    // calls needs no new layout. Before that, layOut copies the stored value.
    if (laidOut_) block()->session = handle;
}

void ArgBlockBuilder::setCallForm(uint8_t form) {
    callForm_ = form;
    if (laidOut_) block()->callForm = form;
}

void ArgBlockBuilder::setSiteKind(uint8_t kind) {
    siteKind_ = kind;
    if (laidOut_) block()->siteKind = kind;
}

void ArgBlockBuilder::setSiteWord(uint64_t word) {
    siteWord_ = word;
    if (laidOut_) block()->siteWord = word;
}

void ArgBlockBuilder::setMultiByteFlag(bool on) {
    multiByteFlag_ = on;
    // Rewrites every argument's flags. flagsOf keeps any override in place of the new multi-byte
    // choice.
    if (laidOut_) writeFlags();
}

// ---- arguments --------------------------------------------------------------------------------

int ArgBlockBuilder::append(Arg a) {
    args_.push_back(std::move(a));
    // Adding an argument changes the block's size and resizes values_ and numbers_, which the
    // laid-out entries point into. The next block() or call must therefore lay it out again.
    laidOut_ = false;
    return argc() - 1;
}

int ArgBlockBuilder::addText(const std::string& bytes, int64_t declaredLength) {
    // new[0] still gives a distinct pointer, so an empty text has a value pointer with length 0.
    Arg a{CallArg::Kind::Text, std::unique_ptr<uint8_t[]>(new uint8_t[bytes.size()])};
    if (!bytes.empty()) std::memcpy(a.text.get(), bytes.data(), bytes.size());
    a.length = static_cast<int64_t>(bytes.size());
    a.declaredLength = declaredLength;
    return append(std::move(a));
}

int ArgBlockBuilder::addNumber(double value) {
    Arg a{CallArg::Kind::Number, nullptr};
    a.number = value;
    return append(std::move(a));
}

int ArgBlockBuilder::addNull() { return append(Arg{CallArg::Kind::Null, nullptr}); }
int ArgBlockBuilder::addOut() { return append(Arg{CallArg::Kind::Out, nullptr}); }
int ArgBlockBuilder::addNullOut() { return append(Arg{CallArg::Kind::NullOut, nullptr}); }

int ArgBlockBuilder::add(const CallArg& a) {
    int i = 0;
    switch (a.kind) {
        case CallArg::Kind::Text: i = addText(a.bytes, a.declaredLength); break;
        case CallArg::Kind::Number: i = addNumber(a.number); break;
        case CallArg::Kind::Null: i = addNull(); break;
        case CallArg::Kind::Out: i = addOut(); break;
        case CallArg::Kind::NullOut: i = addNullOut(); break;
    }
    // A flagsOverride of -1 means none. Any value from 0 up is applied to the index just added.
    if (a.flagsOverride >= 0) overrideFlags(i, static_cast<uint8_t>(a.flagsOverride));
    return i;
}

void ArgBlockBuilder::overrideFlags(int i, uint8_t flags) {
    args_[static_cast<size_t>(i)].flagsOverride = flags;
    if (laidOut_) block()->arg(i).flags = flags;
}

bool ArgBlockBuilder::replaceText(int i, uint8_t* bytes, int64_t length) {
    Arg& a = args_[static_cast<size_t>(i)];
    if (a.kind != CallArg::Kind::Text && a.kind != CallArg::Kind::Null) return false;
    a.kind = bytes ? CallArg::Kind::Text : CallArg::Kind::Null;
    a.replaced = bytes;
    a.length = bytes ? length : 0;
    if (!laidOut_) return true;
    // Both kinds are character arguments with the same flags: only the value changes.
    const size_t k = static_cast<size_t>(i);
    // values_ is sized per argument by layOut, so slot k exists for a Null argument too. A null
    // `bytes` also clears the entry's value pointer, as layOut leaves it for Null.
    values_[k] = {a.declaredLength, a.length, bytes};
    block()->arg(i).value = bytes ? &values_[k] : nullptr;
    return true;
}

bool ArgBlockBuilder::replaceNumber(int i, double value) {
    Arg& a = args_[static_cast<size_t>(i)];
    if (a.kind != CallArg::Kind::Number) return false;
    a.number = value;
    // The entry already points at numbers_[k], so writing the double is enough.
    if (laidOut_) numbers_[static_cast<size_t>(i)] = value;
    return true;
}

// Text and null arguments are character arguments; numbers and outputs numeric ones.
uint8_t ArgBlockBuilder::flagsOf(const Arg& a) const {
    if (a.flagsOverride >= 0) return static_cast<uint8_t>(a.flagsOverride);
    const bool character = a.kind == CallArg::Kind::Text || a.kind == CallArg::Kind::Null;
    // Out and NullOut count as numeric here, although layOut gives NullOut no value pointer. A
    // text argument with the multi-byte flag on gets ARG_CHARACTER | ARG_MULTIBYTE.
    if (!character) return qpr::ARG_NUMERIC;
    return static_cast<uint8_t>(qpr::ARG_CHARACTER | (multiByteFlag_ ? qpr::ARG_MULTIBYTE : 0));
}

void ArgBlockBuilder::writeFlags() {
    qpr::ArgBlock* b = block();
    for (int i = 0; i < argc(); ++i) b->arg(i).flags = flagsOf(args_[static_cast<size_t>(i)]);
}

// ---- the block --------------------------------------------------------------------------------

void ArgBlockBuilder::layOut() {
    const int n = argc();
    // The block is rounded up to whole 8-byte words and zeroed. A 20-byte block takes 3 words, and
    // Null and NullOut entries keep a null value and a zero status.
    blockWords_.assign((qpr::argBlockBytes(n) + 7) / 8, 0);
    values_.assign(args_.size(), qpr::CharValue{});
    // Filled with the missing value, so an Out argument that nothing writes reads back as missing.
    numbers_.assign(args_.size(), qpr::missingValue());
    outputs_.clear();
    auto* b = reinterpret_cast<qpr::ArgBlock*>(blockWords_.data());
    b->session = session_;
    b->callForm = callForm_;
    b->siteWord = siteWord_;
    b->siteKind = siteKind_;
    b->argc = n;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const Arg& a = args_[k];
        qpr::ArgEntry& e = b->arg(i);
        e.flags = flagsOf(a);
        if (a.kind == CallArg::Kind::Text) {
            values_[k] = {a.declaredLength, a.length, a.replaced ? a.replaced : a.text.get()};
            e.value = &values_[k];
        } else if (a.kind == CallArg::Kind::Number) {
            numbers_[k] = a.number;
            e.value = &numbers_[k];
        } else if (a.kind == CallArg::Kind::Out) {
            // Out entries share numbers_ with number arguments by index. outputs_ lists them so
            // call can reset only these.
            outputs_.push_back(k);
            e.value = &numbers_[k];
        }
    }
    laidOut_ = true;
}

qpr::ArgBlock* ArgBlockBuilder::block() {
    // The layout is lazy: header setters, replaceText and overrideFlags call block() only after
    // laidOut_ is already true, so they never trigger one.
    if (!laidOut_) layOut();
    return reinterpret_cast<qpr::ArgBlock*>(blockWords_.data());
}

const qpr::ArgBlock* ArgBlockBuilder::laidOutBlock() const {
    // Null until laid out, so status, siteWord and session fall back to the builder's own fields.
    return laidOut_ ? reinterpret_cast<const qpr::ArgBlock*>(blockWords_.data()) : nullptr;
}

// ---- the result place -------------------------------------------------------------------------

void ArgBlockBuilder::numberResult() {
    releaseResult();
    buffer_ = qpr::ResultBuffer{};
    resultKind_ = qpr::ResultKind::Number;
}

void ArgBlockBuilder::growableResult(int64_t maxLength, uint64_t failAt) {
    releaseResult();
    buffer_ = qpr::ResultBuffer{};
    resultKind_ = qpr::ResultKind::Character;
    fixed_ = false;
    maxLength_ = maxLength;
    failAt_ = failAt;
    // The result pool is made once and kept across result changes and calls.
    if (!pool_) pool_.reset(new Pool("result"));
    area_.clear();
    fixedData_ = nullptr;
}

void ArgBlockBuilder::fixedResult(int64_t maxLength) {
    releaseResult();
    buffer_ = qpr::ResultBuffer{};
    resultKind_ = qpr::ResultKind::Character;
    fixed_ = true;
    maxLength_ = maxLength;
    // For maxLength 10, the area is 42 bytes of GUARD_BYTE, and the room is bytes 16 to 25.
    area_.assign(static_cast<size_t>(atLeastZero(maxLength)) + 2 * GUARD_BYTES, GUARD_BYTE);
    fixedData_ = area_.data() + GUARD_BYTES;
}

void ArgBlockBuilder::fillGuards() {
    // Only the guard zones are refilled before each call. The room keeps what the last call wrote.
    std::memset(area_.data(), GUARD_BYTE, GUARD_BYTES);
    std::memset(area_.data() + area_.size() - GUARD_BYTES, GUARD_BYTE, GUARD_BYTES);
}

bool ArgBlockBuilder::guardsDisturbed() const {
    auto isGuard = [](uint8_t b) { return b == GUARD_BYTE; };
    return !std::all_of(area_.begin(), area_.begin() + GUARD_BYTES, isGuard) ||
           !std::all_of(area_.end() - GUARD_BYTES, area_.end(), isGuard);
}

void ArgBlockBuilder::startGrowableResult() {
    releaseResult();
    // Each call starts with null data and the pool's host view. The pool is re-armed to fail its
    // failAt_-th allocation in this call (0: never).
    buffer_ = {maxLength_, 0, nullptr, pool_->asHost(), 0};
    pool_->failAt(failAt_);
}

void ArgBlockBuilder::releaseResult() {
    // Data is released only when the pool owns it, so a pointer the function set elsewhere is
    // never freed. A fixed result keeps its pointer to the room.
    if (!fixed_ && pool_ && buffer_.data && pool_->owns(buffer_.data)) pool_->release(buffer_.data);
    if (!fixed_) buffer_.data = nullptr;
}

// The bytes the result really has room for: a fixed area's size, or the growable block's size,
// each no more than the capacity the function reports.
int64_t ArgBlockBuilder::resultRoom() const {
    if (resultKind_ == qpr::ResultKind::Number) return 0;
    if (fixed_) return buffer_.capacity > 0 ? std::min(buffer_.capacity, atLeastZero(maxLength_)) : 0;
    if (!buffer_.data || !pool_->owns(buffer_.data)) return 0;
    const int64_t block = static_cast<int64_t>(pool_->blockSize(buffer_.data));
    // For example, a 64-byte pool block with capacity 100 gives 64, and capacity 40 gives 40. A
    // fixed area with capacity 50 and maxLength 30 gives 30.
    return buffer_.capacity < block ? atLeastZero(buffer_.capacity) : block;
}

std::string ArgBlockBuilder::resultBytes() const {
    // A reported length of 80 with 64 bytes of room yields 64 bytes. A negative length yields an
    // empty string.
    const int64_t n = std::min(atLeastZero(buffer_.length), resultRoom());
    if (n <= 0 || !buffer_.data) return {};
    return std::string(reinterpret_cast<const char*>(buffer_.data), static_cast<size_t>(n));
}

const uint8_t* ArgBlockBuilder::resultData(size_t* length) const {
    const int64_t n = std::min(atLeastZero(buffer_.length), resultRoom());
    *length = n > 0 && buffer_.data ? static_cast<size_t>(n) : 0;
    return *length ? buffer_.data : nullptr;
}

bool ArgBlockBuilder::wroteOutsideResult() const {
    if (resultKind_ == qpr::ResultKind::Number) return false;
    // A fixed result whose data pointer no longer equals the room counts as written outside, even
    // with intact guards.
    if (fixed_ && (guardsDisturbed() || buffer_.data != fixedData_)) return true;
    if (!fixed_ && buffer_.data && !pool_->owns(buffer_.data)) return true;
    return buffer_.length < 0 || buffer_.length > resultRoom();
}

// ---- calling and reading back -----------------------------------------------------------------

uint32_t ArgBlockBuilder::call(qpr::SlotFunction fn) {
    if (!laidOut_) layOut();
    auto* b = reinterpret_cast<qpr::ArgBlock*>(blockWords_.data());
    // Statuses and outputs are cleared, so nothing from the previous call shows through.
    for (int i = 0; i < argc(); ++i) b->arg(i).status = 0;
    for (size_t k : outputs_) numbers_[k] = qpr::missingValue();
    if (resultKind_ == qpr::ResultKind::Number) {
        number_ = qpr::missingValue();
        return fn(b, &number_);
    }
    if (fixed_) {
        fillGuards();
        // The buffer is rebuilt each call to point at the room, undoing any change the last call
        // made to it.
        buffer_ = {maxLength_, 0, fixedData_, nullptr, atLeastZero(maxLength_)};
    } else {
        // Releases the last call's data before starting afresh.
        startGrowableResult();
    }
    return fn(b, &buffer_);
}

uint8_t ArgBlockBuilder::status(int i) const {
    const qpr::ArgBlock* b = laidOutBlock();
    return b ? b->arg(i).status : 0;
}

double ArgBlockBuilder::output(int i) const {
    const size_t k = static_cast<size_t>(i);
    // The missing value for NullOut and every other kind, and for any argument before layout.
    if (!laidOut_ || args_[k].kind != CallArg::Kind::Out) return qpr::missingValue();
    return numbers_[k];
}

uint64_t ArgBlockBuilder::siteWord() const {
    const qpr::ArgBlock* b = laidOutBlock();
    // Read from the block because the function may change it; CallSite keeps this value for its
    // next call.
    return b ? b->siteWord : siteWord_;
}

void* ArgBlockBuilder::session() const {
    const qpr::ArgBlock* b = laidOutBlock();
    // A function may have stored the current session into a block laid out with a null one.
    return b ? b->session : session_;
}

}  // namespace hx

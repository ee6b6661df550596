// The one builder of argument blocks and result places: the host's calls (CallSite), the
// benchmarks' direct calls, the unit tests and the fuzz harness all make their blocks here.
//
// A builder holds one argument block over values it owns, and one result place, and can call a
// slot function over them as often as wanted: the block is laid out once (when first used after
// the last argument was added), and every call only resets the argument statuses, the output
// arguments and the result place. What a call did is read back from the builder afterwards.
//
// Every text value gets a heap area of exactly its length, so a function that reads past a value
// trips the address sanitizer. A growable result draws on a pool of its own (not the general
// pool, which tests expect back at zero after every call), starts with data null and capacity 0,
// and can be made to fail its k-th allocation or reallocation of a call; a fixed result is an
// area of maxLength bytes between two 16-byte guard zones, checked when read back.
//
// No test framework is needed: a fuzz harness builds and reads blocks with it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "hxhost/hxhost.h"

namespace hx {

class ArgBlockBuilder {
public:
    // A block with a null session (the function takes the host's current one and stores it in the
    // block) and text values flagged ARG_CHARACTER only; a number result.
    ArgBlockBuilder();
    // A block for a call in the host's current session: its handle (null when there is none), and
    // text values flagged ARG_MULTIBYTE as well when the session is a multi-byte one.
    explicit ArgBlockBuilder(Host& host);
    ~ArgBlockBuilder();
    // The block points into the builder's values; it stays where it was made.
    ArgBlockBuilder(const ArgBlockBuilder&) = delete;
    ArgBlockBuilder& operator=(const ArgBlockBuilder&) = delete;

    // ---- the block's header (may be changed between calls) ------------------------------------

    void setSession(void* handle);  // null: the function takes the current session
    void setCallForm(uint8_t form);
    void setSiteKind(uint8_t kind);
    void setSiteWord(uint64_t word);
    // Whether text and null arguments carry ARG_MULTIBYTE (a flag override wins over it).
    void setMultiByteFlag(bool on);
    bool multiByteFlag() const { return multiByteFlag_; }

    // ---- arguments, in order; each answers its 0-based index --------------------------------

    int addText(const std::string& bytes, int64_t declaredLength = -1);
    int addNumber(double value);
    int addNull();      // a character argument without a value
    int addOut();       // an output argument: a double the function may write (missing until then)
    int addNullOut();   // an output argument without a place to write
    int add(const CallArg& a);  // any of the above, with its flag override and declared length
    // Flags the argument carries instead of those of its kind.
    void overrideFlags(int i, uint8_t flags);
    // Gives character argument i (a text or a null one) other bytes without laying the block out
    // again, for a loop that calls one function over many values: the value then points at
    // `bytes`, `length` of them, which the caller keeps for as long as calls use them and lets the
    // function treat as the argument's own; null `bytes` makes it a character argument without a
    // value. False (nothing changed) for any other kind.
    bool replaceText(int i, uint8_t* bytes, int64_t length);
    // The same for number argument i: its value, in place. False for any other kind.
    bool replaceNumber(int i, double value);

    // ---- the result place ---------------------------------------------------------------------

    void numberResult();
    // A growable result of at most maxLength bytes; failAt = k makes the result pool's k-th
    // allocation or reallocation of each call fail (0: never).
    void growableResult(int64_t maxLength, uint64_t failAt = 0);
    // A fixed area of maxLength bytes (none when maxLength <= 0) between guard zones.
    void fixedResult(int64_t maxLength);

    // ---- calling ------------------------------------------------------------------------------

    qpr::ArgBlock* block();  // laid out on first use
    // Resets statuses, outputs and the result place, then calls fn; answers its status.
    uint32_t call(qpr::SlotFunction fn);
    // For timing loops: calls fn again over the block as the last call left it (statuses, outputs
    // and guard zones are not reset), with a number result or a fixed area made fresh; a growable
    // result takes the full call. In line, so that a loop naming the function calls it directly.
    uint32_t callAgain(qpr::SlotFunction fn) {
        if (!laidOut_ || (resultKind_ == qpr::ResultKind::Character && !fixed_)) return call(fn);
        qpr::ArgBlock* b = reinterpret_cast<qpr::ArgBlock*>(blockWords_.data());
        if (resultKind_ == qpr::ResultKind::Number) return fn(b, &number_);
        buffer_ = {maxLength_, 0, fixedData_, nullptr, maxLength_ > 0 ? maxLength_ : 0};
        return fn(b, &buffer_);
    }

    // ---- reading back -------------------------------------------------------------------------

    int argc() const { return static_cast<int>(args_.size()); }
    CallArg::Kind kind(int i) const { return args_[static_cast<size_t>(i)].kind; }
    uint8_t status(int i) const;  // 0 before the block is laid out
    // The double an Out argument holds (the missing value when unwritten; also for other kinds).
    double output(int i) const;
    uint64_t siteWord() const;
    void* session() const;  // as the block holds it (a function stores the current one into a null)

    qpr::ResultKind resultKind() const { return resultKind_; }
    double number() const { return number_; }
    bool numberWritten() const { return qpr::doubleBits(number_) != qpr::MISSING_VALUE_BITS; }
    const qpr::ResultBuffer& result() const { return buffer_; }
    // The result's bytes, as long as the function set the length, cut to the room it really had.
    std::string resultBytes() const;
    // The same bytes where they lie (null when there are none), valid until the next call or
    // releaseResult: for a loop that copies each result once to where it is kept.
    const uint8_t* resultData(size_t* length) const;
    // Guard bytes around a fixed area were disturbed, a fixed area moved, a growable result's data
    // is not a block of its pool, or the length was negative or beyond the room.
    bool wroteOutsideResult() const;
    // Gives a growable result's data back to its pool (the next call and the destructor do too).
    void releaseResult();

private:
    struct Arg {
        CallArg::Kind kind;
        std::unique_ptr<uint8_t[]> text;  // Text: exactly its length
        uint8_t* replaced = nullptr;      // Text: the caller's bytes in place of `text` (replaceText)
        int64_t length = 0;
        int64_t declaredLength = -1;
        double number = 0;
        int flagsOverride = -1;
    };

    int append(Arg a);
    void layOut();
    const qpr::ArgBlock* laidOutBlock() const;
    uint8_t flagsOf(const Arg& a) const;
    void writeFlags();
    void startGrowableResult();
    void fillGuards();
    bool guardsDisturbed() const;
    int64_t resultRoom() const;

    // Header
    void* session_ = nullptr;
    uint8_t callForm_ = 1;
    uint8_t siteKind_ = 0;
    uint64_t siteWord_ = 0;
    bool multiByteFlag_ = false;

    // Arguments and the block laid out over them
    std::vector<Arg> args_;
    std::vector<uint64_t> blockWords_;
    std::vector<qpr::CharValue> values_;
    std::vector<double> numbers_;
    std::vector<size_t> outputs_;  // the Out arguments, reset before each call
    bool laidOut_ = false;

    // The result place
    qpr::ResultKind resultKind_ = qpr::ResultKind::Number;
    bool fixed_ = false;
    int64_t maxLength_ = 0;
    uint64_t failAt_ = 0;
    double number_ = 0;
    qpr::ResultBuffer buffer_{};
    std::unique_ptr<Pool> pool_;
    std::vector<uint8_t> area_;  // fixed: guard, room, guard
    uint8_t* fixedData_ = nullptr;  // the room of area_
};

}  // namespace hx

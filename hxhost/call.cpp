// Building an argument block and a result place, calling a slot function, and reading back what
// it did.
//
// Every text value gets a heap area of exactly its length, so a function that reads past a value
// trips the address sanitizer. A growable result buffer draws on a pool of its own (not the
// general pool, which tests expect back at zero after every call) and starts with data null and
// capacity 0; a fixed one is an area of maxLength bytes between two 16-byte guard zones that are
// checked after the call.
//
// `outputs` and `outputIsNull` hold one entry per Out or NullOut argument, in argument order: the
// double written for Out (left at the missing value when unwritten), true in outputIsNull for
// NullOut.
#include <cstring>
#include <memory>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

constexpr size_t GUARD_BYTES = 16;
constexpr uint8_t GUARD_BYTE = 0xFD;

bool multiByteSession(Host& host) {
    Session* s = host.currentSession();
    return s && s->nls && s->nls->multiByte != 0;
}

}  // namespace

CallResult CallSite::call(const std::vector<CallArg>& args, const CallOptions& options) {
    const int argc = static_cast<int>(args.size());
    std::vector<uint64_t> blockWords((qpr::argBlockBytes(argc) + 7) / 8, 0);
    auto* block = reinterpret_cast<qpr::ArgBlock*>(blockWords.data());

    Session* session = host_.currentSession();
    block->session = session ? session->handle() : nullptr;
    block->callForm = options.callForm;
    block->siteWord = siteWord_;
    block->siteKind = options.siteKind;
    block->argc = argc;

    const uint8_t textFlags = static_cast<uint8_t>(
        qpr::ARG_CHARACTER | (multiByteSession(host_) && options.multiByteFlag ? qpr::ARG_MULTIBYTE : 0));
    std::vector<qpr::CharValue> values(args.size());
    std::vector<std::unique_ptr<uint8_t[]>> texts(args.size());
    std::vector<double> numbers(args.size(), qpr::missingValue());

    for (int i = 0; i < argc; ++i) {
        const CallArg& a = args[static_cast<size_t>(i)];
        qpr::ArgEntry& e = block->arg(i);
        switch (a.kind) {
            case CallArg::Kind::Text: {
                texts[i].reset(new uint8_t[a.bytes.size()]);
                if (!a.bytes.empty()) std::memcpy(texts[i].get(), a.bytes.data(), a.bytes.size());
                values[i] = {a.declaredLength, static_cast<int64_t>(a.bytes.size()), texts[i].get()};
                e.flags = textFlags;
                e.value = &values[i];
                break;
            }
            case CallArg::Kind::Number:
                numbers[i] = a.number;
                e.flags = qpr::ARG_NUMERIC;
                e.value = &numbers[i];
                break;
            case CallArg::Kind::Null:
                e.flags = textFlags;
                e.value = nullptr;
                break;
            case CallArg::Kind::Out:
                e.flags = qpr::ARG_NUMERIC;
                e.value = &numbers[i];
                break;
            case CallArg::Kind::NullOut:
                e.flags = qpr::ARG_NUMERIC;
                e.value = nullptr;
                break;
        }
        if (a.flagsOverride >= 0) e.flags = static_cast<uint8_t>(a.flagsOverride);
    }

    CallResult r;
    r.kind = kind_;
    if (kind_ == qpr::ResultKind::Number) {
        double result = qpr::missingValue();
        r.status = fn_(block, &result);
        r.number = result;
        r.numberWritten = qpr::doubleBits(result) != qpr::MISSING_VALUE_BITS;
    } else {
        const int64_t maxLength = options.maxLength;
        Pool resultPool("result");
        std::vector<uint8_t> area;
        qpr::ResultBuffer buffer{};
        buffer.maxLength = maxLength;
        if (options.fixed) {
            size_t room = maxLength > 0 ? static_cast<size_t>(maxLength) : 0;
            area.assign(room + 2 * GUARD_BYTES, GUARD_BYTE);
            buffer.data = area.data() + GUARD_BYTES;
            buffer.pool = nullptr;
            buffer.capacity = maxLength > 0 ? maxLength : 0;
        } else {
            buffer.pool = resultPool.asHost();
            resultPool.failAt(options.failResultAt);
        }
        r.status = fn_(block, &buffer);

        int64_t room = 0;
        if (options.fixed) {
            room = buffer.capacity > 0 ? std::min<int64_t>(buffer.capacity, maxLength > 0 ? maxLength : 0) : 0;
            size_t inner = area.size() - 2 * GUARD_BYTES;
            for (size_t k = 0; k < GUARD_BYTES; ++k) {
                if (area[k] != GUARD_BYTE || area[GUARD_BYTES + inner + k] != GUARD_BYTE) r.wroteOutsideResult = true;
            }
            if (buffer.data != area.data() + GUARD_BYTES) r.wroteOutsideResult = true;  // a fixed area never moves
        } else if (buffer.data) {
            room = static_cast<int64_t>(resultPool.blockSize(buffer.data));
            if (buffer.capacity < room) room = buffer.capacity > 0 ? buffer.capacity : 0;
            if (!resultPool.owns(buffer.data)) r.wroteOutsideResult = true, room = 0;
        }
        r.resultLength = buffer.length;
        r.capacity = buffer.capacity;
        if (buffer.length < 0 || buffer.length > room) r.wroteOutsideResult = true;
        int64_t n = buffer.length < 0 ? 0 : std::min(buffer.length, room);
        if (n > 0 && buffer.data) r.bytes.assign(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(n));
        if (!options.fixed && buffer.data && resultPool.owns(buffer.data)) resultPool.release(buffer.data);
    }

    for (int i = 0; i < argc; ++i) {
        r.argStatus.push_back(block->arg(i).status);
        const CallArg::Kind k = args[static_cast<size_t>(i)].kind;
        if (k == CallArg::Kind::Out) {
            r.outputs.push_back(numbers[i]);
            r.outputIsNull.push_back(false);
        } else if (k == CallArg::Kind::NullOut) {
            r.outputs.push_back(qpr::missingValue());
            r.outputIsNull.push_back(true);
        }
    }
    siteWord_ = block->siteWord;
    return r;
}

CallResult callSlot(Host& host, qpr::SlotFunction fn, qpr::ResultKind kind, const std::vector<CallArg>& args,
                    const CallOptions& options) {
    CallSite site(host, fn, kind);
    return site.call(args, options);
}

}  // namespace hx

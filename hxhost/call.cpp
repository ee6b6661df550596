// Calling a slot function from a list of arguments and reading back what it did; the block and
// the result place come from the one builder (arg_block.h).
//
// `outputs` and `outputIsNull` hold one entry per Out or NullOut argument, in argument order: the
// double written for Out (left at the missing value when unwritten), true in outputIsNull for
// NullOut.
#include "hxhost/arg_block.h"
#include "hxhost/hxhost.h"

namespace hx {

namespace {

void describeBlock(ArgBlockBuilder& b, const std::vector<CallArg>& args, const CallOptions& options,
                   uint64_t siteWord) {
    b.setCallForm(options.callForm);
    b.setSiteKind(options.siteKind);
    b.setSiteWord(siteWord);
    if (!options.multiByteFlag) b.setMultiByteFlag(false);
    for (const CallArg& a : args) b.add(a);
}

void describeResult(ArgBlockBuilder& b, qpr::ResultKind kind, const CallOptions& options) {
    if (kind == qpr::ResultKind::Number) {
        b.numberResult();
    } else if (options.fixed) {
        b.fixedResult(options.maxLength);
    } else {
        b.growableResult(options.maxLength, options.failResultAt);
    }
}

void readResult(const ArgBlockBuilder& b, CallResult& r) {
    r.kind = b.resultKind();
    if (r.kind == qpr::ResultKind::Number) {
        r.number = b.number();
        r.numberWritten = b.numberWritten();
        return;
    }
    r.bytes = b.resultBytes();
    r.resultLength = b.result().length;
    r.capacity = b.result().capacity;
    r.wroteOutsideResult = b.wroteOutsideResult();
}

void readArguments(const ArgBlockBuilder& b, CallResult& r) {
    for (int i = 0; i < b.argc(); ++i) {
        r.argStatus.push_back(b.status(i));
        const CallArg::Kind k = b.kind(i);
        if (k == CallArg::Kind::Out || k == CallArg::Kind::NullOut) {
            r.outputs.push_back(b.output(i));
            r.outputIsNull.push_back(k == CallArg::Kind::NullOut);
        }
    }
}

}  // namespace

CallResult CallSite::call(const std::vector<CallArg>& args, const CallOptions& options) {
    ArgBlockBuilder b(host_);
    describeBlock(b, args, options, siteWord_);
    describeResult(b, kind_, options);
    CallResult r;
    {
        const Host::CallScope scope(host_, host_.currentSession(), b.session() != nullptr);  // see Host::CallScope
        r.status = b.call(fn_);
    }
    readResult(b, r);
    readArguments(b, r);
    siteWord_ = b.siteWord();
    return r;
}

CallResult callSlot(Host& host, qpr::SlotFunction fn, qpr::ResultKind kind, const std::vector<CallArg>& args,
                    const CallOptions& options) {
    CallSite site(host, fn, kind);
    return site.call(args, options);
}

}  // namespace hx

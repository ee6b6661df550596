// Sessions: the object the module sees, its pool and item table, and the NLS record of its
// encoding.
//
// NLS records, by encoding (fields the module reads; the rest of the record stays zero):
//   none        no record: the session counts as single-byte
//   latin1      multiByte 0, encodingId 1
//   utf-8       multiByte 1, encodingId 20
//   shift-jis   multiByte 1, encodingId 30, byteClass 0x04 on the lead bytes 0x81-0x9F, 0xE0-0xFC,
//               double-byte blank 0x81 0x40
//   euc-jp      multiByte 1, encodingId 10, byteClass 0x04 on 0xA1-0xFE, auxTable byte 30 = 1 and
//               byte 32 = 0x8E (the single-shift byte), double-byte blank 0xA1 0xA1
//   shift-code  multiByte 1, encodingId 40, shiftEncoding 1, double-byte blank 0x40 0x40
#include <cstring>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

constexpr uint32_t ENCODING_ID_LATIN1 = 1;
constexpr uint32_t ENCODING_ID_SHIFT_JIS = 30;
constexpr uint32_t ENCODING_ID_SHIFT_CODE = 40;
constexpr size_t AUX_TABLE_BYTES = 64;

void markPairStarts(qpr::NlsRecord& r, int from, int to) {
    for (int b = from; b <= to; ++b) r.byteClass[b] |= qpr::NLS_BYTE_STARTS_PAIR;
}

// A record and the auxiliary table it points to, kept together.
struct RecordStore {
    qpr::NlsRecord record;
    uint8_t aux[AUX_TABLE_BYTES];
};

std::shared_ptr<qpr::NlsRecord> makeNlsRecord(Encoding e) {
    if (e == Encoding::None) return nullptr;
    auto store = std::make_shared<RecordStore>();
    std::memset(store.get(), 0, sizeof *store);
    qpr::NlsRecord* r = &store->record;
    switch (e) {
        case Encoding::None:
            break;
        case Encoding::Latin1:
            r->encodingId = ENCODING_ID_LATIN1;
            break;
        case Encoding::Utf8:
            r->multiByte = 1;
            r->encodingId = qpr::NLS_ENCODING_UTF8;
            break;
        case Encoding::ShiftJis:
            r->multiByte = 1;
            r->encodingId = ENCODING_ID_SHIFT_JIS;
            markPairStarts(*r, 0x81, 0x9F);
            markPairStarts(*r, 0xE0, 0xFC);
            r->dbcsBlankLead = 0x81;
            r->dbcsBlankTrail = 0x40;
            break;
        case Encoding::EucJp:
            r->multiByte = 1;
            r->encodingId = qpr::NLS_ENCODING_SINGLE_SHIFT;
            markPairStarts(*r, 0xA1, 0xFE);
            store->aux[qpr::NLS_AUX_SINGLE_SHIFT_FLAG] = 1;
            store->aux[qpr::NLS_AUX_SINGLE_SHIFT_BYTE] = 0x8E;
            r->auxTable = store->aux;
            r->dbcsBlankLead = 0xA1;
            r->dbcsBlankTrail = 0xA1;
            break;
        case Encoding::ShiftCode:
            r->multiByte = 1;
            r->encodingId = ENCODING_ID_SHIFT_CODE;
            r->shiftEncoding = 1;
            r->dbcsBlankLead = 0x40;
            r->dbcsBlankTrail = 0x40;
            break;
    }
    return std::shared_ptr<qpr::NlsRecord>(store, r);
}

}  // namespace

// One record per encoding, made with the host: the records never change while calls run, and
// sessions of one encoding show the module the same record.
void Host::makeRecords() {
    for (int e = 0; e < ENCODING_COUNT; ++e) records_[e] = makeNlsRecord(static_cast<Encoding>(e));
}

Session* Host::openSession(Encoding encoding) {
    auto s = std::make_unique<Session>();
    std::memset(&s->object, 0, sizeof s->object);
    s->encoding = encoding;
    s->nls = records_[static_cast<int>(encoding)];
    s->itemTable.assign(SESSION_ITEMS, nullptr);
    s->object.owner = s.get();
    s->object.items = s->itemTable.data();
    Session* raw = s.get();
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        s->id = nextSessionId_++;
        s->pool = std::make_unique<Pool>("session " + std::to_string(s->id));
        s->object.pool = s->pool->asHost();
        sessions_.push_back(std::move(s));
    }
    makeCurrent(raw);
    return raw;
}

Session* Host::sessionOf(void* handle) const {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (const auto& s : sessions_)
        if (s->handle() == handle) return s.get();
    return nullptr;
}

// What host entries 4, 13 and 33 show: the call gate calls this only while no call runs.
void Host::publish(Session* s) {
    void* handle = s ? s->handle() : nullptr;
    const void* nls = recordOf(s);
    std::memcpy(context_.data() + qpr::host::HX_CONTEXT_CURRENT_SESSION, &handle, sizeof handle);
    std::memcpy(nlsHolder_.data() + qpr::host::HX_NLS_HOLDER_RECORD, &nls, sizeof nls);
    if (!stringContext_.empty()) {
        stringContext_[qpr::host::STRING_CONTEXT_OBJECT_WORD] =
            s && !s->stringObject.empty() ? s->stringObject.data() : nullptr;
    }
}

}  // namespace hx

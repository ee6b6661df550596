// The RNG object of a host session of its own, set up as the driver's `rng` verb sets it up: the
// object is the session's (made through its library state), the requested method, seed, key and
// stream are written into it and set-up runs again. Draws call the method record's slots on the
// object's state; numpy's bit-generator struct holds those same slots, so numpy draws them with
// no call in between.
#include "python/src/rng_engine.h"

#include <cstring>
#include <map>
#include <memory>

#include <pybind11/numpy.h>

#include "abi/session_state.h"
#include "hxhost/messages.h"
#include "numpy/random/bitgen.h"
#include "python/src/convert.h"
#include "python/src/host_access.h"
#include "rng/engine/object.h"
#include "rng/engine/select.h"

namespace qpr::python {

namespace py = pybind11;
using rng::RngMethod;
using rng::RngObject;

namespace {

// numpy reads these fields itself through the capsule, and fillBitgen fills them by position, so
// the five 8-byte members must lie in exactly this order and size.
static_assert(offsetof(bitgen_t, state) == 0 && offsetof(bitgen_t, next_uint64) == 8 &&
                  offsetof(bitgen_t, next_uint32) == 16 && offsetof(bitgen_t, next_double) == 24 &&
                  offsetof(bitgen_t, next_raw) == 32 && sizeof(bitgen_t) == 40,
              "numpy's bit-generator struct");

// Chooses the element type of draw's array and how the slot pointer is cast before it is called.
enum class DrawKind { U32, U64, Double };

// The draws `draw` may name, as `qpr rng --op` names them.
struct OpRow {
    const char* name;
    int slot;  // -1: the object's generator
    DrawKind kind;
};
// Searched by name on each draw call; the order is also that of the names listed when an operation
// is unknown.
const OpRow OPS[] = {
    {"generator", -1, DrawKind::Double},
    {"stateSize", rng::SLOT_STATE_SIZE, DrawKind::U64},
    {"next32", rng::SLOT_NEXT32, DrawKind::U32},
    {"next64", rng::SLOT_NEXT64, DrawKind::U64},
    {"uniform", rng::SLOT_UNIFORM, DrawKind::Double},
    {"uniformNative", rng::SLOT_UNIFORM_NATIVE, DrawKind::Double},
    {"uniformFast", rng::SLOT_UNIFORM_FAST, DrawKind::Double},
    {"uniform32Open", rng::SLOT_UNIFORM32_OPEN, DrawKind::Double},
    {"uniform32OpenMid", rng::SLOT_UNIFORM32_OPEN_MID, DrawKind::Double},
    {"uniform32OpenClosed", rng::SLOT_UNIFORM32_OPEN_CLOSED, DrawKind::Double},
    {"uniform32ClosedOpen", rng::SLOT_UNIFORM32_CLOSED_OPEN, DrawKind::Double},
    {"uniform32Closed", rng::SLOT_UNIFORM32_CLOSED, DrawKind::Double},
    {"uniform53Open", rng::SLOT_UNIFORM53_OPEN, DrawKind::Double},
    {"uniform53OpenOdd", rng::SLOT_UNIFORM53_OPEN_ODD, DrawKind::Double},
    {"uniform53OpenClosed", rng::SLOT_UNIFORM53_OPEN_CLOSED, DrawKind::Double},
    {"uniform53ClosedOpen", rng::SLOT_UNIFORM53_CLOSED_OPEN, DrawKind::Double},
    {"uniform52Closed", rng::SLOT_UNIFORM52_CLOSED, DrawKind::Double},
    {"uniform64Open", rng::SLOT_UNIFORM64_OPEN, DrawKind::Double},
    {"uniform64OpenOdd", rng::SLOT_UNIFORM64_OPEN_ODD, DrawKind::Double},
    {"uniform64OpenClosed", rng::SLOT_UNIFORM64_OPEN_CLOSED, DrawKind::Double},
    {"uniform64ClosedOpen", rng::SLOT_UNIFORM64_CLOSED_OPEN, DrawKind::Double},
    {"uniform64Closed", rng::SLOT_UNIFORM64_CLOSED, DrawKind::Double},
    {"uniformDense", rng::SLOT_UNIFORM_DENSE, DrawKind::Double},
};

// The code a loadBytes slot answers when it refuses the data; loadBytes raises on it only for
// non-empty data.
constexpr uint64_t LOAD_REFUSED = 0xFFFFFFFFu;

// A seed or key: an int (0 to 2^64 - 1) is the integer field, a float the number field.
struct SetupValue {
    bool given = false;
    bool number = false;
    uint64_t integer = 0;
    double value = 0;
};

SetupValue readValue(const py::object& v, const char* what, bool numberAllowed) {
    SetupValue r;
    if (v.is_none()) return r;
    r.given = true;
    if (PyBool_Check(v.ptr())) throw py::type_error(std::string(what) + ": bool is not a " + what);
    if (PyLong_Check(v.ptr())) {
        if (py::int_(v) < py::int_(0) || py::int_(v) > py::int_(UINT64_MAX))
            throw py::value_error(std::string(what) + " must be from 0 to 18446744073709551615, got " +
                                  std::string(py::str(v)));
        r.integer = v.cast<uint64_t>();
        return r;
    }
    if (numberAllowed && PyFloat_Check(v.ptr())) {
        r.number = true;
        r.value = v.cast<double>();
        return r;
    }
    throw py::type_error(std::string(what) + " must be an int" + (numberAllowed ? " or a float" : "") + ", got " +
                         std::string(py::str(py::type::handle_of(v).attr("__name__"))));
}

// Owns its own host session: object_ lives in that session's library state and bitgen_ points at
// the object's state or at adapter_, so both stay valid only while the engine, and with it the
// session, lives.
class RngEngine {
public:
    RngEngine(const std::string& method, const py::object& seed, const py::object& key, const py::object& stream,
              const py::object& settings, bool rdrand) {
        // The name is handed over as a C string, where a NUL would silently cut it short.
        if (method.find('\0') != std::string::npos) throw py::value_error("method: a name has no NUL character");
        // Only registry settings apply to an engine; host options are not taken, and rdrand
        // replaces the settings' default.
        HostSettings hs = readHostSettings(settings, py::none());
        hs.rdrand = rdrand;
        // All Python values are read while the GIL is still held; nothing inside the released
        // block touches Python.
        const SetupValue s = readValue(seed, "seed", true);
        const SetupValue k = readValue(key, "key", true);
        const SetupValue t = readValue(stream, "stream", false);
        std::vector<hx::Message> messages;
        {
            // The GIL must be released before HostAccess takes the host lock, the order
            // host_access.h relies on to rule out deadlock.
            py::gil_scoped_release nogil;
            HostAccess access;
            session_ = access.open(hx::Encoding::Utf8, hs);
            // Messages from opening the session are dropped, so only set-up's messages become
            // warnings.
            access.takeMessages();
            object_ = sessionObject();
            object_->requestedName = method.c_str();  // read during set-up only
            object_->setupFlags &= ~rng::RNG_SETUP_WIDE_NAME;
            // Nothing given is 0 (a fresh seed, no key, the base stream) whatever set-up at
            // creation chose.
            object_->seed = s.number ? 0 : s.integer;
            object_->seedNumber = s.number ? s.value : 0;
            object_->key = k.number ? 0 : k.integer;
            object_->keyNumber = k.number ? k.value : 0;
            object_->stream = t.integer;
            // Kept for info() and the checks below.
            status_ = rng::setupRngObject(object_);
            messages = access.takeMessages();
        }
        // Issued after the GIL is taken back and before the status checks, so set-up's messages
        // appear even when construction then raises.
        warnMessages(messages);
        if (status_ == rng::RNG_STATUS_UNKNOWN_METHOD)
            raise("StatusError", py::make_tuple("unknown generator method '" + method + "' (see qprwunls.random.methods())",
                                                status_));
        // Other nonzero statuses only warn; the engine is built on whatever method the object
        // holds after set-up.
        if (status_ != 0) {
            std::string text = hx::rngSetupMessage(status_);
            py::object w = py::module_::import("qprwunls._errors")
                               .attr("SetupWarning")(statusHex(status_) + (text.empty() ? "" : ": " + text), status_);
            py::module_::import("warnings").attr("warn")(w, py::arg("stacklevel") = 3);
        }
        fillBitgen();
    }

    ~RngEngine() {
        try {
            // Closing takes the host lock, so the GIL is released first as everywhere else; a
            // destructor must not throw, so failures are dropped.
            py::gil_scoped_release nogil;
            HostAccess access;
            access.close(*session_);
        } catch (...) {
        }
    }

    // The capsule owns nothing; it points at bitgen_, so numpy may use it only while this engine
    // lives.
    py::capsule capsule() { return py::capsule(&bitgen_, "BitGenerator"); }

    py::array randomRaw(py::ssize_t n) {
        checkCount(n);
        py::array_t<uint64_t> out(n);
        uint64_t* p = out.mutable_data();
        // Draws call the slot on the object's state directly, without the host lock or a current
        // session.
        const auto fn = reinterpret_cast<rng::Next64Fn>(object_->method->slots[rng::SLOT_NEXT64]);
        void* state = object_->state;
        {
            py::gil_scoped_release nogil;
            for (py::ssize_t i = 0; i < n; ++i) p[i] = fn(state);
        }
        return std::move(out);
    }

    py::array draw(const std::string& op, py::ssize_t n) {
        checkCount(n);
        const OpRow* row = nullptr;
        for (const OpRow& r : OPS)
            if (op == r.name) row = &r;
        if (!row) throw py::value_error("unknown operation '" + op + "' (" + opNames() + ")");
        // Row -1 takes the object's generator, every other row the method record's slot.
        void* fn = row->slot < 0 ? reinterpret_cast<void*>(object_->generator) : object_->method->slots[row->slot];
        if (!fn) throw py::value_error("method " + std::string(object_->method->name) + " leaves " + op + " empty");
        void* state = object_->state;
        switch (row->kind) {
            case DrawKind::U32: return fill<uint32_t>(n, [fn, state] { return reinterpret_cast<rng::Next32Fn>(fn)(state); });
            case DrawKind::U64:
                if (row->slot == rng::SLOT_STATE_SIZE)
                    return fill<uint64_t>(n, [fn] { return reinterpret_cast<rng::StateSizeFn>(fn)(); });
                return fill<uint64_t>(n, [fn, state] { return reinterpret_cast<rng::Next64Fn>(fn)(state); });
            case DrawKind::Double: break;
        }
        // Every Double row, including the generator, reaches this line after the switch.
        return fill<double>(n, [fn, state] { return reinterpret_cast<rng::UniformFn>(fn)(state); });
    }

    py::dict info() const {
        const RngMethod* m = object_->method;
        py::dict d;
        d["method"] = m->name;
        d["description"] = m->description;
        d["method_name"] = hx::asciiName(object_->methodName);
        d["output_bits"] = m->outputBits;
        d["flags"] = m->flags;
        d["setup_status"] = status_;
        // seed reports seedUsed, not the seed field the constructor wrote.
        d["seed"] = object_->seedUsed;
        d["seed_hash"] = object_->seedHash;
        d["key"] = object_->key;
        d["stream"] = object_->stream;
        d["state_length"] = object_->stateLength;
        return d;
    }

    py::bytes stateBytes() const {
        return py::bytes(static_cast<const char*>(object_->state), static_cast<size_t>(object_->stateLength));
    }

    void setStateBytes(const py::bytes& b) {
        std::string s = b;
        // The length must match exactly; the bytes are copied over the live state in place.
        if (s.size() != object_->stateLength)
            throw py::value_error("the state of " + std::string(object_->method->name) + " is " +
                                  std::to_string(object_->stateLength) + " bytes, got " + std::to_string(s.size()));
        std::memcpy(object_->state, s.data(), s.size());
    }

    // The method's own state dump (64-bit words), as the lines it shows.
    py::list dump(int32_t count, bool words64) {
        if (count < 0) throw py::value_error("count must not be negative");
        std::vector<hx::Message> messages;
        {
            py::gil_scoped_release nogil;
            // The dump slot writes its lines as host messages, so it runs under the host lock with
            // this session current, and the messages collected are the lines returned; an empty
            // slot gives an empty list.
            HostAccess access(session_.get());
            auto fn = reinterpret_cast<rng::DumpFn>(object_->method->slots[words64 ? rng::SLOT_DUMP64 : rng::SLOT_DUMP32]);
            if (fn) fn(object_->state, count);
            messages = access.takeMessages();
        }
        py::list lines;
        for (const auto& m : messages) lines.append(utf8Text(m.text));
        return lines;
    }

    uint64_t loadBytes(const py::bytes& b, uint64_t options) {
        std::string s = b;
        // The slot takes its length as an int32_t.
        if (s.size() > static_cast<size_t>(INT32_MAX)) throw py::value_error("at most 2147483647 bytes");
        auto fn = reinterpret_cast<rng::LoadBytesFn>(object_->method->slots[rng::SLOT_LOAD_BYTES]);
        if (!fn) throw py::value_error("method " + std::string(object_->method->name) + " has no loadBytes");
        const uint64_t code = fn(object_->state, reinterpret_cast<const uint8_t*>(s.data()),
                                 static_cast<int32_t>(s.size()), options);
        // For empty data the refusal code is returned, not raised.
        if (code == LOAD_REFUSED && !s.empty())
            raise("StatusError", py::make_tuple("method " + std::string(object_->method->name) +
                                                    " cannot load its state from bytes", static_cast<uint32_t>(code)));
        return code;
    }

private:
    static void checkCount(py::ssize_t n) {
        if (n < 0) throw py::value_error("the number of draws must not be negative, got " + std::to_string(n));
    }

    template <typename T, typename Draw>
    static py::array fill(py::ssize_t n, Draw draw) {
        // The array is allocated with the GIL held and filled with it released, so draw must not
        // touch Python objects.
        py::array_t<T> out(n);
        T* p = out.mutable_data();
        {
            py::gil_scoped_release nogil;
            for (py::ssize_t i = 0; i < n; ++i) p[i] = draw();
        }
        return std::move(out);
    }

    static std::string opNames() {
        std::string s;
        // Comma-separated, e.g. "generator, stateSize, next32, …".
        for (const OpRow& r : OPS) s += (s.empty() ? "" : ", ") + std::string(r.name);
        return s;
    }

    // The session's RNG object, made as the host makes it: through the library state of the
    // module's linked copy (see host_access.cpp).
    RngObject* sessionObject() {
        // A zeroed block with only the session handle and call form set; pybind11 turns the
        // runtime_error into a Python RuntimeError.
        ArgBlock args{};
        args.session = session_->session->handle();
        args.callForm = 1;
        LibraryState* state = getLibraryState(&args);
        if (!state || !state->rng) throw std::runtime_error("the session has no RNG object");
        return state->rng;
    }

    // numpy's struct holds the method's own next64, next32 and uniform53ClosedOpen with the
    // object's state. A method without uniform53ClosedOpen (the 32-bit ones) gets numpy's usual
    // double from its next64, through the adapter below.
    struct Adapter {
        void* state;
        rng::Next64Fn next64;
        rng::Next32Fn next32;
    };
    static uint64_t adaptedNext64(void* a) { return static_cast<Adapter*>(a)->next64(static_cast<Adapter*>(a)->state); }
    static uint32_t adaptedNext32(void* a) { return static_cast<Adapter*>(a)->next32(static_cast<Adapter*>(a)->state); }
    // The top 53 bits of next64 times 2^-53, in [0, 1): 0 gives 0.0, and all ones gives 1 − 2^-53.
    static double adaptedDouble(void* a) { return static_cast<double>(adaptedNext64(a) >> 11) * 0x1.0p-53; }

    void fillBitgen() {
        const RngMethod* m = object_->method;
        auto next64 = reinterpret_cast<rng::Next64Fn>(m->slots[rng::SLOT_NEXT64]);
        auto next32 = reinterpret_cast<rng::Next32Fn>(m->slots[rng::SLOT_NEXT32]);
        auto uniform = reinterpret_cast<rng::UniformFn>(m->slots[rng::SLOT_UNIFORM53_CLOSED_OPEN]);
        if (!next64 || !next32)
            throw py::value_error("method " + std::string(m->name) + " leaves next64 or next32 empty");
        if (uniform) {
            // next_raw is next64 as well, as numpy's own generators have it.
            bitgen_ = {object_->state, next64, next32, uniform, next64};
        } else {
            // adapter_ is a member, so the pointer numpy holds stays valid as long as the engine.
            adapter_ = {object_->state, next64, next32};
            bitgen_ = {&adapter_, adaptedNext64, adaptedNext32, adaptedDouble, adaptedNext64};
        }
    }

    std::unique_ptr<HostSession> session_;
    Adapter adapter_{};
    RngObject* object_ = nullptr;
    uint32_t status_ = 0;
    bitgen_t bitgen_{};
};

// The nineteen methods with every name that selects each, in the order of the name table.
py::list methods() {
    // The name table may give several names for one init function; each function's first name
    // fixes its place in the order and every name joins its alias list.
    int32_t count = 0;
    const rng::MethodName* names = rng::methodNames(&count);
    std::vector<rng::InitFn> order;
    std::map<rng::InitFn, py::list> aliases;
    for (int32_t i = 0; i < count; ++i) {
        if (!aliases.count(names[i].init)) order.push_back(names[i].init);
        aliases[names[i].init].append(names[i].name);
    }
    py::list out;
    for (rng::InitFn init : order) {
        RngMethod r{};
        // Each init runs on a zeroed record only to read its fields.
        init(&r, 0);
        const uint64_t f = r.flags;
        // None when neither the 32-bit nor the 64-bit flag is set, else the method's maximum.
        auto bound = [](bool has, uint64_t max) { return has ? py::object(py::int_(max)) : py::object(py::none()); };
        py::dict d;
        d["name"] = r.name;
        d["aliases"] = aliases[init];
        d["description"] = r.description;
        d["output_bits"] = r.outputBits;
        d["state_bytes"] = r.stateBytes;
        d["seed_max"] = bound(f & (rng::RNG_SEED32 | rng::RNG_SEED64), r.seedMax);
        d["key_max"] = bound(f & (rng::RNG_KEY32 | rng::RNG_KEY64), r.keyMax);
        // The 64-bit flag is tested first, so a method with both reports 64.
        d["stream_bits"] = f & rng::RNG_STREAM64 ? py::object(py::int_(64))
                           : f & rng::RNG_STREAM32 ? py::object(py::int_(32)) : py::object(py::none());
        d["loadable"] = (f & rng::RNG_LOADABLE) != 0;
        d["deterministic"] = (f & rng::RNG_DETERMINISTIC) != 0;
        d["flags"] = f;
        out.append(d);
    }
    return out;
}

}  // namespace

void bindRng(py::module_& m) {
    // seed, key and stream default to None, which the constructor writes as 0.
    py::class_<RngEngine>(m, "RngEngine", "The RNG object of a host session of its own (see qprwunls.random).")
        .def(py::init<const std::string&, const py::object&, const py::object&, const py::object&, const py::object&,
                      bool>(),
             py::arg("method"), py::arg("seed") = py::none(), py::arg("key") = py::none(),
             py::arg("stream") = py::none(), py::arg("settings") = py::none(), py::arg("rdrand") = true)
        .def("capsule", &RngEngine::capsule)
        .def("random_raw", &RngEngine::randomRaw, py::arg("n"))
        .def("draw", &RngEngine::draw, py::arg("op"), py::arg("n"))
        .def("info", &RngEngine::info)
        .def("state_bytes", &RngEngine::stateBytes)
        .def("set_state_bytes", &RngEngine::setStateBytes)
        .def("dump", &RngEngine::dump, py::arg("count"), py::arg("words64") = true)
        .def("load_bytes", &RngEngine::loadBytes, py::arg("data"), py::arg("options") = 0);
    m.def("rng_methods", &methods, "The generator methods with their capabilities.");
}

}  // namespace qpr::python

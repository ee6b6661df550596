// Session calls go through the vector the loaded library built for the session, from a call site
// of the reference host (hx::CallSite), exactly as the driver's `call` verb makes them; the slot
// names and result kinds come from the slot table, as there. map lays one argument block out with
// the host's builder and puts each element's value in it, as a call site in a loop would see it.
#include "python/src/session.h"

#include <climits>
#include <cstring>

#include <set>

#include "hxhost/arg_block.h"
#include "hxhost/encoding.h"
#include "module/slot_table.h"
#include "python/src/convert.h"

namespace qpr::python {

namespace {

constexpr int64_t MAX_LENGTH_LIMIT = INT32_MAX;

hx::Encoding encodingOf(const std::string& name) {
    hx::Encoding e;
    if (!hx::parseEncoding(name, &e))
        throw py::value_error("unknown encoding '" + name + "' (none, latin1, utf-8, shift-jis, euc-jp, shift-code)");
    return e;
}

void checkShape(int64_t maxLength) {
    if (maxLength < 0 || maxLength > MAX_LENGTH_LIMIT)
        throw py::value_error("max_length must be from 0 to 2147483647, got " + std::to_string(maxLength));
}

const SlotEntry* tableEntry(int slot) {
    const SlotEntry* table = slotTable();
    for (int i = 0; i < VECTOR_SLOTS; ++i)
        if (table[i].slot == slot) return &table[i];
    return nullptr;
}

}  // namespace

struct Session::Slot {
    int slot = 0;
    std::string name;
    SlotFunction function = nullptr;
    ResultKind kind = ResultKind::Number;
};

Session::Session(const std::string& encoding, const py::object& settings, const py::object& options,
                 const std::string& startup, bool rdrand, int unicodeUnits) {
    hx::Encoding e = encodingOf(encoding);
    if (unicodeUnits != 8 && unicodeUnits != 16)
        throw py::value_error("unicode_units must be 8 or 16, got " + std::to_string(unicodeUnits));
    HostSettings hs = readHostSettings(settings, options);
    hs.startup = startup;
    hs.rdrand = rdrand;
    hs.unicodeUnits = unicodeUnits;
    py::gil_scoped_release nogil;
    HostAccess access;
    s_ = access.open(e, hs);
}

Session::~Session() {
    try {
        py::gil_scoped_release nogil;
        close();
    } catch (...) {
    }
}

void Session::close() {
    if (closed()) return;
    HostAccess access;
    access.close(*s_);
}

const HostSession& Session::open() const {
    if (closed()) throw py::value_error("the session is closed");
    return *s_;
}

std::string Session::encoding() const { return s_ ? hx::encodingName(s_->encoding) : ""; }
bool Session::multiByte() const { return open().multiByte; }

// A slot number, or the lowest slot whose function in this session's vector has that name.
Session::Slot Session::resolve(const py::object& function) const {
    const HostSession& s = open();
    Slot r;
    if (PyLong_Check(function.ptr()) && !PyBool_Check(function.ptr())) {
        long long n = function.cast<long long>();
        if (n < 1 || n > VECTOR_SLOTS) throw py::value_error("slot number must be from 1 to 46, got " + std::to_string(n));
        r.slot = static_cast<int>(n);
    } else if (PyUnicode_Check(function.ptr())) {
        std::string name = function.cast<std::string>();
        for (int slot = 1; slot <= VECTOR_SLOTS && r.slot == 0; ++slot) {
            const char* n = slotImpl(slot, s.multiByte, s.utf8).name;
            if (n && name == n) r.slot = slot;
        }
        if (r.slot == 0) throw py::value_error("no slot of this session's vector holds '" + name + "'");
    } else {
        throw py::type_error("function must be a slot number or a function name");
    }
    const SlotEntry* entry = tableEntry(r.slot);
    const char* name = slotImpl(r.slot, s.multiByte, s.utf8).name;
    r.name = name ? name : "";
    r.kind = entry ? entry->result : ResultKind::Number;
    r.function = reinterpret_cast<SlotFunction>(s.vector[r.slot]);
    if (!entry || !r.function) throw py::value_error("slot " + std::to_string(r.slot) + " of the vector is empty");
    return r;
}

py::list Session::functions() const {
    const HostSession& s = open();
    py::list out;
    for (int slot = 1; slot <= VECTOR_SLOTS; ++slot) {
        const SlotEntry* e = tableEntry(slot);
        const char* n = slotImpl(slot, s.multiByte, s.utf8).name;
        out.append(py::make_tuple(slot, n ? n : "", e && e->result == ResultKind::Character ? "chr" : "num"));
    }
    return out;
}

// The last call's laid-out block, kept for the next call of the same shape (the same kinds of
// argument, call form and result place): a loop of calls then only puts each call's values in
// place, as a call site of the host's language does, instead of laying out a block and making a
// result pool every time.
struct Session::CallPlace {
    std::unique_ptr<hx::ArgBlockBuilder> builder;
    std::vector<hx::CallArg::Kind> kinds;  // a null argument as a text one: either fits the place
    uint8_t callForm = 0;
    ResultKind result = ResultKind::Number;
    bool fixed = false;
    int64_t maxLength = 0;

    static hx::CallArg::Kind shape(hx::CallArg::Kind k) {
        return k == hx::CallArg::Kind::Null ? hx::CallArg::Kind::Text : k;
    }

    bool fits(const std::vector<hx::CallArg>& args, uint8_t form, ResultKind kind, bool fixedArea,
              int64_t length) const {
        if (!builder || form != callForm || kind != result || args.size() != kinds.size()) return false;
        if (kind == ResultKind::Character && (fixedArea != fixed || length != maxLength)) return false;
        for (size_t i = 0; i < args.size(); ++i)
            if (shape(args[i].kind) != kinds[i]) return false;
        return true;
    }

    // A new block for calls of this shape in the host's current session.
    void make(hx::Host& host, const std::vector<hx::CallArg>& args, uint8_t form, ResultKind kind, bool fixedArea,
              int64_t length) {
        builder = std::make_unique<hx::ArgBlockBuilder>(host);
        kinds.clear();
        for (const hx::CallArg& a : args) {
            // A character argument's bytes are put by each call (put), never copied in here.
            if (shape(a.kind) == hx::CallArg::Kind::Text) builder->addNull();
            else builder->add(a);
            kinds.push_back(shape(a.kind));
        }
        builder->setCallForm(form);
        if (kind == ResultKind::Number) builder->numberResult();
        else if (fixedArea) builder->fixedResult(length);
        else builder->growableResult(length);
        callForm = form, result = kind, fixed = fixedArea, maxLength = length;
    }

    // This call's values in the block: its text arguments' bytes stay in `args` for the call.
    void put(std::vector<hx::CallArg>& args) {
        for (size_t i = 0; i < args.size(); ++i) {
            hx::CallArg& a = args[i];
            const int k = static_cast<int>(i);
            if (a.kind == hx::CallArg::Kind::Text)
                builder->replaceText(k, reinterpret_cast<uint8_t*>(&a.bytes[0]), static_cast<int64_t>(a.bytes.size()));
            else if (a.kind == hx::CallArg::Kind::Null) builder->replaceText(k, nullptr, 0);
            else if (a.kind == hx::CallArg::Kind::Number) builder->replaceNumber(k, a.number);
        }
        builder->setSiteWord(0);  // every call is a site's first, as a new call site's is
    }
};

py::object Session::call(const py::object& function, const py::args& args, int64_t maxLength, bool fixed,
                         const py::object& routine, bool asBytes) {
    checkShape(maxLength);
    open();
    if (!lastSlot_ || function.ptr() != lastFunction_.ptr()) {
        lastSlot_ = std::make_shared<const Slot>(resolve(function));
        lastFunction_ = function;
    }
    const std::shared_ptr<const Slot> slot = lastSlot_;  // another thread may replace the cached one
    const Slot& fn = *slot;
    std::vector<hx::CallArg> callArgs;
    callArgs.reserve(args.size());
    bool anyOutput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        callArgs.push_back(toCallArg(args[i], s_->encoding, i + 1));
        const auto k = callArgs.back().kind;
        anyOutput |= k == hx::CallArg::Kind::Out || k == hx::CallArg::Kind::NullOut;
    }
    const bool routineForm = routine.is_none() ? anyOutput : routine.cast<bool>();
    const uint8_t callForm = routineForm ? 2 : 1;
    if (!place_) place_ = std::make_shared<CallPlace>();
    const std::shared_ptr<CallPlace> place = place_;

    uint32_t status = 0;
    double number = 0;
    std::string bytes;
    bool outside = false;
    std::vector<uint8_t> argStatus;
    std::vector<double> outputs;
    std::vector<hx::Message> messages;
    {
        py::gil_scoped_release nogil;
        HostAccess access(&open());
        if (!place->fits(callArgs, callForm, fn.kind, fixed, maxLength))
            place->make(access.host(), callArgs, callForm, fn.kind, fixed, maxLength);
        place->put(callArgs);
        hx::ArgBlockBuilder& b = *place->builder;
        {
            const hx::Host::CallScope scope(access.host(), access.host().currentSession(), b.session() != nullptr);
            status = b.call(fn.function);
        }
        if (fn.kind == ResultKind::Number) {
            number = b.number();
        } else {
            bytes = b.resultBytes();
            outside = b.wroteOutsideResult();
            b.releaseResult();
        }
        if (status != 0)
            for (int i = 0; i < b.argc(); ++i) argStatus.push_back(b.status(i));
        for (int i = 0; anyOutput && i < b.argc(); ++i) {
            if (b.kind(i) == hx::CallArg::Kind::Out) outputs.push_back(b.output(i));
            if (b.kind(i) == hx::CallArg::Kind::NullOut) outputs.push_back(qpr::missingValue());
        }
        messages = access.takeMessages();
    }
    warnMessages(messages);
    if (outside) raise("StatusError", py::make_tuple(fn.name + ": the function wrote outside its result area", status));
    if (status != 0) raiseStatus(fn.name, status, argStatus);

    py::object value;
    if (fn.kind == ResultKind::Number) value = numberObject(number);
    else if (asBytes) value = py::bytes(bytes);
    else value = py::reinterpret_steal<py::object>(textObject(s_->encoding, bytes.data(), bytes.size()));
    if (!value) throw py::error_already_set();
    if (!anyOutput) return value;
    py::tuple out(1 + outputs.size());
    out[0] = value;
    size_t k = 0;
    for (const hx::CallArg& a : callArgs) {
        if (a.kind == hx::CallArg::Kind::Out) out[1 + k] = numberObject(outputs[k]), ++k;
        else if (a.kind == hx::CallArg::Kind::NullOut) out[1 + k] = py::none(), ++k;
    }
    return std::move(out);
}

}  // namespace qpr::python

namespace qpr::python {

namespace {

enum class ElementKind : uint8_t { Null, Text, Bytes };

// Bytes written one after another, growing without filling the room first.
class ByteArea {
public:
    // Room for `extra` more bytes at the end, for commit to take.
    char* room(size_t extra) {
        if (size_ + extra > capacity_) grow(size_ + extra);
        return data_.get() + size_;
    }
    void commit(size_t written) { size_ += written; }
    void append(const char* p, size_t n) {
        if (n) std::memcpy(room(n), p, n);
        size_ += n;
    }
    void clear() { size_ = 0; }
    const char* begin() const { return data_.get(); }  // null before the first byte
    // Never null, so that an empty element still has a place.
    char* data() {
        room(1);
        return data_.get();
    }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

private:
    void grow(size_t need) {
        const size_t capacity = std::max({need, 2 * capacity_, size_t{4096}});
        std::unique_ptr<char[]> more(new char[capacity]);
        if (size_) std::memcpy(more.get(), data_.get(), size_);
        data_ = std::move(more);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Runs of bytes, one after another in one area, each found by its start: start has one entry more
// than there are runs, so run i is bytes [start[i], start[i + 1]).
struct Runs {
    ByteArea bytes;
    std::vector<size_t> start{0};

    void close() { start.push_back(bytes.size()); }
    size_t size(size_t i) const { return start[i + 1] - start[i]; }
    void clear() {
        bytes.clear();
        start.assign(1, 0);
    }
};

}  // namespace

// The elements of a map, copied once with the GIL held into one area of the map's own, in the
// session encoding, and the results the calls give, one after another: the calls read (and may
// write) only these copies, never Python's objects, and nothing another thread does to `values`
// while the GIL is released can reach them. A session keeps one for its next map, so that a map
// over many values does not pay for fresh memory each time.
struct Session::MapScratch {
    Runs elements;
    std::vector<ElementKind> kinds;
    std::vector<Runs> results;  // chunk c: the results of elements c * MAP_CHUNK onwards

    void clear() {
        elements.clear();
        kinds.clear();
    }
    // What is worth keeping for the next map (a map over huge values gives its memory back).
    bool keep() const {
        size_t bytes = elements.bytes.capacity();
        for (const Runs& r : results) bytes += r.bytes.capacity();
        return bytes <= (size_t{64} << 20);
    }
};

namespace {

using Elements = Session::MapScratch;

// Results a chunk holds: chunks grow on their own, so a long map never copies all its results
// to grow one area.
constexpr size_t MAP_CHUNK = 4096;

void readElements(const py::object& values, hx::Encoding encoding, Elements* e) {
    if (PyUnicode_Check(values.ptr()) || PyBytes_Check(values.ptr()))
        throw py::type_error("values must be a list or array of values, not one value");
    py::object items = values;
    if (py::isinstance<py::array>(values)) items = values.attr("ravel")().attr("tolist")();
    // A list or tuple as it is (no copy), anything else made a list once.
    PyObject* fast = PySequence_Fast(items.ptr(), "values must be a list or array of str, bytes or None");
    if (!fast) throw py::error_already_set();
    const auto keep = py::reinterpret_steal<py::object>(fast);
    const size_t n = static_cast<size_t>(PySequence_Fast_GET_SIZE(fast));
    PyObject** item = PySequence_Fast_ITEMS(fast);
    Runs& runs = e->elements;
    runs.start.reserve(n + 1);
    e->kinds.resize(n);
    const bool utf8 = encoding == hx::Encoding::Utf8;
    std::string scratch;
    for (size_t i = 0; i < n; ++i) {
        PyObject* v = item[i];
        if (v == Py_None) {
            e->kinds[i] = ElementKind::Null;
        } else if (PyUnicode_Check(v)) {
            e->kinds[i] = ElementKind::Text;
            if (utf8 && strForm(v) == StrForm::Latin1) {
                const size_t chars = static_cast<size_t>(PyUnicode_GET_LENGTH(v));
                runs.bytes.commit(latin1ToUtf8(PyUnicode_1BYTE_DATA(v), chars, runs.bytes.room(2 * chars)));
            } else if (utf8) {
                size_t size = 0;
                const char* p = utf8Of(v, &size, &scratch);
                runs.bytes.append(p, size);
            } else {
                const std::string b = sessionBytes(v, encoding, "element", i);
                runs.bytes.append(b.data(), b.size());
            }
        } else if (PyBytes_Check(v)) {
            e->kinds[i] = ElementKind::Bytes;
            runs.bytes.append(PyBytes_AS_STRING(v), static_cast<size_t>(PyBytes_GET_SIZE(v)));
        } else {
            throw py::type_error("element " + std::to_string(i) + ": expected str, bytes or None, got " +
                                 std::string(py::str(py::type::handle_of(v).attr("__name__"))));
        }
        runs.close();
    }
}

// Each distinct message once: a map over a million values would otherwise warn a million times.
std::vector<hx::Message> distinctMessages(std::vector<hx::Message> all) {
    std::vector<hx::Message> out;
    std::set<std::string> seen;
    for (auto& m : all)
        if (seen.insert(m.text).second) out.push_back(std::move(m));
    return out;
}

}  // namespace

namespace {

// What the calls of a map came to.
struct MapOutcome {
    size_t failedAt = SIZE_MAX;  // the first element that failed
    uint32_t status = 0;
    bool outside = false;
    std::vector<uint8_t> argStatus;
    std::vector<hx::Message> messages;
    std::string error;  // the host could not be had
};

struct MapCall {
    const HostSession* session;
    SlotFunction function;
    ResultKind kind;
    const std::vector<hx::CallArg>* args;
    bool fixed;
    int64_t maxLength;
};

// Calls the function over every element, from one block laid out once, each element's bytes put
// in its first argument: numbers into `numbers`, character results into the scratch's chunks.
// Runs without the GIL.
void callEach(const MapCall& c, Elements* e, double* numbers, MapOutcome* out) {
    try {
        HostAccess access(c.session);
        hx::ArgBlockBuilder builder(access.host());
        builder.addNull();
        for (const hx::CallArg& a : *c.args) builder.add(a);
        const bool numeric = c.kind == ResultKind::Number;
        if (numeric) builder.numberResult();
        else if (c.fixed) builder.fixedResult(c.maxLength);
        else builder.growableResult(c.maxLength);
        uint8_t* base = reinterpret_cast<uint8_t*>(e->elements.bytes.data());
        const std::vector<size_t>& start = e->elements.start;
        const size_t n = e->kinds.size();
        // One scope for every call of the loop, as the host makes its calls (hxhost.h).
        const hx::Host::CallScope scope(access.host(), access.host().currentSession(), builder.session() != nullptr);
        for (size_t first = 0, chunk = 0; first < n && out->failedAt == SIZE_MAX; first += MAP_CHUNK, ++chunk) {
            const size_t end = std::min(n, first + MAP_CHUNK);
            Runs* results = numeric ? nullptr : &e->results[chunk];
            if (results) results->clear();
            for (size_t i = first; i < end; ++i) {
                builder.replaceText(0, e->kinds[i] == ElementKind::Null ? nullptr : base + start[i],
                                    static_cast<int64_t>(start[i + 1] - start[i]));
                const uint32_t status = builder.call(c.function);
                const bool outside = !numeric && builder.wroteOutsideResult();
                if (status != 0 || outside) {
                    out->failedAt = i, out->status = status, out->outside = outside;
                    for (int k = 0; k < builder.argc(); ++k) out->argStatus.push_back(builder.status(k));
                    break;
                }
                if (numeric) {
                    numbers[i] = builder.number();
                } else {
                    size_t length = 0;
                    const uint8_t* data = builder.resultData(&length);
                    results->bytes.append(reinterpret_cast<const char*>(data), length);
                    results->close();
                }
            }
        }
        builder.releaseResult();
        out->messages = access.takeMessages();
    } catch (const std::exception& x) {
        out->error = x.what();
    }
}

// The Python objects of one chunk's results, into the cells of `out` from `first` on.
void makeObjects(const Elements& e, const Runs& results, size_t first, hx::Encoding encoding, PyObject** cells) {
    const size_t count = results.start.size() - 1;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = first + k;
        const char* p = results.bytes.begin() + results.start[k];
        const size_t size = results.size(k);
        PyObject* v = e.kinds[i] == ElementKind::Bytes ? PyBytes_FromStringAndSize(p, static_cast<Py_ssize_t>(size))
                                                       : textObject(encoding, p, size);
        if (!v) throw py::error_already_set();
        Py_XDECREF(cells[i]);
        cells[i] = v;
    }
}

}  // namespace

py::array Session::map(const py::object& function, const py::object& values, const py::args& args,
                       int64_t maxLength, bool fixed) {
    checkShape(maxLength);
    const Slot fn = resolve(function);
    const hx::Encoding encoding = s_->encoding;
    std::vector<hx::CallArg> callArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        callArgs.push_back(toCallArg(args[i], encoding, i + 2));
        if (callArgs.back().kind == hx::CallArg::Kind::Out || callArgs.back().kind == hx::CallArg::Kind::NullOut)
            throw py::type_error("map takes no output arguments");
    }
    // The kept scratch, or a new one when there is none (another thread's map has it).
    std::shared_ptr<MapScratch> scratch = std::move(spare_);
    if (!scratch) scratch = std::make_shared<MapScratch>();
    scratch->clear();
    Elements& elements = *scratch;
    readElements(values, encoding, &elements);
    const size_t n = elements.kinds.size();
    const bool numeric = fn.kind == ResultKind::Number;
    if (!numeric) elements.results.resize((n + MAP_CHUNK - 1) / MAP_CHUNK);
    const MapCall call{&open(), fn.function, fn.kind, &callArgs, fixed, maxLength};
    MapOutcome outcome;
    py::array_t<double> numbers(numeric ? static_cast<py::ssize_t>(n) : 0);
    {
        py::gil_scoped_release nogil;
        callEach(call, &elements, numeric ? numbers.mutable_data() : nullptr, &outcome);
    }
    warnMessages(outcome.messages.size() > 1 ? distinctMessages(std::move(outcome.messages)) : outcome.messages);
    if (!outcome.error.empty()) throw std::runtime_error(outcome.error);
    if (outcome.failedAt != SIZE_MAX) {
        const std::string where = fn.name + " element " + std::to_string(outcome.failedAt);
        if (outcome.outside)
            raise("StatusError", py::make_tuple(where + ": the function wrote outside its result area", outcome.status));
        raiseStatus(where, outcome.status, outcome.argStatus);
    }
    if (numeric) {
        if (scratch->keep()) spare_ = std::move(scratch);
        return std::move(numbers);
    }
    py::array out = py::module_::import("numpy").attr("empty")(n, py::arg("dtype") = "object");
    auto** cells = static_cast<PyObject**>(out.mutable_data());
    for (size_t c = 0; c < elements.results.size(); ++c)
        makeObjects(elements, elements.results[c], c * MAP_CHUNK, encoding, cells);
    if (scratch->keep()) spare_ = std::move(scratch);
    return out;
}

}  // namespace qpr::python

namespace qpr::python {

void bindSession(py::module_& m) {
    py::class_<Session>(m, "Session", R"(A host session with the module's function vector.

Session(encoding="utf-8", settings=None, options=None, startup="", rdrand=True, unicode_units=8)

encoding: none, latin1, utf-8, shift-jis, euc-jp or shift-code.
settings: the host's name-value registry, {key: str | int | float}
    (for example {"OSENV.QPR_RNG_METHOD": "xor128"}).
options: host option values, {name: value} (for example {"YEARCUTOFF": 1926}).
startup: the host's start-up option text; rdrand: whether the processor reports RDRAND;
unicode_units: 8 or 16, the form of the host's Unicode string service.

All sessions share one host (the module keeps one host handle); each call puts its session's
settings in place. Calls from several threads are safe: they take turns on the host.)")
        .def(py::init<const std::string&, const py::object&, const py::object&, const std::string&, bool, int>(),
             py::arg("encoding") = "utf-8", py::arg("settings") = py::none(), py::arg("options") = py::none(),
             py::arg("startup") = "", py::arg("rdrand") = true, py::arg("unicode_units") = 8)
        .def("call",
             [](Session& s, const py::object& f, const py::args& a, int64_t maxLength, bool fixed,
                const py::object& routine) { return s.call(f, a, maxLength, fixed, routine, false); },
             py::arg("function"), py::arg("max_length") = 32767, py::arg("fixed") = false,
             py::arg("routine") = py::none(),
             R"(call(function, *args, max_length=32767, fixed=False, routine=None)

Calls one slot of the session's function vector and returns its value.

function: a slot number 1..46 or a function name as the slot table writes it ("KSUBSTR",
    "upper_case", ...); a name is the lowest slot of this session's vector that holds it.
args: str (converted to the session encoding, marked as multi-byte text in a multi-byte
    session), bytes (raw), int or float (a number), None (the missing value), qprwunls.OUT or
    qprwunls.NULL_OUT (an output argument of the routine form).
max_length: the result buffer's maxLength; fixed: a fixed result area of max_length bytes.
routine: the routine form (callForm 2); by default when an output argument is given.

Returns str for a character result (decoded from the session encoding), float for a number
(None for the missing value); with output arguments a tuple (value, output, ...).
Raises InvalidArgument (with .position, 1-based, and .status) when the module rejects an
argument, StatusError for any other failing status; host messages are HostMessage warnings.)")
        .def("call_bytes",
             [](Session& s, const py::object& f, const py::args& a, int64_t maxLength, bool fixed,
                const py::object& routine) { return s.call(f, a, maxLength, fixed, routine, true); },
             py::arg("function"), py::arg("max_length") = 32767, py::arg("fixed") = false,
             py::arg("routine") = py::none(),
             "call_bytes(function, *args, max_length=32767, fixed=False, routine=None)\n\n"
             "As call, but a character result is returned as its bytes in the session encoding.")
        .def("map", &Session::map, py::arg("function"), py::arg("values"), py::arg("max_length") = 32767,
             py::arg("fixed") = false,
             R"(map(function, values, *args, max_length=32767, fixed=False)

Calls `function` once for every element of `values` (a list or numpy array of str, bytes or
None), the element as first argument and `args` after it, from one call site, with the GIL
released. Returns a numpy array: float64 for a numeric slot (NaN with the host's missing-value
bits where unwritten), else an object array of str (bytes for bytes elements). The first element
that fails raises InvalidArgument or StatusError naming its index; each distinct host message is
warned once.)")
        .def("close", [](Session& s) {
                py::gil_scoped_release nogil;  // it waits for the host, which another thread may hold
                s.close();
            }, "Closes the host session; later calls raise ValueError.")
        .def_property_readonly("closed", &Session::closed, "Whether the session has been closed.")
        .def_property_readonly("encoding", &Session::encoding, "The session encoding's name.")
        .def_property_readonly("multi_byte", &Session::multiByte, "Whether the session encoding is multi-byte.")
        .def("functions", &Session::functions,
             "The vector's slots as (slot, function name, 'chr' or 'num') in this session.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Session& s, py::args) {
            py::gil_scoped_release nogil;
            s.close();
        });
}

}  // namespace qpr::python

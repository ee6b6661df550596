// Sessions on several threads, used as a package that lets go of its interpreter lock around
// calls uses them: one host (or two), one loaded library, a session per thread, each making
// the same mixed calls (slots of every family, short results that send truncation messages, RNG
// draws) it makes when run alone. Every result, every argument status and every message of a
// session must equal what the same calls gave in a sequential run, and nothing may be left in the
// general pool or counted as a call into a group the module had not marked used. Built with
// -fsanitize=thread (./test.sh), the run must also be free of data races.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "abi/host.h"
#include "abi/session_state.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "rng/engine/object.h"

namespace {

using hx::CallArg;
using hx::Encoding;

constexpr int STEPS = 1500;
constexpr int RNG_EVERY = 9;   // every ninth step draws from the session's RNG instead
constexpr int RNG_DRAWS = 4;
constexpr int SLOT_SCAN = 39;  // needs the library state, which holds the RNG object

// What each slot writes (N a number, C characters) and is given: t text, n a small number.
struct Shape {
    int slot;
    char result;
    const char* args;
};
constexpr Shape SHAPES[] = {
    {1, 'N', "tt"},   {2, 'C', "tt"},   {3, 'N', "tt"},    {4, 'N', "tt"},    {5, 'N', "tt"},    {6, 'N', "tt"},
    {7, 'C', "t"},    {8, 'N', "t"},    {9, 'N', "tt"},    {10, 'N', "tt"},   {11, 'N', "tt"},   {12, 'N', "tt"},
    {13, 'C', "t"},   {14, 'N', "t"},   {15, 'C', "t"},    {16, 'C', "t"},    {17, 'C', "t"},    {18, 'C', "tn"},
    {19, 'C', "ttt"}, {20, 'C', "t"},   {21, 'C', "tnn"},  {22, 'C', "tnn"},  {23, 'C', "tnn"},  {24, 'C', "ttt"},
    {25, 'C', "t"},   {26, 'C', "t"},   {27, 'C', "t"},    {28, 'C', "tnnt"}, {29, 'C', "tnnt"}, {30, 'C', "tnnt"},
    {31, 'N', "tt"},  {32, 'N', "tt"},  {33, 'C', "t"},    {34, 'N', "t"},    {35, 'N', "t"},    {36, 'C', "t"},
    {37, 'C', "t"},   {38, 'C', "t"},   {39, 'C', "tn"},   {40, 'C', "t"},    {41, 'C', "tnn"},  {42, 'C', "tnn"},
    {43, 'C', "ttt"}, {44, 'C', "t"},   {45, 'C', "t"},    {46, 'N', "tt"},
};
constexpr int SHAPE_COUNT = static_cast<int>(sizeof SHAPES / sizeof SHAPES[0]);
static_assert(SHAPE_COUNT == 46, "every slot of the vector");

// Pieces the texts are made of, by what the encoding can write (as UTF-8).
std::vector<std::string> piecesFor(Encoding e) {
    std::vector<std::string> pieces{"a", "b", "Z", " ", "  ", ",", ".", "x1", "-"};
    switch (e) {
        case Encoding::None:
        case Encoding::Latin1:
            for (const char* p : {"\u00e9", "\u00c4", "\u00df", "\u00ff"}) pieces.emplace_back(p);
            break;
        case Encoding::Utf8:
            for (const char* p : {"\u00e9", "\u20ac", "\u65e5", "\u672c", "\u3000", "\U0001F600"}) pieces.emplace_back(p);
            break;
        case Encoding::ShiftJis:
        case Encoding::EucJp:
        case Encoding::ShiftCode:
            for (const char* p : {"\u65e5", "\u672c", "\u8a9e", "\u3000", "\u30a2"}) pieces.emplace_back(p);
            break;
    }
    return pieces;
}

// One call of a session's run: a slot call, or RNG draws when slot is 0.
struct Step {
    int slot = 0;
    qpr::ResultKind kind = qpr::ResultKind::Number;
    std::vector<CallArg> args;
    hx::CallOptions options;
};

// What a step gave, in a form two runs can be compared by.
struct Outcome {
    uint32_t status = 0;
    std::string bytes;
    uint64_t numberBits = 0;
    bool wroteOutsideResult = false;
    std::vector<uint8_t> argStatus;
    std::vector<uint64_t> outputBits;

    bool operator==(const Outcome& o) const {
        return status == o.status && bytes == o.bytes && numberBits == o.numberBits &&
               wroteOutsideResult == o.wroteOutsideResult && argStatus == o.argStatus && outputBits == o.outputBits;
    }
};

uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// A session's calls, the same for every run with the same seed.
std::vector<Step> scriptFor(Encoding e, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> pieces = piecesFor(e);
    auto text = [&] {
        std::string utf8;
        for (int k = pick(7); k > 0; --k) utf8 += pieces[static_cast<size_t>(pick(static_cast<int>(pieces.size())))];
        return CallArg::text(hx::toSession(e, utf8, nullptr));
    };
    std::vector<Step> steps;
    Step scan;
    scan.slot = SLOT_SCAN;
    scan.kind = qpr::ResultKind::Character;
    scan.args = {CallArg::text("a b"), CallArg::num(1)};
    steps.push_back(scan);
    for (int i = 1; i < STEPS; ++i) {
        Step s;
        if (i % RNG_EVERY == 0) {
            steps.push_back(s);
            continue;
        }
        const Shape& shape = SHAPES[pick(SHAPE_COUNT)];
        s.slot = shape.slot;
        s.kind = shape.result == 'C' ? qpr::ResultKind::Character : qpr::ResultKind::Number;
        for (const char* a = shape.args; *a; ++a) s.args.push_back(*a == 't' ? text() : CallArg::num(pick(7) - 1));
        if (pick(5) == 0) s.options.maxLength = 1 + pick(4);  // short results: truncation messages
        steps.push_back(s);
    }
    return steps;
}

// One session's part of a run.
struct Lane {
    hx::Host* host;
    hx::Session* session;
    void** vector;
    Encoding encoding;
    std::vector<Step> steps;
    std::vector<Outcome> outcomes;
    std::vector<std::string> messages;
};

// The RNG object of the lane's session: through the library state the module registered.
qpr::rng::RngObject* rngOf(const Lane& lane) {
    void* item = lane.session->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE];
    return item ? static_cast<qpr::LibraryState*>(item)->rng : nullptr;
}

Outcome draw(Lane& lane) {
    Outcome o;
    // A draw is a call into the module too: the host makes the session current for it.
    const hx::Host::CallScope scope(*lane.host, lane.session, true);
    qpr::rng::RngObject* rng = rngOf(lane);
    if (rng == nullptr || rng->method == nullptr) {
        o.status = 1;
        return o;
    }
    auto uniform = reinterpret_cast<qpr::rng::UniformFn>(rng->method->slots[qpr::rng::SLOT_UNIFORM]);
    auto next32 = reinterpret_cast<qpr::rng::Next32Fn>(rng->method->slots[qpr::rng::SLOT_NEXT32]);
    for (int k = 0; k < RNG_DRAWS; ++k) {
        if (uniform) o.outputBits.push_back(bitsOf(uniform(rng->state)));
        if (next32) o.outputBits.push_back(next32(rng->state));
    }
    return o;
}

// Makes every call of the lane, from the thread it runs on.
void run(Lane& lane) {
    lane.host->makeCurrent(lane.session);
    std::map<int, std::unique_ptr<hx::CallSite>> sites;  // one per slot: the site cache is exercised too
    lane.outcomes.clear();
    for (const Step& step : lane.steps) {
        if (step.slot == 0) {
            lane.outcomes.push_back(draw(lane));
            continue;
        }
        std::unique_ptr<hx::CallSite>& site = sites[step.slot];
        if (!site) {
            site = std::make_unique<hx::CallSite>(*lane.host, reinterpret_cast<qpr::SlotFunction>(lane.vector[step.slot]),
                                                  step.kind);
        }
        const hx::CallResult r = site->call(step.args, step.options);
        Outcome o;
        o.status = r.status;
        o.bytes = r.bytes;
        o.numberBits = r.kind == qpr::ResultKind::Number ? bitsOf(r.number) : 0;
        o.wroteOutsideResult = r.wroteOutsideResult;
        o.argStatus = r.argStatus;
        for (double d : r.outputs) o.outputBits.push_back(bitsOf(d));
        lane.outcomes.push_back(o);
    }
    lane.messages.clear();
    for (const hx::Message& m : lane.host->messagesOf(lane.session)) lane.messages.push_back(m.text);
}

bool usable(Encoding e) {
    return hx::haveIcu() || !(e == Encoding::ShiftJis || e == Encoding::EucJp || e == Encoding::ShiftCode);
}

class ThreadsTest : public ::testing::Test {
protected:
    // A loaded library started on a host with a fixed RNG seed.
    struct Side {
        hx::Host host;
        hx::Module module;
    };
    std::unique_ptr<Side> side() {
        auto s = std::make_unique<Side>();
        s->host.setStartupText("-rngseed=4242");
        EXPECT_TRUE(s->module.load(QPR_DEFAULT_MODULE)) << s->module.error();
        EXPECT_NE(s->module.start(s->host), nullptr);
        return s;
    }
    // A fresh session of e on side s, with its vector, and the calls of the seed.
    Lane lane(Side& s, Encoding e, unsigned seed) {
        hx::Session* session = s.host.openSession(e);
        void** vector = s.module.buildVector();
        EXPECT_NE(vector, nullptr);
        return Lane{&s.host, session, vector, e, scriptFor(e, seed), {}, {}};
    }

    // Runs the lanes one after another, then the same calls on fresh sessions one thread a
    // lane, and compares.
    void compareRuns(const std::vector<std::pair<Side*, Encoding>>& plan) {
        std::vector<Lane> sequential, threaded;
        for (size_t i = 0; i < plan.size(); ++i) sequential.push_back(lane(*plan[i].first, plan[i].second, 100 + unsigned(i)));
        for (Lane& l : sequential) run(l);
        for (size_t i = 0; i < plan.size(); ++i) threaded.push_back(lane(*plan[i].first, plan[i].second, 100 + unsigned(i)));
        std::vector<std::thread> threads;
        for (Lane& l : threaded) threads.emplace_back([&l] { run(l); });
        for (std::thread& t : threads) t.join();

        for (size_t i = 0; i < plan.size(); ++i) {
            const Lane& a = sequential[i];
            const Lane& b = threaded[i];
            SCOPED_TRACE(std::string("session ") + std::to_string(i) + " (" + hx::encodingName(a.encoding) + ")");
            ASSERT_EQ(a.outcomes.size(), b.outcomes.size());
            int differing = 0;
            for (size_t k = 0; k < a.outcomes.size() && differing < 5; ++k) {
                if (a.outcomes[k] == b.outcomes[k]) continue;
                ++differing;
                ADD_FAILURE() << "step " << k << " (slot " << a.steps[k].slot << "), alone | on threads: status "
                              << a.outcomes[k].status << " | " << b.outcomes[k].status << ", number bits "
                              << a.outcomes[k].numberBits << " | " << b.outcomes[k].numberBits << ", bytes \""
                              << hx::toUtf8(a.encoding, a.outcomes[k].bytes) << "\" | \""
                              << hx::toUtf8(b.encoding, b.outcomes[k].bytes) << "\"";
            }
            EXPECT_EQ(a.messages, b.messages);
            EXPECT_FALSE(a.messages.empty()) << "the short results send truncation messages";
            EXPECT_NE(rngOf(b), nullptr) << "the RNG draws reached the session's object";
        }
        for (const auto& p : plan) {
            EXPECT_EQ(p.first->host.generalPool().liveBlocks(), 0u);
            EXPECT_EQ(p.first->host.generalPool().badFrees(), 0u);
            EXPECT_EQ(p.first->host.usedViolations(), 0u);
        }
    }
};

// Sessions of several encodings on one host: two of UTF-8 and two of Shift_JIS (whose calls run
// side by side), shift-code, EUC-JP, Latin-1 and a session without a record.
TEST_F(ThreadsTest, SessionsOfEveryEncodingOnOneHost) {
    std::unique_ptr<Side> one = side();
    std::vector<std::pair<Side*, Encoding>> plan;
    for (Encoding e : {Encoding::Utf8, Encoding::Utf8, Encoding::ShiftJis, Encoding::ShiftJis, Encoding::ShiftCode,
                       Encoding::EucJp, Encoding::Latin1, Encoding::None}) {
        if (usable(e)) plan.emplace_back(one.get(), e);
    }
    compareRuns(plan);
}

// Two hosts in one process share the loaded library, which keeps one host handle: each host's
// calls must still see that host's tables (a UTF-8 session on one, Latin-1 on the other).
TEST_F(ThreadsTest, TwoHostsInOneProcess) {
    std::unique_ptr<Side> first = side();
    std::unique_ptr<Side> second = side();
    compareRuns({{first.get(), Encoding::Utf8},
                 {second.get(), Encoding::Latin1},
                 {first.get(), Encoding::Utf8},
                 {second.get(), Encoding::Utf8}});
}

}  // namespace

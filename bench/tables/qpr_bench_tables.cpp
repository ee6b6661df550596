// Tables of every slot beside its peer, printed after they are measured. One command each:
//
//   build/qpr_bench_tables latency      16-byte call latency (ns), ours and the peer, for every slot
//                                       of the single-byte vector (Latin-1 session) and of the
//                                       multi-byte vector (UTF-8 session)
//   build/qpr_bench_tables ratio        1 MiB: ours / peer for every slot in every encoding kind
//                                       (Latin-1, UTF-8, Shift_JIS, EUC-JP, shift-code)
//   build/qpr_bench_tables complexity   every slot x encoding at 256 KiB, 1 MiB and 4 MiB with lists
//                                       of 1, 100 and 10,000 characters; 4 MiB / 1 MiB and
//                                       10,000 / 1 ratios, flagged above 4.5 and 2
//
// Options: --limit SECONDS (2): a call that takes longer ends its series ("> limit", and larger
// sizes and lists are not tried); --only SLOT (0: all).
// Build: cmake --build build --target qpr_bench_tables (it is part of the benchmarks).
//
// What each slot is called with and measured against is bench/tables/slot_rows.h (the texts its
// tokens stand for: slot_texts.h; the peers: slot_peers.h). Our side is a
// direct call of the function the module puts in the slot of the session's vector (the vector is
// built by the module, as the host has it built), over an argument block of the host's builder;
// the peer runs in alternate batches of the same run, and both are timed in the thread's
// processor time. Cells of the 1 MiB and complexity tables run in a child process each series,
// so a call that does not come back within the limit is ended and reported, not waited for.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/bench_peers.h"
#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "bench/tables/slot_peers.h"
#include "bench/tables/slot_rows.h"
#include "bench/tables/slot_texts.h"
#include "hxhost/arg_block.h"
#include "hxhost/encoding.h"
#include "module/slot_table.h"

namespace qprbench {
namespace {

constexpr Encoding KINDS[] = {Encoding::Latin1, Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp,
                              Encoding::ShiftCode};

double g_limit = 2.0;  // seconds a single call may take before its series ends
int g_only = 0;

double nowNs() { return std::chrono::duration<double, std::nano>(ThreadClock::now()).count(); }

// ---- the call -------------------------------------------------------------------------------

std::vector<hx::CallArg> argsOf(const SlotRow& r, const Texts& t, int64_t k) {
    std::vector<hx::CallArg> args;
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "S") args.push_back(hx::CallArg::text(t.source));
        else if (tok == "S2") args.push_back(hx::CallArg::text(t.source2));
        else if (tok == "T") args.push_back(hx::CallArg::text(t.excerpt));
        else if (tok == "L" || tok == "I") args.push_back(hx::CallArg::text(t.list));
        else if (tok == "Z") args.push_back(hx::CallArg::text(t.zs));
        else if (tok == "R") args.push_back(hx::CallArg::text(t.replacement));
        else if (tok == "P") args.push_back(hx::CallArg::num(static_cast<double>(t.middleChar)));
        else if (tok == "PB") args.push_back(hx::CallArg::num(static_cast<double>(t.middleByte)));
        else if (tok == "K") args.push_back(hx::CallArg::num(static_cast<double>(k)));
        else if (tok.compare(0, 2, "m:") == 0) args.push_back(hx::CallArg::text(tok.substr(2)));
        else args.push_back(hx::CallArg::num(std::strtod(tok.c_str(), nullptr)));
    }
    return args;
}

// The session's vector as the module builds it, one per encoding kind.
void** vectorOf(Encoding e) {
    static std::map<Encoding, void**> vectors;
    useSession(e);
    void**& v = vectors[e];
    if (v == nullptr) v = linkedHost().module.buildVector();
    return v;
}

bool multiByteKind(Encoding e) { return e != Encoding::Latin1; }

const char* functionName(const SlotRow& r, Encoding e) {
    return qpr::slotImpl(r.slot, multiByteKind(e), e == Encoding::Utf8).name;
}

struct Ours {
    Ours(const SlotRow& r, Encoding e, const Texts& t, int64_t k)
        : encoding((useSession(e), e)),
          fn(reinterpret_cast<qpr::SlotFunction>(vectorOf(e)[r.slot])),
          number(qpr::slotTable()[r.slot - 1].result == qpr::ResultKind::Number),
          call(argsOf(r, t, k), static_cast<int64_t>(t.source.size() * 2 + t.excerpt.size() + t.zs.size() +
                                                     t.replacement.size()) + 256) {}
    int64_t operator()() {
        return number ? static_cast<int64_t>(call.number(fn)) : call.run(fn);
    }
    uint32_t status() const { return call.status(); }
    Encoding encoding;
    qpr::SlotFunction fn;
    bool number;
    DirectCall call;
};

// Every call in the session it names: anything else would time the wrong thing.
void requireSession(Encoding e) {
    useSession(e);
    if (!sessionIs(e)) {
        std::fprintf(stderr, "qpr_bench_tables: the module does not see the %s session\n", hx::encodingName(e));
        std::abort();
    }
}

// ---- timing -----------------------------------------------------------------------------------

constexpr double OVER_LIMIT = -1;

struct Pair {
    double ours = 0, peer = 0;  // ns per call; OVER_LIMIT when a call took longer than the limit
    uint32_t status = 0;        // of our first call: anything but 0 times an error path
};

template <typename F>
double timeOne(F& f) {
    const double t0 = nowNs();
    volatile int64_t sink = f();
    (void)sink;
    return nowNs() - t0;
}

template <typename F>
double timeBatch(F& f, int64_t batch) {
    int64_t sum = 0;
    const double t0 = nowNs();
    for (int64_t i = 0; i < batch; ++i) sum += f();
    const double t = nowNs() - t0;
    volatile int64_t sink = sum;
    (void)sink;
    return t / static_cast<double>(batch);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Calls in a batch of about batchNs: doubled from one until a batch takes that long (the first
// call, cold, says little about the others).
template <typename F>
int64_t batchFor(F& f, double firstNs, double batchNs) {
    if (firstNs >= batchNs) return 1;
    int64_t batch = 1;
    while (batch < (int64_t{1} << 24) && timeBatch(f, batch) * static_cast<double>(batch) < batchNs) batch *= 2;
    return batch;
}

// Ours and the peer in alternate batches of about batchNs each, for at most `rounds` rounds or
// `budgetNs` of both together; the medians of the batches' times per call (fastest: each side's
// fastest batch, the least disturbed by a loaded machine, for comparing a side with itself).
template <typename A, typename B>
Pair timePair(A& ours, B* peer, double batchNs, int rounds, double budgetNs, bool fastest = false) {
    Pair p;
    const double first = timeOne(ours);
    p.status = ours.status();
    if (first > g_limit * 1e9) {
        p.ours = OVER_LIMIT;
        return p;
    }
    const int64_t batchOurs = batchFor(ours, first, batchNs);
    const int64_t batchPeer = peer ? batchFor(*peer, timeOne(*peer), batchNs) : 1;
    std::vector<double> a, b;
    const double start = nowNs();
    for (int r = 0; r < rounds; ++r) {
        a.push_back(timeBatch(ours, batchOurs));
        if (peer) b.push_back(timeBatch(*peer, batchPeer));
        if (nowNs() - start > budgetNs) break;
    }
    p.ours = fastest ? *std::min_element(a.begin(), a.end()) : median(a);
    p.peer = !peer ? 0 : fastest ? *std::min_element(b.begin(), b.end()) : median(b);
    return p;
}

// ---- cells run in a child process -------------------------------------------------------------

// Runs cells 0..count-1 of a series in child processes: cell(i, lines) measures and answers its
// line, seeing the lines of the cells before it ("" for one that was ended or skipped, and a
// cell may answer "" itself to skip). A cell that does not answer within the limit (and a margin
// for making its texts) is ended; skipAfter(ended, later) then names the later cells not worth
// trying. Answers one line per cell.
using Cell = std::function<std::string(int, const std::vector<std::string>&)>;
std::vector<std::string> runGuarded(int count, const Cell& cell,
                                    const std::function<bool(int ended, int later)>& skipAfter) {
    std::vector<std::string> lines(static_cast<size_t>(count));
    std::vector<bool> done(static_cast<size_t>(count), false);
    int next = 0;
    while (next < count) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            for (int i = next; i < count; ++i) {
                if (done[static_cast<size_t>(i)]) continue;
                lines[static_cast<size_t>(i)] = cell(i, lines);
                const std::string line = std::to_string(i) + "\t" + lines[static_cast<size_t>(i)] + "\n";
                if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string pending;
        int current = next;
        bool ended = false;
        while (true) {
            pollfd pfd{fds[0], POLLIN, 0};
            const int margin = 1500;
            const int ready = poll(&pfd, 1, static_cast<int>(g_limit * 1000) + margin);
            if (ready <= 0) {
                ended = true;
                break;
            }
            char buffer[4096];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                const size_t tab = line.find('\t');
                const int i = std::atoi(line.substr(0, tab).c_str());
                lines[static_cast<size_t>(i)] = line.substr(tab + 1);
                done[static_cast<size_t>(i)] = true;
                current = i + 1;
            }
        }
        close(fds[0]);
        if (ended) kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The cell being measured when the child was ended (or died) is over the limit.
        while (current < count && done[static_cast<size_t>(current)]) ++current;
        if (current >= count) break;
        done[static_cast<size_t>(current)] = true;
        lines[static_cast<size_t>(current)] = "";
        for (int later = current + 1; later < count; ++later) {
            if (!done[static_cast<size_t>(later)] && skipAfter(current, later)) {
                done[static_cast<size_t>(later)] = true;
                lines[static_cast<size_t>(later)] = "";
            }
        }
        next = current + 1;
    }
    return lines;
}

std::string formatNs(double ns) {
    char b[32];
    if (ns == OVER_LIMIT) return "> limit";
    if (ns < 1e4) std::snprintf(b, sizeof b, "%.1f ns", ns);
    else if (ns < 1e7) std::snprintf(b, sizeof b, "%.1f us", ns / 1e3);
    else std::snprintf(b, sizeof b, "%.1f ms", ns / 1e6);
    return b;
}

std::string rowName(const SlotRow& r, Encoding e) {
    std::string s = functionName(r, e);
    if (r.form[0] != '\0') s += std::string(" (") + r.form + ")";
    return s;
}

std::string statusNote(uint32_t status) {
    if (status == 0) return "";
    char b[40];
    std::snprintf(b, sizeof b, "  (status 0x%08X)", static_cast<unsigned>(status));
    return b;
}

bool selected(const SlotRow& r) { return g_only == 0 || r.slot == g_only; }

// ---- (a) 16-byte latency ----------------------------------------------------------------------

void latencyTable() {
    constexpr int64_t BYTES = 16;
    constexpr int64_t K = 3;
    for (Encoding e : {Encoding::Latin1, Encoding::Utf8}) {
        std::printf("\n16-byte call latency, %s vector (%s session); within 50 ns: '*'\n",
                    multiByteKind(e) ? "multi-byte" : "single-byte", hx::encodingName(e));
        std::printf("%-4s %-40s %10s   %-28s %10s %7s\n", "slot", "function", "ours", "peer", "peer", "ratio");
        int within = 0, rows = 0;
        for (const SlotRow& r : SLOT_ROWS) {
            if (!selected(r)) continue;
            const Texts t = makeTexts(e, BYTES, K, rowDrawsFromList(r));
            Ours ours(r, e, t, K);
            PeerCall peer(r.peer, e, t, K);
            requireSession(e);
            const Pair p = timePair(ours, &peer, 2e5, 15, 4e7);
            if (r.form[0] == '\0') {  // a slot's first row
                ++rows;
                within += p.ours <= 50;
            }
            std::printf("%-4d %-40s %10s%s  %-28s %10s %7.2f%s\n", r.slot, rowName(r, e).c_str(), formatNs(p.ours).c_str(),
                        p.ours <= 50 ? "*" : " ", peer.name(), formatNs(p.peer).c_str(), p.ours / p.peer,
                        statusNote(p.status).c_str());
        }
        std::printf("%d of %d slots within 50 ns (their first rows)\n", within, rows);
    }
}

// ---- (b) 1 MiB ratio -------------------------------------------------------------------------

constexpr int64_t MIB = 1 << 20;

void ratioTable() {
    constexpr int64_t K = 100;
    std::vector<const SlotRow*> rows;
    for (const SlotRow& r : SLOT_ROWS)
        if (selected(r)) rows.push_back(&r);
    // cells: row-major over the encodings
    std::map<std::pair<int, int>, Pair> results;
    for (size_t ei = 0; ei < sizeof KINDS / sizeof KINDS[0]; ++ei) {
        const Encoding e = KINDS[ei];
        pool(e);
        vectorOf(e);
        const std::vector<std::string> lines = runGuarded(
            static_cast<int>(rows.size()),
            [&](int i, const std::vector<std::string>&) {
                const SlotRow& r = *rows[static_cast<size_t>(i)];
                const Texts t = makeTexts(e, MIB, K, rowDrawsFromList(r));
                Ours ours(r, e, t, K);
                PeerCall peer(r.peer, e, t, K);
                requireSession(e);
                const Pair p = timePair(ours, &peer, 2e6, 9, 3e8);
                return std::to_string(p.ours) + " " + std::to_string(p.peer) + " " + std::to_string(p.status);
            },
            [](int, int) { return false; });
        for (size_t i = 0; i < rows.size(); ++i) {
            Pair p{OVER_LIMIT, 0};
            if (!lines[i].empty()) std::sscanf(lines[i].c_str(), "%lf %lf %u", &p.ours, &p.peer, &p.status);
            results[{static_cast<int>(i), static_cast<int>(ei)}] = p;
        }
        std::fprintf(stderr, "ratio: %s done\n", hx::encodingName(e));
    }
    std::printf("\n1 MiB, ours / peer (list or excerpt of %lld characters); above 1.5: '!'; ours per call in brackets\n",
                static_cast<long long>(K));
    std::printf("%-4s %-34s %-26s", "slot", "function (multi-byte vector)", "peer (UTF-8)");
    for (Encoding e : KINDS) std::printf(" %22s", hx::encodingName(e));
    std::printf("\n");
    int over = 0, cells = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const SlotRow& r = *rows[i];
        const Texts none{};
        PeerCall peer(r.peer, Encoding::Utf8, none, 0);
        std::printf("%-4d %-34s %-26s", r.slot, rowName(r, Encoding::Utf8).c_str(), peer.name());
        for (size_t ei = 0; ei < sizeof KINDS / sizeof KINDS[0]; ++ei) {
            const Pair& p = results[{static_cast<int>(i), static_cast<int>(ei)}];
            char cell[64];
            ++cells;
            if (p.status != 0) {
                std::snprintf(cell, sizeof cell, "status %08X", static_cast<unsigned>(p.status));
            } else if (p.ours == OVER_LIMIT) {
                std::snprintf(cell, sizeof cell, "> limit !");
                ++over;
            } else {
                const double ratio = p.ours / p.peer;
                over += ratio > 1.5;
                std::snprintf(cell, sizeof cell, "%.2f%s [%s]", ratio, ratio > 1.5 ? "!" : " ", formatNs(p.ours).c_str());
            }
            std::printf(" %22s", cell);
        }
        std::printf("\n");
    }
    std::printf("%d of %d cells above 1.5 (Latin-1 column: the single-byte vector's functions)\n", over, cells);
}

// ---- (c) complexity ---------------------------------------------------------------------------

constexpr int64_t SIZES[] = {256 << 10, 1 << 20, 4 << 20};
constexpr int64_t LISTS[] = {1, 100, 10000};

void complexityTable() {
    std::printf("\nComplexity: ours per call at 256 KiB / 1 MiB / 4 MiB (list of 1), the worst 4 MiB / 1 MiB ratio over\n"
                "the lists (flag '!' above 4.5) and the 10,000 / 1 list ratio at 1 MiB (flag '!' above 2; '+': the\n"
                "result holds the k characters, so it must grow, and is not flagged); 'peer': the peer's 4 MiB / 1 MiB\n"
                "beside the one-character list (what the machine's caches and memory make of the growth);\n"
                "'> limit': a call took more than %.1f s, or the size before took a quarter of that (larger sizes\n"
                "and lists were not tried); '^': for some list 4 MiB was over the limit, its ratio is 1 MiB / 256 KiB\n",
                g_limit);
    std::printf("%-4s %-34s %-10s %10s %10s %10s %10s %10s %10s\n", "slot", "function", "encoding", "256 KiB", "1 MiB",
                "4 MiB", "4M/1M", "peer", "10000/1");
    int flagged = 0, series = 0;
    for (Encoding e : KINDS) {
        pool(e);
        vectorOf(e);
        for (const SlotRow& r : SLOT_ROWS) {
            if (!selected(r)) continue;
            const bool lists = rowTakesList(r);
            const int listCount = lists ? 3 : 1;
            const int count = listCount * 3;
            const std::vector<std::string> lines = runGuarded(
                count,
                [&](int i, const std::vector<std::string>& before) {
                    const int64_t k = LISTS[i / 3];
                    const int64_t size = SIZES[i % 3];
                    // A size is not tried when the one before it took more than a quarter of the
                    // limit: at least linear, it would take more than the limit.
                    if (i % 3 > 0) {
                        const std::string& smaller = before[static_cast<size_t>(i - 1)];
                        if (smaller.empty() || std::atof(smaller.c_str()) > g_limit * 1e9 / 4) return std::string();
                    }
                    const Texts t = makeTexts(e, size, k, rowDrawsFromList(r));
                    Ours ours(r, e, t, k);
                    // The peer beside the one-character list: how much of the growth is the
                    // machine's (caches, memory) rather than ours.
                    std::unique_ptr<PeerCall> peer(i / 3 == 0 ? new PeerCall(r.peer, e, t, k) : nullptr);
                    requireSession(e);
                    const Pair p = timePair(ours, peer.get(), 2e6, 7, 5e7, true);
                    if (p.ours == OVER_LIMIT) return std::string();
                    return std::to_string(p.ours) + " " + std::to_string(p.status) + " " + std::to_string(p.peer);
                },
                [](int ended, int later) { return later / 3 >= ended / 3 && later % 3 >= ended % 3; });
            double t[3][3];
            double peerNs[3] = {0, 0, 0};  // the peer beside the one-character list
            uint32_t status = 0;
            for (int i = 0; i < count; ++i) {
                const std::string& line = lines[static_cast<size_t>(i)];
                t[i / 3][i % 3] = OVER_LIMIT;
                unsigned cellStatus = 0;
                double peerTime = 0;
                if (!line.empty()) std::sscanf(line.c_str(), "%lf %u %lf", &t[i / 3][i % 3], &cellStatus, &peerTime);
                if (i / 3 == 0) peerNs[i % 3] = peerTime;
                if (status == 0) status = cellStatus;
            }
            char peerRatio[32] = "-";
            if (peerNs[1] > 0 && peerNs[2] > 0) std::snprintf(peerRatio, sizeof peerRatio, "%.2f", peerNs[2] / peerNs[1]);
            // The worst size ratio over the lists (4 MiB / 1 MiB; where 4 MiB is over the limit,
            // 1 MiB / 256 KiB, marked ^) and the worst list ratio over the sizes.
            double sizeRatio = 0, listRatio = 0;
            bool sizeOver = false, listOver = false, fromSmaller = false;
            // A list whose 1 MiB call is over the limit counts in the list ratio; only the
            // one-character list's makes the size ratio "> limit".
            for (int l = 0; l < listCount; ++l) {
                if (t[l][0] == OVER_LIMIT || t[l][1] == OVER_LIMIT) {
                    sizeOver = sizeOver || l == 0;
                } else if (t[l][2] == OVER_LIMIT) {
                    fromSmaller = true;
                    sizeRatio = std::max(sizeRatio, t[l][1] / t[l][0]);
                } else {
                    sizeRatio = std::max(sizeRatio, t[l][2] / t[l][1]);
                }
            }
            // The list ratio at 1 MiB (at smaller sizes making a long list's table may rightly
            // outweigh the text).
            if (lists) {
                listOver = t[0][1] == OVER_LIMIT || t[2][1] == OVER_LIMIT;
                if (!listOver) listRatio = t[2][1] / t[0][1];
            }
            if (sizeOver) fromSmaller = false;
            auto ratioText = [](double v, bool over, double flag, bool applies) {
                char b[32];
                if (!applies) return std::string("-");
                if (over) return std::string("> limit!");
                std::snprintf(b, sizeof b, "%.2f%s", v, v > flag ? "!" : " ");
                return std::string(b);
            };
            std::string sr = ratioText(sizeRatio, sizeOver, 4.5, true);
            if (fromSmaller) sr += "^";
            // Where the result itself holds the k characters (substrings, splices, concatenation)
            // it must grow with k: the ratio is shown, not flagged.
            std::string lr = ratioText(listRatio, listOver, resultHoldsList(r) ? 1e300 : 2.0, lists);
            if (resultHoldsList(r) && lists) lr += "+";
            ++series;
            flagged += sr.find('!') != std::string::npos || lr.find('!') != std::string::npos;
            std::printf("%-4d %-34s %-10s %10s %10s %10s %10s %10s %10s%s\n", r.slot, rowName(r, e).c_str(),
                        hx::encodingName(e), formatNs(t[0][0]).c_str(), formatNs(t[0][1]).c_str(),
                        formatNs(t[0][2]).c_str(), sr.c_str(), peerRatio, lr.c_str(), statusNote(status).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("%d of %d rows flagged\n", flagged, series);
}

int usage() {
    std::fprintf(stderr, "usage: qpr_bench_tables latency|ratio|complexity [--limit SECONDS] [--only SLOT]\n");
    return 2;
}

}  // namespace
}  // namespace qprbench

int main(int argc, char** argv) {
    using namespace qprbench;
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--limit") == 0) g_limit = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--only") == 0) g_only = std::atoi(argv[i + 1]);
        else return usage();
    }
    const double t0 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    linkedHost().host.setEcho(false);
    if (mode == "latency") latencyTable();
    else if (mode == "ratio") ratioTable();
    else if (mode == "complexity") complexityTable();
    else return usage();
    const double t1 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("(%s table: %.0f s)\n", mode.c_str(), t1 - t0);
    return 0;
}

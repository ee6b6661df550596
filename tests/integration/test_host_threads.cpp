// The reference host's call gate and per-thread state, seen from two threads at once: calls of
// sessions that share a record run side by side and each thread sees its own session; a call
// that needs another record (or another host) waits until the running ones end, and then the
// host's tables show its session; messages stay with the session that sent them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "abi/host.h"
#include "hxhost/hxhost.h"

namespace {

namespace hh = qpr::host;
using hx::Encoding;
using std::chrono::milliseconds;

// What the module would read as the NLS record: host entry 13, field +0x18.
const void* shownRecord(hx::Host& host) {
    const uint8_t* holder = static_cast<const uint8_t*>(host.handle()[hh::HX_ENTRY_NLS_HOLDER]);
    const void* record;
    std::memcpy(&record, holder + hh::HX_NLS_HOLDER_RECORD, sizeof record);
    return record;
}

// A one-shot signal with a deadline, so a gate that wrongly serialises fails instead of hanging.
class Signal {
public:
    void raise() {
        std::lock_guard<std::mutex> lock(m_);
        raised_ = true;
        cv_.notify_all();
    }
    bool waitFor(milliseconds d) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, d, [this] { return raised_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool raised_ = false;
};

void sendLine(hx::Host& host, const std::string& text) {
    hx::Message m{};
    m.kind = hx::Message::Kind::Line;
    m.text = text;
    host.addMessage(m);
}

TEST(HostThreadsTest, SessionsOfOneEncodingRunSideBySideEachWithItsOwnSession) {
    hx::Host host;
    hx::Session* a = host.openSession(Encoding::Utf8);
    hx::Session* b = host.openSession(Encoding::Utf8);
    EXPECT_EQ(a->nls.get(), b->nls.get()) << "one record per encoding and host";
    Signal aInside, bInside;
    std::atomic<bool> bothInside{false};
    std::thread other([&] {
        const hx::Host::CallScope scope(host, b, true);
        bInside.raise();
        bothInside = aInside.waitFor(milliseconds(5000));
        EXPECT_EQ(hx::Host::current(), &host);
        EXPECT_EQ(host.currentSession(), b);
        sendLine(host, "from b");
    });
    {
        const hx::Host::CallScope scope(host, a, true);
        aInside.raise();
        EXPECT_TRUE(bInside.waitFor(milliseconds(5000))) << "the second call of the encoding was kept waiting";
        EXPECT_EQ(host.currentSession(), a);
        sendLine(host, "from a");
    }
    other.join();
    EXPECT_TRUE(bothInside);
    ASSERT_EQ(host.messagesOf(a).size(), 1u);
    ASSERT_EQ(host.messagesOf(b).size(), 1u);
    EXPECT_EQ(host.messagesOf(a)[0].text, "from a");
    EXPECT_EQ(host.messagesOf(b)[0].text, "from b");
    EXPECT_EQ(host.messagesOf(b)[0].session, b->id);
    EXPECT_EQ(host.messages().size(), 2u);
}

// A call whose session has another record, or belongs to another host, waits for the running call
// and then finds its own record in the tables.
TEST(HostThreadsTest, AnotherRecordOrHostWaitsForTheRunningCall) {
    struct Case {
        const char* name;
        bool otherHost;
        Encoding second;
    };
    for (const Case& c : {Case{"another encoding", false, Encoding::Latin1}, Case{"another host", true, Encoding::Utf8}}) {
        SCOPED_TRACE(c.name);
        hx::Host first;
        hx::Host second;
        hx::Host& otherHost = c.otherHost ? second : first;
        hx::Session* running = first.openSession(Encoding::Utf8);
        hx::Session* waiting = otherHost.openSession(c.second);
        Signal runningInside, waitingInside;
        std::atomic<bool> runningLeft{false};
        std::atomic<bool> enteredAfterLeaving{false};
        std::thread other([&] {
            ASSERT_TRUE(runningInside.waitFor(milliseconds(5000)));
            const hx::Host::CallScope scope(otherHost, waiting);
            enteredAfterLeaving = runningLeft.load();
            EXPECT_EQ(shownRecord(otherHost), waiting->nls.get());
            EXPECT_EQ(otherHost.currentSession(), waiting);
            EXPECT_EQ(hx::Host::current(), &otherHost);
            waitingInside.raise();
        });
        {
            const hx::Host::CallScope scope(first, running, true);
            EXPECT_EQ(shownRecord(first), running->nls.get());
            runningInside.raise();
            EXPECT_FALSE(waitingInside.waitFor(milliseconds(200))) << "entered while the other call ran";
            EXPECT_EQ(shownRecord(first), running->nls.get());
            runningLeft = true;
        }
        other.join();
        EXPECT_TRUE(enteredAfterLeaving);
    }
}

// Several calls running: a service call checks the group's used byte but leaves it set, since it
// may be another call's; a call running alone clears it, so the next service call needs it set.
TEST(HostThreadsTest, UsedByteIsClearedOnlyByACallRunningAlone) {
    hx::Host host;
    hx::Session* a = host.openSession(Encoding::Utf8);
    hx::Session* b = host.openSession(Encoding::Utf8);
    uint8_t* used = static_cast<uint8_t*>(host.handle()[hh::HX_ENTRY_USED_BYTES]);
    Signal bInside, aDone;
    std::thread other([&] {
        const hx::Host::CallScope scope(host, b, true);
        bInside.raise();
        EXPECT_TRUE(aDone.waitFor(milliseconds(5000)));
    });
    {
        const hx::Host::CallScope scope(host, a, true);
        ASSERT_TRUE(bInside.waitFor(milliseconds(5000)));
        used[hh::HX_GROUP_RUNTIME] = 1;
        host.checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK);
        EXPECT_EQ(used[hh::HX_GROUP_RUNTIME], 1) << "another call may be about to use the byte";
        aDone.raise();
    }
    other.join();
    {
        const hx::Host::CallScope scope(host, a, true);
        host.checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK);
        EXPECT_EQ(used[hh::HX_GROUP_RUNTIME], 0);
    }
    EXPECT_EQ(host.usedViolations(), 0u);
}

}  // namespace

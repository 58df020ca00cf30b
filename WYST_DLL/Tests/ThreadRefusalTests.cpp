// A call on a handle that another thread's call holds is refused, and the
// refused call touches the handle no more once it was refused: the call that
// holds the handle may free it and end while the refusal's line is still
// being delivered. A refusal on another thread is inside no refusal's line,
// so it writes its own.
#include "WystHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the log callback does on the thread it runs on. Trivially
// destructible: mingw's emulated TLS may free a thread's storage before a
// destructor registered for it runs.
enum class Role { none, owner, refused, refusedToo };
thread_local Role role = Role::none;

DllHandle shared = nullptr;
// How far the threads are; each waits for the stage the other one reaches.
std::atomic<int> stage{0};
constexpr int freed = 1;           // the owner freed the handle inside its call
constexpr int refusing = 2;        // the refused thread is in its refusal's line
constexpr int refusedToo = 3;      // a third thread was refused meanwhile
constexpr int ownerReturned = 4;   // the owner's call returned: the handle is gone
std::atomic<bool> timedOut{false};
// The owner's thread alone reads and writes it.
bool ownerFreed = false;
std::string refusedLine;
std::string refusedTooLine;

// Bounded, so that a call that is not refused fails the test and does not
// hang it.
void waitFor(int wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stage.load() < wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            return;
        }
        std::this_thread::yield();
    }
}

void callback(const char* line)
{
    switch (role) {
    case Role::owner:
        // Its own call's line: the handle goes when that call returns. The
        // release's own line comes back here, and is let pass.
        if (!ownerFreed) {
            ownerFreed = true;
            WYST_EXPORT(freeHandle)(shared);
            stage = freed;
            waitFor(refusedToo);
        }
        break;
    case Role::refused:
        refusedLine = line;
        stage = refusing;
        waitFor(ownerReturned);
        break;
    case Role::refusedToo:
        refusedTooLine = line;
        break;
    case Role::none:
        break;
    }
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The sanitizer build reports any write into the freed handle.
TEST(ThreadRefusal, ARefusedCallLeavesTheHandleToTheCallThatFreesIt)
{
    // A 32-bit Wine under qemu-i386 crashes as soon as two of a program's
    // threads run at once; these threads must.
    if (std::getenv("WYST_THREADS_ONE_AT_A_TIME") != nullptr) {
        GTEST_SKIP() << "WYST_THREADS_ONE_AT_A_TIME: threads cannot run at once here";
    }
    shared = WYST_EXPORT(createHandle)();
    ASSERT_NE(shared, nullptr);
    stage = 0;
    ownerFreed = false;
    WYST_EXPORT(set_logger)(&callback);

    bool ownerResult = false;
    bool refusedResult = true;
    bool refusedTooResult = true;
    std::thread owner([&] {
        role = Role::owner;
        ownerResult = WYST_EXPORT(set_option)(shared, "owner", "1");
        stage = ownerReturned;
    });
    std::thread refused([&] {
        role = Role::refused;
        waitFor(freed);
        refusedResult = WYST_EXPORT(set_option)(shared, "refused", "1");
    });
    std::thread third([&] {
        role = Role::refusedToo;
        waitFor(refusing);
        refusedTooResult = WYST_EXPORT(set_option)(shared, "third", "1");
        stage = refusedToo;
    });
    owner.join();
    refused.join();
    third.join();
    WYST_EXPORT(set_logger)(nullptr);

    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(ownerResult);
    EXPECT_FALSE(refusedResult);
    EXPECT_FALSE(refusedTooResult);
    EXPECT_PRED2(endsWith, refusedLine, "|set_option refused: the handle is in a call");
    EXPECT_PRED2(endsWith, refusedTooLine, "|set_option refused: the handle is in a call");
}

} // namespace

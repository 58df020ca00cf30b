// Separate handles on separate threads, each called from one thread at a
// time: nothing the library keeps per process lets them touch each other, so
// each answers and logs exactly as a lone handle does.
#include "HostCalls.h"
#include "TherapyDaysImage.h"
#include "WystHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each thread's own lines: the callback runs on the thread that logs. Only a
// pointer is thread_local: with mingw's emulated TLS, a thread_local that has
// a destructor can be destroyed after its storage was freed at thread exit.
thread_local std::vector<std::string>* threadLines = nullptr;

void collect(const char* line)
{
    // Addresses of handles and buffers differ from handle to handle.
    static const std::regex address("0x[0-9a-fA-F]+");
    if (threadLines != nullptr) {
        threadLines->push_back(std::regex_replace(line, address, "0x?"));
    }
}

struct Calls {
    std::string answers;
    std::vector<std::string> lines;

    bool operator==(const Calls& other) const { return answers == other.answers && lines == other.lines; }
};

// What a host asks of a loaded image, as the host call table calls it: each
// list whole and for a day, the configuration at a tick, a date's ticks, a
// selection and its values.
Calls ask(DllHandle handle)
{
    Calls calls;
    threadLines = &calls.lines;
    for (const char* row :
         {"history_alarms whole", "history_alarms one day", "history_events whole", "history_events one day",
          "history_parameters whole", "history_parameters one day", "history_config", "history_dateToTimepoints",
          "statistic_selectPeriod", "statistic_value", "statistic_therapyPeriods", "statistic_config"}) {
        wysttest::Parts parts;
        wysttest::hostCall(row).call(handle, parts);
        for (const wysttest::Part& part : parts) {
            calls.answers += part.text + "\n";
        }
    }
    threadLines = nullptr;
    return calls;
}

// A fresh handle on the image: its first calls, and the same calls again.
std::vector<Calls> lone(const std::vector<unsigned char>& image, int rounds)
{
    DllHandle handle = WYST_EXPORT(createHandle)();
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    std::vector<Calls> answered;
    if (WYST_EXPORT(loadDb)(handle, image.data(), image.size())) {
        for (int round = 0; round < rounds; ++round) {
            answered.push_back(ask(handle));
        }
    }
    WYST_EXPORT(freeHandle)(handle);
    return answered;
}

TEST(ThreadExports, SeparateHandlesOnSeparateThreadsAnswerAsALoneHandle)
{
    WYST_EXPORT(set_logger)(&collect);
    const std::vector<unsigned char> images[] = {wysttest::therapyDaysImage(false),
                                                 wysttest::therapyDaysImage(true)};
    constexpr int rounds = 6;
    const std::vector<Calls> expected[] = {lone(images[0], rounds), lone(images[1], rounds)};
    ASSERT_EQ(expected[0].size(), static_cast<size_t>(rounds));
    ASSERT_EQ(expected[1].size(), static_cast<size_t>(rounds));

    // A 32-bit Wine under qemu-i386 crashes as soon as two of a program's
    // threads run at once, in any program: there the threads run one after
    // another, which still gives each a thread state of its own.
    const bool oneAtATime = std::getenv("WYST_THREADS_ONE_AT_A_TIME") != nullptr;
    if (oneAtATime) {
        std::cout << "[   NOTE   ] WYST_THREADS_ONE_AT_A_TIME: the threads run one after another\n";
    }
    constexpr int threads = 8;
    std::atomic<int> differences{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            ++ready;
            while (!oneAtATime && ready < threads) {
                std::this_thread::yield();
            }
            const std::vector<Calls> answered = lone(images[t % 2], rounds);
            if (answered != expected[t % 2]) {
                ++differences;
            }
        });
        if (oneAtATime) {
            running.back().join();
        }
    }
    for (std::thread& thread : running) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    WYST_EXPORT(set_logger)(nullptr);
    EXPECT_EQ(differences, 0);
}

} // namespace

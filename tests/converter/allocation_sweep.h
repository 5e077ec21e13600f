#pragma once

// The failing-allocation sweep of the tests: a job run once to count its allocations, then
// once per chosen allocation with that one failing, alone and with every one after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/stream/allocation_watch.h"
#include "platform/message_box.h"

namespace allocation_sweep {

// How many samples of a job's allocations the ordinary run fails, for each of the two ways.
inline constexpr std::size_t k_sample = 40;

// What a sweep runs for one job: make() prepares its state with memory at hand, run() is the
// job under the failing allocations (true when it reports success), check(done) compares
// what it left, with memory back, against the job's run without failures.
struct Job {
    std::function<void()> make;
    std::function<bool()> run;
    std::function<void(bool done)> check;
    std::function<void()> clean = nullptr;
};

// The sweep's allocations: every one of the job's count with FENDRAL_ALLOCATION_SWEEP=full,
// otherwise a sample of them drawn from a seed (FENDRAL_ALLOCATION_SEED, or a fixed one), the
// first `lead` and the last few always among them.
inline std::vector<std::size_t> sweep_points(std::size_t count, std::size_t sample, unsigned salt, std::size_t lead = 0)
{
    std::vector<std::size_t> points;
    // FENDRAL_ALLOCATION_AT=n replays the runs that fail allocation n, as a trace names it.
    if (const char* at = std::getenv("FENDRAL_ALLOCATION_AT"); at && *at) {
        points.push_back(static_cast<std::size_t>(std::strtoul(at, nullptr, 10)));
        return points;
    }
    const char* mode = std::getenv("FENDRAL_ALLOCATION_SWEEP");
    if ((mode && std::strcmp(mode, "full") == 0) || count <= sample) {
        for (std::size_t n = 1; n <= count; ++n) points.push_back(n);
        return points;
    }
    const char* seed_text = std::getenv("FENDRAL_ALLOCATION_SEED");
    const unsigned seed = (seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 7411u) + salt;
    std::mt19937 random(seed);
    std::set<std::size_t> chosen;
    for (std::size_t n = 1; n <= std::min(lead, count); ++n) chosen.insert(n);
    for (std::size_t n = count - 3; n <= count; ++n) chosen.insert(n);
    std::uniform_int_distribution<std::size_t> any(1, count);
    while (chosen.size() < sample) chosen.insert(any(random));
    return {chosen.begin(), chosen.end()};
}

// Runs the job once to count its allocations, then once per sweep point with the allocation
// at that point failing, alone and with every one after it; says how many it ran.
inline void sweep(const char* name, const Job& job, std::size_t sample, std::size_t lead = 4)
{
    const auto started = std::chrono::steady_clock::now();
    job.make();
    allocation_fail_at(0, false);
    const bool clean_run = job.run();
    const std::size_t count = allocation_count();
    ASSERT_TRUE(clean_run) << name;
    job.check(true);
    if (job.clean) job.clean();
    std::size_t runs = 0, failed_runs = 0;
    unsigned salt = 0;
    for (const bool from_then_on : {false, true}) {
        for (const std::size_t n : sweep_points(count, sample, salt++, lead)) {
            SCOPED_TRACE(std::string(name) + (from_then_on ? " from allocation " : " allocation ") + std::to_string(n));
            job.make();
            bool done = false;
            {
                Allocation_Failure failure(n, from_then_on);
                try {
                    done = job.run();
                } catch (...) {
                    ADD_FAILURE() << "an exception left the job";
                }
            }
            ++runs;
            failed_runs += done ? 0 : 1;
            job.check(done);
            if (job.clean) job.clean();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ sweep    ] %s: %zu allocations, %zu runs (%zu failed), %.1f s\n", name, count, runs, failed_runs,
                seconds);
}


// Every message box of the road, without allocating: a box under failing allocations must
// not be lost to the catcher's own memory.
struct Quiet_Boxes {
    Quiet_Boxes() { platform_set_message_box_hook(&hook, this); }
    ~Quiet_Boxes() { platform_set_message_box_hook(nullptr, nullptr); }
    Quiet_Boxes(const Quiet_Boxes&) = delete;
    Quiet_Boxes& operator=(const Quiet_Boxes&) = delete;
    void clear()
    {
        count = 0;
        last[0] = '\0';
    }
    int count = 0;
    char last[4096] = {};

private:
    static int hook(void* user, HWND, LPCSTR text, LPCSTR, UINT)
    {
        auto* self = static_cast<Quiet_Boxes*>(user);
        ++self->count;
        std::snprintf(self->last, sizeof self->last, "%s", text ? text : "");
        return IDOK;
    }
};

}  // namespace allocation_sweep

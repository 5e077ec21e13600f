#pragma once

// The loops a filled text's outline runs enclose, for its "_SOLID" hatch. The runs are split
// into groups whose boxes may meet (a glyph's outlines never reach another glyph's), and each
// group is searched apart, so that the cost follows the length of the text; merged by where
// the search came upon each loop, the loops come in the order one search over all the runs
// gives.
//
// The searches run on helper threads while the caller goes on laying out texts. A helper
// reads only the runs' points and allocates little beyond its own working room, which it
// keeps from search to search: the drawing and the fonts stay the caller's alone. Only a
// group the shortcut for separate rings does not take is searched in full, by the caller,
// when it takes the result. A helper is started once a batch of searches, or searches of many
// points, wait with none idle to take them, so that a drawing of a few short filled texts
// starts no thread while a few long ones are searched side by side. Where no helper can be
// started, the caller searches as it takes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Fendral.h"

// The loops of one search as their points: loop k is points [ends[k − 1], ends[k]), the
// first from 0, each the vertices of the Qe_Loop the search would make of it, from its head
// once round.
struct Fill_Loops {
    std::vector<Qe_Pt> points;
    std::vector<std::size_t> ends;

    std::size_t count() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    const Qe_Pt* loop(std::size_t k) const { return points.data() + begin(k); }
    std::size_t size(std::size_t k) const { return ends[k] - begin(k); }
    std::size_t begin(std::size_t k) const { return k == 0 ? 0 : ends[k - 1]; }
};

class Fill_Searches {
public:
    // Up to `helpers` threads, started as searches wait for them; 0 searches everything on
    // the caller's thread.
    explicit Fill_Searches(unsigned helpers);
    Fill_Searches(const Fill_Searches&) = delete;
    Fill_Searches& operator=(const Fill_Searches&) = delete;
    // Stops the helpers; results never taken are dropped.
    ~Fill_Searches();

    // Queues the search of the runs (run_sizes[k] points each, one after the other from
    // points, two or more per run). The points must stay where they are until the result is
    // taken. Searches are numbered from 0 in the order they are queued.
    std::size_t add(const Qe_Pt* points, std::vector<int> run_sizes);
    // The loops of runs searched before and laid out again alike, found from the record of
    // that search (take_front) on the caller's thread, without a search, into out: false, out
    // as it was, when the record does not fit the runs.
    static bool loops_again(const Qe_Pt* points, const std::vector<int>& run_sizes,
                            std::vector<std::uint32_t> record, Fill_Loops& out);
    // Searches queued and not yet taken.
    std::size_t pending() const { return m_queued - m_taken; }
    // Helper threads started so far.
    std::size_t helpers_started();
    // Whether the oldest search not taken is done.
    bool front_ready();
    // The loops of the oldest search not taken, in the order one search over all its runs
    // finds them, into out (what it held is replaced); waits for it, searching on this thread
    // meanwhile. With record, where those loops lie among the runs is appended to it (three
    // words a loop) when the shortcut for separate rings found them all: true then.
    bool take_front(Fill_Loops& out, std::vector<std::uint32_t>* record = nullptr);

private:
    struct Job;
    struct Room;
    // Unclaimed searches that wake a helper, or start one when none is idle; or their points
    // (a search of that many takes far longer than starting a thread).
    static constexpr std::size_t k_wake_batch = 16;
    static constexpr std::size_t k_wake_points = std::size_t{1} << 12;

    void run();
    // Whether the searches waiting are worth a helper's time. Called with the lock held.
    bool worth_a_helper() const;
    // Starts up to n helpers (their places counted in m_started already).
    void start_helpers(unsigned n);
    // Claims the next unclaimed search and does it; false when none is left. Called with the
    // lock held, which is let go during the search.
    bool do_one(std::unique_lock<std::mutex>& lock, Room& room);
    static void search(Job& job, Room& room);
    // The shortcut's loops as the job's record places them; false, with nothing found, for a
    // record that does not fit the runs.
    static bool found_again(Job& job);
    static void loops_of(Job& job, Fill_Loops& out);

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    // Searches not yet taken; the first is number m_taken.
    std::deque<Job> m_jobs;
    std::size_t m_queued = 0;
    std::size_t m_taken = 0;
    std::size_t m_claimed = 0;
    // Points of the searches not yet claimed.
    std::size_t m_unclaimed_points = 0;
    unsigned m_sleeping = 0;
    // Helpers started or being started, and the most there may be.
    unsigned m_started = 0;
    unsigned m_max_helpers = 0;
    bool m_closing = false;
    std::unique_ptr<Room> m_own_room;
    // The helpers' threads: the thread that adds and the one that takes may each start some.
    std::mutex m_helpers_mutex;
    std::vector<std::thread> m_helpers;
};

#pragma once

// Single-line texts laid out ahead of the one who takes their outlines, on a few helper
// threads, and taken in text order, so that what is made of them comes in the order one
// thread laying them out would give. The texts must be distinct, each touched by nobody else
// until it is taken; what layouts share (the fonts' caches) is theirs to share. What they read
// besides (their styles and fonts, the active operation and its settings) stays as it is while
// helpers run: the fonts are not changed, no operation is made or made active. The helpers lay
// out as far ahead as a number of points allows; the taker lays out a text itself when no
// helper has started it, so that without a helper (none to be had) it lays out every text in
// turn, as one thread would.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "converter/fill_search.h"
#include "kernel/operation/text_outline.h"

class Text_Layouts {
public:
    // What a text's layout gives: its outline, whether it showed a node at all, and the loops
    // of its fill where the work found them. The room of what a short text held serves a text
    // further on, so that most texts need no memory of their own; a long text's room is let
    // go when it is taken.
    struct Laid_Out {
        MB_Text_Outline outline;
        bool shown = false;
        bool has_fill = false;
        Fill_Loops fill;
    };
    // work(i, out) lays out text i (from 0, each once) into out, which comes empty; false when
    // memory ran out. It runs on any of the threads and never throws.
    using Work = std::function<bool(std::size_t, Laid_Out&)>;

    // count texts, laid out ahead by up to ahead_points outline points (and a hundred or so
    // texts) not yet taken. Throws bad_alloc when there is no memory for its room.
    Text_Layouts(std::size_t count, Work work, std::size_t ahead_points);
    Text_Layouts(const Text_Layouts&) = delete;
    Text_Layouts& operator=(const Text_Layouts&) = delete;
    // Stops the helpers and waits for them: no text is touched afterwards.
    ~Text_Layouts();

    // Helpers for a machine of this many cores (0 for one core): while texts are exploded,
    // and while their copies are laid out again for the export's reading.
    static unsigned helpers_for(unsigned cores);
    static unsigned reading_helpers_for(unsigned cores);
    // Starts up to n helpers; those that cannot be had (threads or memory ran out) are not
    // started. The number started.
    unsigned start(unsigned n);
    // The next text's layout, the caller's until pop(): waited for, or laid out here when no
    // helper started it. Null when memory ran out on it (the texts after it are not given out).
    Laid_Out* front();
    // Lets the text front() gave go.
    void pop();
    // Texts taken so far (on the taker's thread).
    std::size_t taken() const { return m_taken; }
    // The points of the texts laid out and not yet taken (on the taker's thread).
    std::size_t points_ahead();

private:
    enum class State { Free, Working, Done, Failed };
    struct Slot {
        Laid_Out laid_out;
        State state = State::Free;
    };
    // Texts laid out ahead at most, whatever their points: the places of a ring.
    static constexpr std::size_t k_ring = 128;
    // Texts a helper starts at once, one after another: the helpers and the taker meet under
    // the lock once a batch, not once a text.
    static constexpr std::size_t k_batch = 16;
    // Points whose room a place keeps for the next text at most: the words of a drawing's
    // labels, and the ring's rooms together a few megabytes at most.
    static constexpr std::size_t k_kept_points = 512;

    static bool run_work(const Work& work, std::size_t i, Laid_Out& out) noexcept;
    static std::size_t points_of(const Laid_Out& laid_out);
    Slot& slot(std::size_t i) { return m_ring[i % m_ring.size()]; }
    void run();
    // Texts a helper may start now (0: none). Called with the lock held.
    std::size_t may_start() const;
    // Lays out text m_claimed here; called with the lock held, which is let go meanwhile.
    void lay_out_here(std::unique_lock<std::mutex>& lock);
    // The texts taken since the lock was last held are given back to the helpers. Called with
    // the lock held.
    void give_back();

    const std::size_t m_count;
    const Work m_work;
    const std::size_t m_ahead_points;
    std::vector<Slot> m_ring;
    std::mutex m_mutex;
    std::condition_variable m_done;  // the oldest text not taken is laid out (or failed)
    std::condition_variable m_room;  // texts were taken, or the helpers are to stop
    // Texts from m_given to m_claimed are started and not given back; the taker alone goes on
    // from m_given to m_taken, and knows the texts before m_known to be laid out.
    std::size_t m_given = 0;
    std::size_t m_taken = 0;
    std::size_t m_known = 0;
    std::size_t m_claimed = 0;
    std::size_t m_points_ahead = 0;  // of the texts laid out and not given back
    std::size_t m_points_taken = 0;  // of the texts taken and not given back
    bool m_taker_waits = false;
    bool m_failed = false;  // memory ran out on a text: none after it is started
    unsigned m_helpers_waiting = 0;
    bool m_stop = false;
    std::vector<std::thread> m_helpers;
};

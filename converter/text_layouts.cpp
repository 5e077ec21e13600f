#include "converter/text_layouts.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "converter/fill_search.h"

Text_Layouts::Text_Layouts(std::size_t count, Work work, std::size_t ahead_points)
    : m_count(count), m_work(std::move(work)), m_ahead_points(ahead_points), m_ring(std::min(count, k_ring))
{
}

Text_Layouts::~Text_Layouts()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    for (std::thread& t : m_helpers) t.join();
}

unsigned Text_Layouts::helpers_for(unsigned cores)
{
    // The explosion's fills are searched on helpers of their own meanwhile: two layout
    // helpers where four cores or more are, one where two are.
    return cores >= 4 ? 2 : cores >= 2 ? 1 : 0;
}

unsigned Text_Layouts::reading_helpers_for(unsigned cores)
{
    // While the export reads, its own threads format what it read: one helper lays the
    // copies out ahead where four cores or more are; with fewer the reader lays them out.
    return cores >= 4 ? 1 : 0;
}

unsigned Text_Layouts::start(unsigned n)
{
    unsigned started = 0;
    try {
        m_helpers.reserve(m_helpers.size() + n);
        for (; started < n; ++started) m_helpers.emplace_back([this] { run(); });
    } catch (const std::exception&) {
        // No more threads (or no memory for one): the taker lays out what they would have.
    }
    return started;
}

std::size_t Text_Layouts::points_ahead()
{
    const std::lock_guard lock(m_mutex);
    return m_points_ahead - m_points_taken;
}

bool Text_Layouts::run_work(const Work& work, std::size_t i, Laid_Out& out) noexcept
{
    try {
        return work(i, out);
    } catch (...) {
        // Whatever the work threw, the text is not laid out: its taker fails as for memory.
        return false;
    }
}

std::size_t Text_Layouts::points_of(const Laid_Out& laid_out)
{
    return laid_out.outline.points.size() + laid_out.fill.points.size();
}

std::size_t Text_Layouts::may_start() const
{
    if (m_stop || m_failed || m_points_ahead >= m_ahead_points) return 0;
    const std::size_t room = m_ring.size() - (m_claimed - m_given);
    return std::min({m_count - m_claimed, room, k_batch});
}

void Text_Layouts::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::size_t n = 0;
        while ((n = may_start()) == 0) {
            if (m_stop || m_failed || m_claimed >= m_count) return;
            ++m_helpers_waiting;
            m_room.wait(lock);
            --m_helpers_waiting;
        }
        const std::size_t first = m_claimed;
        m_claimed += n;
        for (std::size_t i = first; i < first + n; ++i) slot(i).state = State::Working;
        lock.unlock();
        std::size_t done = 0, points = 0;
        for (; done < n; ++done) {
            Slot& s = slot(first + done);
            if (!run_work(m_work, first + done, s.laid_out)) break;
            points += points_of(s.laid_out);
        }
        lock.lock();
        for (std::size_t k = 0; k < n; ++k) slot(first + k).state = k < done ? State::Done : State::Failed;
        // Memory ran out: the texts after the one it ran out on are not laid out either.
        if (done < n) m_failed = true;
        m_points_ahead += points;
        if (m_taker_waits && m_taken >= first && m_taken < first + n) m_done.notify_one();
    }
}

void Text_Layouts::lay_out_here(std::unique_lock<std::mutex>& lock)
{
    const std::size_t i = m_claimed++;
    Slot& s = slot(i);
    s.state = State::Working;
    lock.unlock();
    const bool ok = run_work(m_work, i, s.laid_out);
    lock.lock();
    s.state = ok ? State::Done : State::Failed;
    if (!ok) m_failed = true;
    m_points_ahead += points_of(s.laid_out);
}

void Text_Layouts::give_back()
{
    m_given = m_taken;
    m_points_ahead -= m_points_taken;
    m_points_taken = 0;
    // Helpers waiting for room are woken once there is room for several texts: each wake-up
    // costs both threads.
    if (m_helpers_waiting > 0 && m_points_ahead <= m_ahead_points / 2 && may_start() >= k_batch)
        m_room.notify_all();
}

Text_Layouts::Laid_Out* Text_Layouts::front()
{
    if (m_taken >= m_count) return nullptr;
    if (m_taken < m_known) return &slot(m_taken).laid_out;
    std::unique_lock lock(m_mutex);
    give_back();
    // Not started by a helper: laid out here, as one thread would. Started and not done: the
    // texts after it are laid out here meanwhile, rather than sleeping, as far ahead as the
    // helpers may go (each sleep costs both threads a wake-up).
    if (m_taken == m_claimed) lay_out_here(lock);
    Slot& s = slot(m_taken);
    while (s.state == State::Working && may_start() > 0) lay_out_here(lock);
    if (s.state == State::Working) {
        m_taker_waits = true;
        m_done.wait(lock, [&s] { return s.state != State::Working; });
        m_taker_waits = false;
    }
    if (s.state != State::Done) return nullptr;
    // The texts laid out from here on are taken without the lock.
    for (m_known = m_taken + 1; m_known < m_claimed && slot(m_known).state == State::Done;) ++m_known;
    return &s.laid_out;
}

void Text_Layouts::pop()
{
    if (m_taken >= m_known) return;
    Laid_Out& l = slot(m_taken).laid_out;
    m_points_taken += points_of(l);
    // The room stays for the text that takes the place next, unless it is a long text's.
    if (l.outline.points.capacity() > k_kept_points || l.fill.points.capacity() > k_kept_points) {
        l = Laid_Out();
    } else {
        l.outline.clear();
        l.shown = l.has_fill = false;
        l.fill.points.clear();
        l.fill.ends.clear();
    }
    ++m_taken;
}

// The ENTITIES section: the drawing's list, in stretches written by helper threads when it is
// long, landed in list order; then what the drawing makes only for the export, in batches
// written by helper threads alike.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Drakmere.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_export_p.h"
#include "plugins/gressil/dxf_strings.h"

void Dxf_Exporter::entities()
{
    m_out.text(0, "SECTION");
    m_out.text(2, "ENTITIES");
    if (m_ranges.size() >= k_parallel_ranges && m_out.threads() > 0)
        write_ranges();
    else
        write_list(m_drawing.object_list(), m_model_record);
    // Then what the drawing makes only for us, a few at a time: written, then let go.
    if (MB_Entity_Source* source = m_drawing.trailing_entities()) write_trailing(*source);
    m_out.text(0, "ENDSEC");
}

void Dxf_Exporter::write_list(MB_Object_List& list, std::uint64_t owner)
{
    for (MB_Object* o = list.get_head(); o && !m_out.failed(); o = o->next())
        if (o->is_drawable()) write_drawable(*static_cast<MB_Drawable*>(o), owner);
}

bool Dxf_Exporter::writes_itself(MB_Drawable& d) const
{
    switch (d.object_id()) {
    case MB_Object::ID_LINE:
    case MB_Object::ID_LINES:
    case MB_Object::ID_CIRCLE:
    case MB_Object::ID_ARC:
    case MB_Object::ID_ELLIPSE:
    case MB_Object::ID_ELLIPSE_ARC:
    case MB_Object::ID_POLYLINE:
    case MB_Object::ID_POINT:
        // Their own data; one that cannot be written so is laid out from itself alone.
        return true;
    case MB_Object::ID_INSERT: {
        // A reference to a listed block names it; any other is laid out through its block.
        auto* ref = dynamic_cast<MB_Insert*>(&d);
        return ref && m_main->m_block_index.count(ref->block()) != 0 && !flat_reference(d);
    }
    case MB_Object::ID_TEXT: {
        // Fonts are read for a text on its base line, and for one laid out for its display.
        auto* text = dynamic_cast<MB_Text*>(&d);
        const MB_Text_Style* style = text ? text->text_style() : nullptr;
        if (!style || text->bound_pts() || style->ali_flag() == 4096 || style->ali_flag() == 8192) return false;
        if ((style->ali_flag() == 2 || style->ali_flag() == 32) && dxf::turned_text(*style)) return false;
        const char16_t* units = text->string().unicode();
        return units && text->string().length() > 0 && units[0] && !text_style_name(*text).empty();
    }
    default: return false;
    }
}

void Dxf_Exporter::write_range(const Range& r, std::mutex* kernel, const std::atomic<bool>* stop)
{
    MB_Object* o = r.first;
    MB_Walk_Ahead ahead;
    for (std::size_t i = 0; i < r.count && o && !m_out.failed(); ++i, o = o->next()) {
        ahead.at(o);
        if (stop && stop->load(std::memory_order_relaxed)) return;
        if (!o->is_drawable()) continue;
        auto& d = *static_cast<MB_Drawable*>(o);
        if (kernel && !writes_itself(d)) {
            const std::lock_guard lock(*kernel);
            write_drawable(d, m_model_record);
        } else {
            write_drawable(d, m_model_record);
        }
    }
}

// Up to a few helpers take the jobs published, in order, each writing into a part writer of
// its own with an exporter that helps main. The parts land in main's file in job order, each
// landed by whichever thread finds it next in turn (the caller included): the caller goes on
// with its own work meanwhile. A job is taken once the one `window` before it has landed, so
// that the parts waiting to land are a few. A job that work passes over (false) is the
// caller's, written in its turn: nothing lands past it until the caller says it is written.
class Dxf_Exporter::Part_Helpers {
public:
    using Work = std::function<bool(Dxf_Exporter& x, std::size_t job, const std::atomic<bool>& stop)>;

    Part_Helpers(Dxf_Exporter& main, Work work) : m_main(main), m_work(std::move(work))
    {
        // The writer's threads write the parts out while the helpers make them and the caller
        // goes on: the helpers take the cores left, a few at most.
        const unsigned cores = std::thread::hardware_concurrency();
        m_helpers = std::max(main.m_out.threads() + 1, std::min(6u, cores > 2 ? cores - 2 : 1u));
        // Jobs written ahead of the one landing at most: their parts wait in memory. Twice the
        // helpers, so that one helper slower than the rest leaves the others work.
        m_window = 2 * std::size_t{m_helpers} + 2;
    }
    Part_Helpers(const Part_Helpers&) = delete;
    Part_Helpers& operator=(const Part_Helpers&) = delete;
    // The helpers stop, and are waited for, however the caller ends.
    ~Part_Helpers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop.store(true);
        }
        m_work_cv.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    std::size_t window() const { return m_window; }
    // Starts the helpers; false when none could be had.
    bool start()
    {
        try {
            m_slots.resize(m_window);
            m_threads.reserve(m_helpers);
            while (m_threads.size() < m_helpers) m_threads.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // The helpers there are serve.
        } catch (const std::bad_alloc&) {
        }
        return !m_threads.empty();
    }
    // The jobs before count may be taken.
    void publish(std::size_t count)
    {
        std::size_t added = 0;
        {
            const std::lock_guard lock(m_mutex);
            added = count - m_published;
            m_published = count;
        }
        if (added == 1)
            m_work_cv.notify_one();
        else
            m_work_cv.notify_all();
    }
    // Waits until the jobs before k have landed; with alone, until no part is landing either:
    // main's writer is then the caller's until it publishes more. A helper's failure is thrown
    // here; false when the file failed.
    bool wait_landed(std::size_t k, bool alone)
    {
        std::unique_lock lock(m_mutex);
        m_landed_cv.wait(lock, [&] { return (m_landed >= k && !(alone && m_landing)) || m_error || m_file_failed; });
        if (m_error) std::rethrow_exception(m_error);
        return !m_file_failed;
    }
    // The caller's job k is written, every job before it landed; the parts after it that are
    // there land.
    void landed(std::size_t k)
    {
        std::unique_lock lock(m_mutex);
        m_landed = k + 1;
        m_work_cv.notify_one();
        land_ready(lock);
    }
    // Whether the file failed, as a part landed (read while parts may be landing).
    bool file_failed() const { return m_file_failed.load(std::memory_order_relaxed); }

private:
    // What a helper wrote of a job, until it lands.
    struct Slot {
        Dxf_Writer::Part part;
        std::vector<std::pair<int, long>> unwritten;
        // A part of the objects section that could not be made.
        bool failed = false;
        bool done = false;
    };
    // Job k's: the jobs taken are those of the window from the one landing next.
    Slot& slot(std::size_t k) { return m_slots[k % m_window]; }

    // Lands the parts that are there, in order, unless another thread is landing them: with
    // the lock held, held again on return.
    void land_ready(std::unique_lock<std::mutex>& lock)
    {
        if (m_landing) return;
        struct Landing {
            std::unique_lock<std::mutex>& lock;
            bool& landing;
            std::condition_variable& landed_cv;
            ~Landing()
            {
                if (!lock.owns_lock()) lock.lock();
                landing = false;
                landed_cv.notify_one();
            }
        } landing{lock, m_landing, m_landed_cv};
        m_landing = true;
        while (!m_file_failed && m_landed < m_published && slot(m_landed).done) {
            Slot s = std::exchange(slot(m_landed), Slot{});
            lock.unlock();
            m_main.m_out.append(std::move(s.part), &m_pool);
            for (const auto& [kind, count] : s.unwritten) m_main.count_unwritten(kind, count);
            m_main.m_failed |= s.failed;
            const bool failed = m_main.m_out.failed();
            lock.lock();
            ++m_landed;
            if (failed) {
                // Nothing more reaches the file: the helpers stop.
                m_file_failed = true;
                m_stop.store(true);
                m_work_cv.notify_all();
            }
            // The next job may be taken; the caller may have room.
            m_work_cv.notify_one();
            m_landed_cv.notify_one();
        }
    }

    void help()
    {
        std::unique_lock lock(m_mutex);
        try {
            Dxf_Writer part(Dxf_Writer::Part_Mode{&m_pool});
            Dxf_Exporter x(m_main, part);
            for (;;) {
                m_work_cv.wait(lock, [&] { return m_stop.load() || (m_next < m_published && m_next < m_landed + m_window); });
                if (m_stop.load()) return;
                const std::size_t k = m_next++;
                lock.unlock();
                if (!m_work(x, k, m_stop)) {
                    lock.lock();
                    continue;
                }
                Dxf_Writer::Part written = part.take_part();
                std::vector<std::pair<int, long>> unwritten = std::move(x.m_unwritten);
                x.m_unwritten.clear();
                const bool failed = std::exchange(x.m_failed, false);
                lock.lock();
                Slot& s = slot(k);
                s.part = std::move(written);
                s.unwritten = std::move(unwritten);
                s.failed = failed;
                s.done = true;
                land_ready(lock);
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            if (!m_error) m_error = std::current_exception();
            m_stop.store(true);
            m_work_cv.notify_all();
            m_landed_cv.notify_all();
        }
    }

    Dxf_Exporter& m_main;
    Work m_work;
    unsigned m_helpers = 0;
    std::size_t m_window = 0;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    // Helpers wait for a job; the caller for the parts to land.
    std::condition_variable m_work_cv;
    std::condition_variable m_landed_cv;
    // Jobs that may be taken, the next to take, and those landed.
    std::size_t m_published = 0, m_next = 0, m_landed = 0;
    // A thread is landing parts: main's writer is its.
    bool m_landing = false;
    // The helpers are to stop: set under the lock, read by the work without it.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_file_failed{false};
    std::exception_ptr m_error;
    Dxf_Writer::Block_Pool m_pool;
    std::vector<std::thread> m_threads;
};

void Dxf_Exporter::write_ranges_on_helpers()
{
    const std::size_t n = m_ranges.size();
    // Held by whoever writes what reaches beyond its own drawable.
    std::mutex kernel;
    Part_Helpers helpers(*this, [&](Dxf_Exporter& x, std::size_t k, const std::atomic<bool>& stop) {
        if (m_ranges[k].in_turn) return false;
        x.write_range(m_ranges[k], &kernel, &stop);
        return true;
    });
    if (!helpers.start()) {
        write_list(m_drawing.object_list(), m_model_record);
        return;
    }
    helpers.publish(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!m_ranges[k].in_turn) continue;
        if (!helpers.wait_landed(k, true)) return;
        {
            const std::lock_guard lock(kernel);
            write_range(m_ranges[k], nullptr, nullptr);
        }
        helpers.landed(k);
    }
    (void)helpers.wait_landed(n, true);
}

void Dxf_Exporter::write_ranges()
{
    write_ranges_on_helpers();
    // The helpers formatted their parts in their own heaps' memory: what those heaps keep free
    // goes back to the system before the rest of the file is made.
    ::malloc_trim(0);
}

// A stretch of the trailing chains and solid fills, copied from what the source gave for the
// call alone: each with its look, its points and a fill's loop ends.
struct Dxf_Exporter::Trailing_Batch {
    struct Item {
        Look look;
        // Its points end here in points; a fill's loop ends end here in ends.
        std::size_t points_end;
        std::size_t ends_end;
        bool fill;
    };
    std::vector<Item> items;
    std::vector<Qe_Pt> points;
    // Each fill's loop ends, counted from its first point.
    std::vector<std::size_t> ends;
    void clear()
    {
        items.clear();
        points.clear();
        ends.clear();
    }
};

void Dxf_Exporter::write_chain(const Look& look, const Qe_Pt* points, int n)
{
    write_as(look, [&] {
        polyline_of_points(look, m_model_record, points, n, nullptr, false);
        return true;
    });
}

void Dxf_Exporter::write_fill(const Look& look, const Qe_Pt* points, const std::size_t* ends, std::size_t loops)
{
    write_as(look, [&] { return dxf::write_solid_fill(*this, look, m_model_record, points, ends, loops, m_rings); });
}

void Dxf_Exporter::write_batch(const Trailing_Batch& batch, const std::atomic<bool>* stop)
{
    std::size_t points = 0, ends = 0;
    for (const Trailing_Batch::Item& item : batch.items) {
        if (m_out.failed() || (stop && stop->load(std::memory_order_relaxed))) return;
        const Qe_Pt* p = batch.points.data() + points;
        if (item.fill)
            write_fill(item.look, p, batch.ends.data() + ends, item.ends_end - ends);
        else
            write_chain(item.look, p, static_cast<int>(item.points_end - points));
        points = item.points_end;
        ends = item.ends_end;
    }
}

// What a drawing's trailing source gives, in batches: the chains and solid fills copied, each
// batch written by a helper once it is full and landed in its turn, so that the reading goes
// on meanwhile; an entity given whole, and a chain or fill too large to copy, written here
// once every batch before it has landed. A source that gives less than a batch, or a writer
// without threads, is written here alone.
class Dxf_Exporter::Trailing_Batches final : public MB_Entity_Reader {
public:
    explicit Trailing_Batches(Dxf_Exporter& x)
        : m_x(x), m_helpers(x, [this](Dxf_Exporter& helper, std::size_t k, const std::atomic<bool>& stop) {
              helper.write_batch(m_ring[k % m_ring.size()], &stop);
              return true;
          })
    {
    }

    void entity(MB_Drawable& d) override
    {
        if (!in_turn()) return;
        m_x.write_drawable(d, m_x.m_model_record);
        written_here();
    }
    void chain(MB_Drawable& like, const Qe_Pt* points, int n) override
    {
        const Look look = look_of(like);
        const std::size_t count = points && n > 0 ? static_cast<std::size_t>(n) : 0;
        if (count > k_points || written_alone()) {
            if (!in_turn()) return;
            m_x.write_chain(look, points, n);
            written_here();
            return;
        }
        m_batch.points.insert(m_batch.points.end(), points, points + count);
        m_batch.items.push_back({look, m_batch.points.size(), m_batch.ends.size(), false});
        taken();
    }
    void solid_fill(MB_Drawable& like, const Qe_Pt* points, const std::size_t* ends, std::size_t loops) override
    {
        const Look look = look_of(like);
        std::size_t count = 0;
        for (std::size_t k = 0; k < loops; ++k) count = std::max(count, ends[k]);
        if (count > k_points || written_alone()) {
            if (!in_turn()) return;
            m_x.write_fill(look, points, ends, loops);
            written_here();
            return;
        }
        m_batch.points.insert(m_batch.points.end(), points, points + count);
        m_batch.ends.insert(m_batch.ends.end(), ends, ends + loops);
        m_batch.items.push_back({look, m_batch.points.size(), m_batch.ends.size(), true});
        taken();
    }
    // Whether the file failed: nothing more need be read.
    bool failed() const { return m_on_helpers ? m_failed_here || m_helpers.file_failed() : m_x.m_out.failed(); }
    // Every batch written and landed.
    void finish() { (void)in_turn(); }

private:
    // A batch goes to the helpers at this many entities or points: its part, a few hundred
    // kilobytes, lands while the next ones are made, and the writer takes the parts as they come.
    static constexpr std::size_t k_entities = 512;
    static constexpr std::size_t k_points = std::size_t{1} << 15;

    // Whether what comes now is written here as it comes, not copied first: the writer has no
    // threads, or none could be started, and nothing copied waits.
    bool written_alone() const
    {
        return (m_x.m_out.threads() == 0 || (m_tried && !m_on_helpers)) && m_batch.items.empty();
    }
    void taken()
    {
        if (m_batch.items.size() >= k_entities || m_batch.points.size() >= k_points) send(true);
    }
    // The batch made so far to a helper; written here when there is none (they start with the
    // first full batch).
    void send(bool full)
    {
        if (m_batch.items.empty()) return;
        if (full && !m_tried) {
            m_tried = true;
            if (m_x.m_out.threads() > 0) {
                m_ring.resize(m_helpers.window());
                m_on_helpers = m_helpers.start();
            }
        }
        if (!m_on_helpers) {
            m_x.write_batch(m_batch, nullptr);
            m_batch.clear();
            return;
        }
        // Its room is that of the batch a window before it, once landed.
        const std::size_t k = m_sent;
        if (k >= m_ring.size() && !m_helpers.wait_landed(k + 1 - m_ring.size(), false)) {
            m_batch.clear();
            return;
        }
        std::swap(m_batch, m_ring[k % m_ring.size()]);
        m_batch.clear();
        m_helpers.publish(++m_sent);
    }
    // Every batch before what comes next landed, the file then the caller's; false when it failed.
    bool in_turn()
    {
        send(false);
        return m_on_helpers ? m_helpers.wait_landed(m_sent, true) : !m_x.m_out.failed();
    }
    // After a write of the caller's in its turn, while the file is its: a failure seen here stops
    // the reading as one seen where a part landed.
    void written_here() { m_failed_here = m_failed_here || m_x.m_out.failed(); }

    Dxf_Exporter& m_x;
    Trailing_Batch m_batch;
    // The batches sent and not landed, by their number; read by the helpers.
    std::vector<Trailing_Batch> m_ring;
    Part_Helpers m_helpers;
    bool m_tried = false;
    bool m_on_helpers = false;
    bool m_failed_here = false;
    std::size_t m_sent = 0;
};

void Dxf_Exporter::write_trailing(MB_Entity_Source& source)
{
    Trailing_Batches batches(*this);
    while (!batches.failed() && source.next(batches)) {
    }
    batches.finish();
}

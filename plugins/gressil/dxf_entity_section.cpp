// The ENTITIES section: the drawing's list, in stretches written by helper threads when it is
// long, landed in list order; then what the drawing makes only for the export.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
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

namespace {

// What a drawing's trailing source gives, written as it comes: its entities as the list's, its
// chains and solid fills from their points.
class Trailing_Writer final : public MB_Entity_Reader {
public:
    Trailing_Writer(Dxf_Exporter& x, std::uint64_t owner) : m_x(x), m_owner(owner) {}

    void entity(MB_Drawable& d) override { m_x.write_drawable(d, m_owner); }
    void chain(MB_Drawable& like, const Qe_Pt* points, int n) override
    {
        m_x.write_as(like, [&] {
            m_x.polyline_of_points(like, m_owner, points, n, nullptr, false);
            return true;
        });
    }
    void solid_fill(MB_Drawable& like, const Qe_Pt* points, const std::size_t* ends, std::size_t loops) override
    {
        m_x.write_as(like, [&] { return dxf::write_solid_fill(m_x, like, m_owner, points, ends, loops, m_rings); });
    }

private:
    Dxf_Exporter& m_x;
    std::uint64_t m_owner;
    std::vector<std::span<const Qe_Pt>> m_rings;
};

}  // namespace

void Dxf_Exporter::entities()
{
    m_out.text(0, "SECTION");
    m_out.text(2, "ENTITIES");
    if (m_ranges.size() >= k_parallel_ranges && m_out.threads() > 0)
        write_ranges();
    else
        write_list(m_drawing.object_list(), m_model_record);
    // Then what the drawing makes only for us, a few at a time: written, then let go.
    if (MB_Entity_Source* source = m_drawing.trailing_entities()) {
        Trailing_Writer reader(*this, m_model_record);
        while (!m_out.failed() && source->next(reader)) {
        }
    }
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
        return ref && m_main->m_block_index.count(ref->block()) != 0;
    }
    case MB_Object::ID_TEXT: {
        // Fonts are read for a text on its base line, and for one laid out for its display.
        auto* text = dynamic_cast<MB_Text*>(&d);
        const MB_Text_Style* style = text ? text->text_style() : nullptr;
        if (!style || text->bound_pts() || style->ali_flag() == 4096 || style->ali_flag() == 8192) return false;
        const char16_t* units = text->string().unicode();
        return units && text->string().length() > 0 && units[0] && !text_style_name(*text).empty();
    }
    default: return false;
    }
}

void Dxf_Exporter::write_range(const Range& r, std::mutex* kernel, const std::atomic<bool>* stop)
{
    MB_Object* o = r.first;
    for (std::size_t i = 0; i < r.count && o && !m_out.failed(); ++i, o = o->next()) {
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

void Dxf_Exporter::write_ranges_on_helpers()
{
    const std::size_t n = m_ranges.size();
    // What a helper wrote of a stretch, until it lands.
    struct Slot {
        Dxf_Writer::Part part;
        std::vector<std::pair<int, long>> unwritten;
        // A part of the objects section that could not be made.
        bool failed = false;
        bool done = false;
    };
    std::vector<Slot> slots(n);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, landed = 0;
    bool stopped = false;
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    // Held by whoever writes what reaches beyond its own drawable.
    std::mutex kernel;
    Dxf_Writer::Block_Pool pool;
    // The writer's threads write the parts (and format the rest) while the caller waits for
    // the parts and lands them: the helpers take the cores left, a few at most.
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned helpers = std::max(m_out.threads() + 1, std::min(6u, cores > 2 ? cores - 2 : 1u));
    // Stretches written ahead of the one landing at most: their parts wait in memory.
    const std::size_t window = std::size_t{helpers} + 2;

    auto help = [&] {
        std::unique_lock lock(mutex);
        try {
            Dxf_Writer part(Dxf_Writer::Part_Mode{&pool});
            Dxf_Exporter x(*this, part);
            for (;;) {
                changed.wait(lock, [&] { return stopped || next >= n || next < landed + window; });
                if (stopped || next >= n) return;
                const std::size_t k = next++;
                if (m_ranges[k].in_turn) continue;
                lock.unlock();
                x.write_range(m_ranges[k], &kernel, &stop);
                Dxf_Writer::Part written = part.take_part();
                std::vector<std::pair<int, long>> unwritten = std::move(x.m_unwritten);
                x.m_unwritten.clear();
                const bool failed = std::exchange(x.m_failed, false);
                lock.lock();
                slots[k].part = std::move(written);
                slots[k].unwritten = std::move(unwritten);
                slots[k].failed = failed;
                slots[k].done = true;
                changed.notify_all();
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            if (!error) error = std::current_exception();
            stopped = true;
            stop.store(true);
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // The helpers stop, and are waited for, however this ends.
    struct Join {
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopped;
        std::atomic<bool>& stop;
        ~Join()
        {
            {
                const std::lock_guard lock(mutex);
                stopped = true;
                stop.store(true);
            }
            changed.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } join{threads, mutex, changed, stopped, stop};
    try {
        threads.reserve(helpers);
        while (threads.size() < helpers) threads.emplace_back(help);
    } catch (const std::system_error&) {
        // The helpers there are serve.
    } catch (const std::bad_alloc&) {
    }
    if (threads.empty()) {
        write_list(m_drawing.object_list(), m_model_record);
        return;
    }
    for (std::size_t k = 0; k < n && !m_out.failed(); ++k) {
        if (m_ranges[k].in_turn) {
            const std::lock_guard lock(kernel);
            write_range(m_ranges[k], nullptr, nullptr);
        } else {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return slots[k].done || error; });
                if (error) break;
                slot = std::move(slots[k]);
            }
            m_out.append(std::move(slot.part), &pool);
            for (const auto& [kind, count] : slot.unwritten) count_unwritten(kind, count);
            m_failed |= slot.failed;
        }
        {
            const std::lock_guard lock(mutex);
            landed = k + 1;
        }
        changed.notify_all();
    }
    std::exception_ptr failed;
    {
        const std::lock_guard lock(mutex);
        failed = error;
    }
    if (failed) std::rethrow_exception(failed);
}

void Dxf_Exporter::write_ranges()
{
    write_ranges_on_helpers();
    // The helpers formatted their parts in their own heaps' memory: what those heaps keep free
    // goes back to the system before the rest of the file is made.
    ::malloc_trim(0);
}

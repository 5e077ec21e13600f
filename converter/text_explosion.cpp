#include "converter/text_explosion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Drakmere.h"
#include "converter/fill_search.h"
#include "kernel/operation/text_outline.h"

namespace {

// A filled outline's hatch, without loops: "_SOLID", in the colour and on the layer given.
void fill_like(MB_Hatch& hatch, long colour, MB_Layer* layer)
{
    hatch.general().color(colour);
    hatch.general().layer(layer);
    hatch.get_hatchtype()->name(MB_String("_SOLID"));
}

// The hatch of a filled outline's loops (fill_like), laid out as far as its rectangle.
std::unique_ptr<MB_Hatch> fill_hatch(const Fill_Loops& loops, long colour, MB_Layer* layer)
{
    auto hatch = std::make_unique<MB_Hatch>();
    for (std::size_t k = 0; k < loops.count(); ++k)
        hatch->loop_add(new Qe_Loop(loops.loop(k), static_cast<int>(loops.size(k))));
    fill_like(*hatch, colour, layer);
    hatch->build_extent();
    return hatch;
}

// What became of a text: not exploded (it has no display node), deleted without replacement
// (its node shows no run), replaced by what its node shows, or left as it was when memory ran
// out.
enum class Exploded { No_Node, Nothing_Shown, Replaced, Out_Of_Memory };

// A text not laid out yet is laid out now, and held by into as a copy to be laid out again in
// its turn; one that came laid out is held as its outlines. Either is held in its colour and on
// its layer, and once its outlines are taken, its glyphs go. outline is room to reuse.
Exploded explode_text(MB_Drawable& text, Exploded_Texts& into, MB_Text_Outline& outline)
{
    std::unique_ptr<MB_Text> again;
    if (!text.draw_node()) {
        // Copied before it is laid out, as it came: laid out alike, the copy shows the same.
        if (into.holds_copies() && typeid(text) == typeid(MB_Text))
            again = std::make_unique<MB_Text>(static_cast<const MB_Text&>(text));
        if (!text.build_draw_checked()) return Exploded::Out_Of_Memory;
    }
    MB_Draw_Node* node = text.draw_node();
    if (!node) return Exploded::No_Node;
    outline.clear();
    if (!mb_text_outline(node, outline)) return Exploded::Out_Of_Memory;
    if (outline.empty()) return Exploded::Nothing_Shown;
    if (again)
        into.add_outline(outline, text.general().color(), text.general().layer(), std::move(again));
    else
        into.add_outline(outline, text.general().color(), text.general().layer());
    text.free_draw_node();
    return Exploded::Replaced;
}

bool finite_rect(const Qe_Rect& r)
{
    const Qe_Pt& a = r.lt();
    const Qe_Pt& b = r.rb();
    return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(a.z()) && std::isfinite(b.x()) &&
           std::isfinite(b.y()) && std::isfinite(b.z());
}

// A fill's record as the texts hold it: each word in as few bytes as it needs, seven bits a
// byte, the last byte without its high bit. The words are small (a text's runs and their
// points), mostly one byte each.
void put_words(const std::vector<std::uint32_t>& words, std::deque<unsigned char>& out)
{
    for (std::uint32_t w : words) {
        for (; w >= 0x80; w >>= 7) out.push_back(static_cast<unsigned char>(w | 0x80));
        out.push_back(static_cast<unsigned char>(w));
    }
}

std::vector<std::uint32_t> words_of(std::deque<unsigned char>::const_iterator at, std::size_t bytes)
{
    std::vector<std::uint32_t> words;
    std::uint32_t w = 0;
    int shift = 0;
    for (std::size_t k = 0; k < bytes; ++k, ++at) {
        // Past 32 bits a word is no word of ours: the record fits no runs, and is searched.
        if (shift > 28) return {std::numeric_limits<std::uint32_t>::max()};
        w |= static_cast<std::uint32_t>(*at & 0x7F) << shift;
        shift += 7;
        if (*at & 0x80) continue;
        words.push_back(w);
        w = 0;
        shift = 0;
    }
    return words;
}

// A place among what the holder holds, as a piece keeps it.
std::uint32_t place32(std::size_t at)
{
    if (at >= UINT32_MAX) throw std::bad_alloc();
    return static_cast<std::uint32_t>(at);
}

constexpr std::size_t k_batch = 1024;
// Fills searched and not yet made into hatches at most: their loops wait in memory.
constexpr std::size_t k_max_pending_fills = 4096;
// Helper threads for the fills' searches.
unsigned fill_helpers()
{
    return std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
}
// Points per chunk: the first ones small, so that a few texts take little, then up to about
// 24 MB (more for one outline that needs more). A chunk is made with its room and never grows:
// no point is copied twice.
constexpr std::size_t k_first_chunk_points = std::size_t{1} << 16;
constexpr std::size_t k_chunk_points = std::size_t{1} << 20;
// Outline points of the texts laid out again ahead of the one given out (about 1.5 MB): their
// fills are searched meanwhile.
constexpr std::size_t k_ahead_points = std::size_t{1} << 16;
// Texts the thread laying out again goes past one the reader waits for before it wakes it.
constexpr std::size_t k_wait_pieces = 64;
// Outlines given out whose room the thread takes again: a few hundred at most.
constexpr std::size_t k_spare_outlines = 512;

}  // namespace

Exploded_Texts::Exploded_Texts(std::size_t held_points) : m_held_points(held_points) {}

Exploded_Texts::~Exploded_Texts()
{
    // The thread laying out again adds searches; the searches read the points: they stop first.
    stop_laying_out_ahead();
    m_again_fills.reset();
    m_fills.reset();
    // What was never given out is still ours.
    for (Piece& piece : m_pieces) delete piece.entity;
}

bool Exploded_Texts::extents(Qe_Rect& out) const
{
    // The extents hold the rectangles of the hatches still being searched for: they are
    // waited for (the holder is never a constant object).
    const_cast<Exploded_Texts*>(this)->finish();
    if (!m_has_extents) return false;
    out = m_extents;
    return true;
}

std::size_t Exploded_Texts::points_held() const
{
    const std::lock_guard lock(m_again_mutex);
    std::size_t n = 0;
    for (const auto& chunk : m_chunks)
        if (chunk) n += chunk->size();
    for (const auto& points : m_fill_points)
        if (points) n += points->size();
    for (const Piece& piece : m_pieces) {
        if (piece.outline) n += piece.outline->points.size();
        if (piece.fill) n += piece.fill->points.size();
    }
    return n;
}

void Exploded_Texts::take_extent(const Qe_Rect& r)
{
    // As the export's header takes an entity's rectangle: one that is not finite counts for
    // nothing.
    if (!finite_rect(r)) return;
    if (!m_has_extents) m_extents = r;
    else m_extents.union_rect(r);
    m_has_extents = true;
}

void Exploded_Texts::add_outline(const MB_Text_Outline& outline, long colour, MB_Layer* layer)
{
    if (outline.empty()) return;
    const std::size_t count = outline.points.size();
    if (m_chunks.empty() || m_chunks.back()->capacity() - m_chunks.back()->size() < count) {
        const std::size_t room = m_chunks.size() < 5 ? k_first_chunk_points << m_chunks.size() : k_chunk_points;
        m_chunks.push_back(std::make_unique<std::vector<Qe_Pt>>());
        m_chunks.back()->reserve(std::max(count, room));
    }
    std::vector<Qe_Pt>& points = *m_chunks.back();
    const std::uint32_t chunk = place32(m_chunks.size() - 1), first_point = place32(points.size()),
                        first_run = place32(m_run_sizes.size()), runs = place32(outline.run_sizes.size());
    Piece& piece = m_pieces.emplace_back();
    piece.colour = colour;
    piece.layer = layer;
    piece.chunk = chunk;
    piece.first_point = first_point;
    piece.first_run = first_run;
    piece.runs = runs;
    points.insert(points.end(), outline.points.begin(), outline.points.end());
    m_outline_points += count;
    m_run_sizes.insert(m_run_sizes.end(), outline.run_sizes.begin(), outline.run_sizes.end());
    // Each run's chain will have the rectangle of its points.
    outline.for_each_run([&](const Qe_Pt* p, int n) {
        Qe_Rect r;
        (void)r.init_by_pts(n, p);
        take_extent(r);
    });
    // The hatch's rectangle is that of the loops found, which the chains' rectangles need not
    // hold to the last bit: it is counted in the extents once its loops are found. Its place
    // comes right after the chains.
    if (!outline.filled) return;
    if (!m_fills) m_fills = std::make_unique<Fill_Searches>(fill_helpers());
    m_fill_pieces.push_back(m_pieces.size());
    m_fill_points.push_back(nullptr);
    Piece& hatch = m_pieces.emplace_back();
    hatch.colour = colour;
    hatch.layer = layer;
    hatch.chunk = chunk;
    (void)m_fills->add(points.data() + first_point, outline.run_sizes);
    // The loops of the fills found so far are taken as the explosion goes, and the searches
    // that wait are kept few.
    while (m_fills->pending() > 0 && (m_fills->front_ready() || m_fills->pending() > k_max_pending_fills))
        take_front_fill();
}

void Exploded_Texts::add_outline(const MB_Text_Outline& outline, long colour, MB_Layer* layer,
                                 std::unique_ptr<MB_Text> again)
{
    if (outline.empty()) return;
    outline.for_each_run([&](const Qe_Pt* p, int n) {
        Qe_Rect r;
        (void)r.init_by_pts(n, p);
        take_extent(r);
    });
    Piece& piece = m_pieces.emplace_back();
    piece.colour = colour;
    piece.layer = layer;
    piece.again = std::move(again);
    ++m_copies;
    if (!outline.filled) return;
    // Its hatch counts in the extents: its loops are searched for now, and again in its turn.
    if (!m_fills) m_fills = std::make_unique<Fill_Searches>(fill_helpers());
    auto points = std::make_unique<std::vector<Qe_Pt>>(outline.points);
    m_fill_pieces.push_back(m_pieces.size() - 1);
    m_fill_points.push_back(std::move(points));
    (void)m_fills->add(m_fill_points.back()->data(), outline.run_sizes);
    while (m_fills->pending() > 0 && (m_fills->front_ready() || m_fills->pending() > k_max_pending_fills))
        take_front_fill();
}

void Exploded_Texts::take_front_fill()
{
    auto loops = std::make_unique<Fill_Loops>();
    Piece& piece = m_pieces[m_fill_pieces.front()];
    m_record_room.clear();
    if (m_fills->take_front(*loops, piece.again ? &m_record_room : nullptr)) {
        // Laid out again, it finds its loops again where they lie, without a search.
        const std::uint32_t first = place32(m_loop_records.size());
        put_words(m_record_room, m_loop_records);
        piece.runs = place32(m_loop_records.size() - first);
        piece.first_run = first;
        piece.chunk = k_recorded;
    }
    m_fill_pieces.pop_front();
    m_fill_points.pop_front();
    // Loops that enclose nothing make no hatch.
    if (loops->empty()) return;
    // The rectangle their hatch has: that of all their points (z 0).
    take_extent(Qe_Rect(loops->points.data(), static_cast<int>(loops->points.size())));
    if (!piece.again) piece.fill = std::move(loops);
}

std::unique_ptr<MB_Text_Outline> Exploded_Texts::outline_again(const Piece& piece, std::unique_ptr<MB_Text_Outline> outline,
                                                               std::unique_ptr<Fill_Loops>& fill)
{
    MB_Text& text = *piece.again;
    if (outline) outline->clear();
    else outline = std::make_unique<MB_Text_Outline>();
    // This runs as the export reads: memory that runs out fails its reading, which the export
    // turns into its failure. Nothing of the text is left out in silence.
    if (!text.build_draw_checked() || (text.draw_node() && !mb_text_outline(text.draw_node(), *outline)))
        throw std::bad_alloc();
    if (outline->filled) {
        if (piece.chunk == k_recorded) {
            // Found again here: no searcher need be woken for it.
            const auto record = m_loop_records.cbegin() + static_cast<std::ptrdiff_t>(piece.first_run);
            fill = std::make_unique<Fill_Loops>();
            if (Fill_Searches::loops_again(outline->points.data(), outline->run_sizes, words_of(record, piece.runs),
                                           *fill))
                return outline;
            fill.reset();
        }
        if (!m_again_fills) m_again_fills = std::make_unique<Fill_Searches>(fill_helpers());
        (void)m_again_fills->add(outline->points.data(), outline->run_sizes);
    }
    return outline;
}

void Exploded_Texts::lay_out_again(std::size_t end)
{
    for (; m_again_at < m_pieces.size() && (m_again_at < end || m_ahead_points < k_ahead_points); ++m_again_at) {
        Piece& piece = m_pieces[m_again_at];
        if (!piece.again) continue;
        std::unique_ptr<MB_Text_Outline> outline;
        {
            // Working data of the reading, never an undoable change.
            MB_Recording_Pause pause;
            outline = outline_again(piece, nullptr, piece.fill);
            piece.again.reset();
        }
        m_ahead_points += outline->points.size();
        piece.outline = std::move(outline);
    }
}

bool Exploded_Texts::start_laying_out_ahead()
{
    if (m_again_tried) return m_again_thread.joinable();
    m_again_tried = true;
    if (m_copies == 0) return false;
    // What the reader makes while the thread runs is made first: from now on, only the thread
    // touches the undo record's state (by reading it), and the fonts.
    (void)like_chain(Piece{});
    if (!m_like_fill) {
        MB_Recording_Pause pause;
        m_like_fill = std::make_unique<MB_Hatch>();
    }
    m_again_pause = std::make_unique<MB_Recording_Pause>();
    try {
        m_again_thread = std::thread([this] { lay_out_ahead(); });
    } catch (const std::system_error&) {
        // No thread to be had: the reader lays out as it reads.
        m_again_pause.reset();
        return false;
    }
    return true;
}

void Exploded_Texts::lay_out_ahead()
{
    std::unique_lock lock(m_again_mutex);
    while (!m_again_stop && m_again_at < m_pieces.size()) {
        Piece& piece = m_pieces[m_again_at];
        if (!piece.again) {
            if (++m_again_at == m_again_wanted) m_again_done.notify_one();
            continue;
        }
        if (m_ahead_points >= k_ahead_points && m_again_at >= m_again_needed) {
            // The reader may wait for more than is laid out: it takes what there is.
            m_again_full = true;
            m_again_done.notify_one();
            m_again_room.wait(lock, [this] {
                return m_again_stop || m_ahead_points < k_ahead_points || m_again_at < m_again_needed;
            });
            m_again_full = false;
        }
        if (m_again_stop) break;
        std::unique_ptr<MB_Text_Outline> outline;
        if (!m_spare_outlines.empty()) {
            outline = std::move(m_spare_outlines.back());
            m_spare_outlines.pop_back();
            m_spare_points -= outline->points.capacity();
        }
        std::unique_ptr<Fill_Loops> fill;
        lock.unlock();
        try {
            outline = outline_again(piece, std::move(outline), fill);
            // Its glyphs are let go here, where they were made; the text itself goes with its
            // reading, on the reader's thread, which made it.
            piece.again->free_draw_node();
        } catch (...) {
            // Memory ran out (or the text threw): the reader fails its reading when it comes
            // to this text.
            outline.reset();
        }
        lock.lock();
        if (!outline) {
            m_again_failed = true;
            break;
        }
        m_ahead_points += outline->points.size();
        piece.outline = std::move(outline);
        piece.fill = std::move(fill);
        if (++m_again_at == m_again_wanted) m_again_done.notify_one();
    }
    m_again_done.notify_one();
}

void Exploded_Texts::wait_laid_out_again(std::size_t end)
{
    std::unique_lock lock(m_again_mutex);
    if (m_again_at >= end) return;
    // Woken once the thread is some texts further, or has laid out as far ahead as it may:
    // each wait costs both threads a wake-up.
    m_again_needed = end;
    m_again_wanted = std::min(m_pieces.size(), end + k_wait_pieces);
    m_again_room.notify_one();
    m_again_done.wait(lock, [&] {
        return m_again_at >= m_again_wanted || m_again_failed || (m_again_full && m_again_at >= end);
    });
    m_again_needed = m_again_wanted = 0;
    if (m_again_at < end) throw std::bad_alloc();
}

void Exploded_Texts::stop_laying_out_ahead()
{
    if (!m_again_thread.joinable()) return;
    {
        const std::lock_guard lock(m_again_mutex);
        m_again_stop = true;
    }
    m_again_room.notify_one();
    m_again_thread.join();
    m_again_pause.reset();
    m_spare_outlines.clear();
    m_spare_points = 0;
}

void Exploded_Texts::outline_given(std::unique_ptr<MB_Text_Outline> outline)
{
    const std::lock_guard lock(m_again_mutex);
    m_ahead_points -= outline->points.size();
    // Its room serves a text laid out later, while the rooms kept hold no more than the
    // points laid out ahead.
    const std::size_t room = outline->points.capacity();
    if (m_again_thread.joinable() && m_spare_outlines.size() < k_spare_outlines &&
        m_spare_points + room <= k_ahead_points) {
        m_spare_points += room;
        m_spare_outlines.push_back(std::move(outline));
    }
    if (m_again_full && m_ahead_points < k_ahead_points / 2) m_again_room.notify_one();
}

void Exploded_Texts::take_again_fill(Piece& piece, Fill_Loops& loops)
{
    if (piece.fill) {
        loops = std::move(*piece.fill);
        piece.fill.reset();
        return;
    }
    m_again_fills->take_front(loops);
}

void Exploded_Texts::finish()
{
    if (!m_fills) return;
    while (m_fills->pending() > 0) take_front_fill();
    // Nothing is left to search: the helpers go.
    m_fills.reset();
}

void Exploded_Texts::add_entity(MB_Drawable* entity)
{
    if (!entity) return;
    take_extent(entity->rect());
    m_pieces.emplace_back().entity = entity;
}

void Exploded_Texts::end_text()
{
    if (m_pieces.size() == m_text_start) return;
    m_texts.push_back(m_text_start);
    m_text_start = m_pieces.size();
}

void Exploded_Texts::release_chunks_before(std::size_t chunk)
{
    for (std::size_t i = m_released; i < chunk && i < m_chunks.size(); ++i) m_chunks[i].reset();
    m_released = std::max(m_released, chunk);
}

// A chain of a piece as the export reads it; memory that runs out fails the reading.
MB_Lines* Exploded_Texts::export_chain(const Qe_Pt* points, int n, const Piece& piece)
{
    MB_Lines* chain = mb_outline_chain(points, n, piece.colour, piece.layer, false);
    if (!chain) throw std::bad_alloc();
    return chain;
}

void Exploded_Texts::make(Piece& piece, MB_Object_List& list)
{
    if (piece.outline) {
        std::unique_ptr<MB_Text_Outline> outline = std::move(piece.outline);
        piece.again.reset();
        outline->for_each_run([&](const Qe_Pt* p, int n) { list.add_tail(export_chain(p, n, piece)); });
        // The points stay until the search of its fill is taken.
        if (outline->filled) {
            Fill_Loops loops;
            take_again_fill(piece, loops);
            if (!loops.empty()) list.add_tail(fill_hatch(loops, piece.colour, piece.layer).release());
        }
        outline_given(std::move(outline));
        return;
    }
    if (piece.entity) {
        list.add_tail(piece.entity);
        piece.entity = nullptr;
        return;
    }
    if (piece.fill) {
        list.add_tail(fill_hatch(*piece.fill, piece.colour, piece.layer).release());
        piece.fill.reset();
        return;
    }
    release_chunks_before(piece.chunk);
    const Qe_Pt* p = m_chunks[piece.chunk]->data() + piece.first_point;
    for (std::size_t r = piece.first_run; r < piece.first_run + piece.runs; ++r) {
        const int n = m_run_sizes[r];
        list.add_tail(export_chain(p, n, piece));
        p += n;
    }
}

MB_Lines& Exploded_Texts::like_chain(const Piece& piece)
{
    if (!m_like_chain) {
        // Made in the state a chain of mb_outline_chain would be made in, at the export; as
        // working data of the reading, never an undoable creation.
        MB_Recording_Pause pause;
        m_like_chain = std::make_unique<MB_Lines>();
        m_new_layer = m_like_chain->general().layer();
    }
    m_like_chain->general().color(piece.colour);
    m_like_chain->general().layer(piece.layer ? piece.layer : m_new_layer);
    return *m_like_chain;
}

void Exploded_Texts::read(Piece& piece, MB_Entity_Reader& reader)
{
    if (piece.outline) {
        std::unique_ptr<MB_Text_Outline> outline = std::move(piece.outline);
        piece.again.reset();
        MB_Lines& like = like_chain(piece);
        outline->for_each_run([&](const Qe_Pt* p, int n) { reader.chain(like, p, n); });
        // The points stay until the search of its fill is taken.
        if (outline->filled) {
            Fill_Loops loops;
            take_again_fill(piece, loops);
            if (!loops.empty()) {
                if (!m_like_fill) {
                    MB_Recording_Pause pause;
                    m_like_fill = std::make_unique<MB_Hatch>();
                }
                fill_like(*m_like_fill, piece.colour, piece.layer);
                reader.solid_fill(*m_like_fill, loops.points.data(), loops.ends.data(), loops.count());
            }
        }
        outline_given(std::move(outline));
        return;
    }
    if (piece.entity) {
        const std::unique_ptr<MB_Drawable> entity(piece.entity);
        piece.entity = nullptr;
        reader.entity(*entity);
        return;
    }
    if (piece.fill) {
        const std::unique_ptr<Fill_Loops> loops = std::move(piece.fill);
        if (!m_like_fill) {
            // Working data of the reading, never an undoable creation.
            MB_Recording_Pause pause;
            m_like_fill = std::make_unique<MB_Hatch>();
        }
        fill_like(*m_like_fill, piece.colour, piece.layer);
        reader.solid_fill(*m_like_fill, loops->points.data(), loops->ends.data(), loops->count());
        return;
    }
    release_chunks_before(piece.chunk);
    MB_Lines& like = like_chain(piece);
    const Qe_Pt* p = m_chunks[piece.chunk]->data() + piece.first_point;
    for (std::size_t r = piece.first_run; r < piece.first_run + piece.runs; ++r) {
        const int n = m_run_sizes[r];
        reader.chain(like, p, n);
        p += n;
    }
}

bool Exploded_Texts::next_text(std::size_t& first, std::size_t& end, bool reader)
{
    finish();
    if (m_next_text >= m_texts.size()) {
        stop_laying_out_ahead();
        release_chunks_before(m_chunks.size());
        m_again_fills.reset();
        return false;
    }
    auto text_end = [this](std::size_t t) { return t + 1 < m_texts.size() ? m_texts[t + 1] : m_text_start; };
    first = m_texts[m_next_text];
    end = text_end(m_next_text);
    // The entities made of a list's texts are laid out by the caller as they come (a hatch's
    // pattern is looked up then): only a reader's are laid out on the thread.
    if (m_again_thread.joinable() || (reader && start_laying_out_ahead()))
        wait_laid_out_again(end);
    else
        lay_out_again(end);
    ++m_next_text;
    return true;
}

bool Exploded_Texts::next(MB_Object_List& list)
{
    std::size_t first = 0, end = 0;
    if (!next_text(first, end, false)) return false;
    for (std::size_t i = first; i < end; ++i) make(m_pieces[i], list);
    return true;
}

bool Exploded_Texts::next(MB_Entity_Reader& reader)
{
    std::size_t first = 0, end = 0;
    if (!next_text(first, end, true)) return false;
    for (std::size_t i = first; i < end; ++i) read(m_pieces[i], reader);
    return true;
}

namespace {

// The explosion of the texts that each_entity(visit) visits, in list order, into into.
template <typename Each>
int explode_each(MB_Operation* operation, Exploded_Texts& into, Each&& each_entity)
{
    MB_Drawing* drawing = operation ? operation->drawing() : nullptr;
    if (!drawing) return 0;
    // The replaced texts must go at once, not into an undo step.
    MB_Recording_Pause pause;
    // The replaced texts go in batches as the walk goes on, so that what the explosion holds
    // next takes their memory.
    std::vector<MB_Drawable*> done;
    int replaced = 0;
    auto delete_done = [&] {
        operation->delete_entities(done);
        replaced += static_cast<int>(done.size());
        done.clear();
    };
    MB_Text_Outline outline;
    bool out_of_memory = false;
    each_entity([&](MB_Drawable& d) {
        if (out_of_memory || d.object_id() != MB_Object::ID_TEXT) return;
        const Exploded e = explode_text(d, into, outline);
        if (e == Exploded::Out_Of_Memory) out_of_memory = true;
        if (e == Exploded::No_Node || e == Exploded::Out_Of_Memory) return;
        if (e == Exploded::Replaced) into.end_text();
        done.push_back(&d);
        if (done.size() == k_batch) delete_done();
    });
    delete_done();
    into.finish();
    return out_of_memory ? -1 : replaced;
}

}  // namespace

int explode_texts(MB_Operation* operation, Exploded_Texts& into)
{
    MB_Drawing* drawing = operation ? operation->drawing() : nullptr;
    if (!drawing) return 0;
    return explode_each(operation, into, [&](auto&& visit) {
        // The next one is taken first: the texts visited leave the list in batches.
        for (MB_Object* o = drawing->object_list().get_head(), *after = nullptr; o; o = after) {
            after = o->next();
            if (o->is_drawable()) visit(*static_cast<MB_Drawable*>(o));
        }
    });
}

int explode_texts(MB_Operation* operation, Exploded_Texts& into, const std::vector<MB_Drawable*>& texts)
{
    return explode_each(operation, into, [&](auto&& visit) {
        for (MB_Drawable* d : texts)
            if (d) visit(*d);
    });
}

int explode_texts(MB_Operation* operation)
{
    MB_Drawing* drawing = operation ? operation->drawing() : nullptr;
    if (!drawing) return 0;
    Exploded_Texts exploded;
    const int replaced = explode_texts(operation, exploded);
    if (replaced < 0) return replaced;
    // What the texts became goes after every entity that is left, in text order.
    MB_Object_List& list = drawing->object_list();
    for (MB_Object* before = list.get_tail(); exploded.next(list); before = list.get_tail())
        for (MB_Object* o = before ? before->next() : list.get_head(); o; o = o->next())
            if (!static_cast<MB_Drawable*>(o)->build_draw_checked()) return -1;
    return replaced;
}

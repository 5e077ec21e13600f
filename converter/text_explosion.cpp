#include "converter/text_explosion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <new>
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

// A text that came laid out, or of a kind that Text_Layouts leaves to the caller (laid out
// here), held by into as its outlines, in its colour and on its layer; once they are taken, its
// glyphs go. outline is room to reuse.
Exploded explode_text(MB_Drawable& text, Exploded_Texts& into, MB_Text_Outline& outline)
{
    if (!text.draw_node() && !text.build_draw_checked()) return Exploded::Out_Of_Memory;
    MB_Draw_Node* node = text.draw_node();
    if (!node) return Exploded::No_Node;
    outline.clear();
    if (!mb_text_outline(node, outline)) return Exploded::Out_Of_Memory;
    if (outline.empty()) return Exploded::Nothing_Shown;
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
// Outline points of the texts laid out ahead of the one taken (about 1.5 MB a phase).
constexpr std::size_t k_ahead_points = std::size_t{1} << 16;
// Texts fewer than this are laid out on the caller's thread alone: starting threads would cost
// more than they save.
constexpr std::size_t k_texts_for_helpers = 64;

}  // namespace

Exploded_Texts::Exploded_Texts(std::size_t held_points)
    : m_held_points(held_points), m_exploding_helpers(Text_Layouts::helpers_for(std::thread::hardware_concurrency())),
      m_reading_helpers(Text_Layouts::reading_helpers_for(std::thread::hardware_concurrency()))
{
}

Exploded_Texts::~Exploded_Texts()
{
    // The helpers laying out again read the pieces; the searches read the points: they stop
    // first.
    stop_laying_out_ahead();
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
    std::size_t n = m_again ? m_again->points_ahead() : 0;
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

bool Exploded_Texts::lay_out_again(const Piece& piece, Text_Layouts::Laid_Out& out) const
{
    MB_Text& text = *piece.again;
    // This runs as the export reads: memory that runs out fails its reading, which the export
    // turns into its failure. Nothing of the text is left out in silence.
    const bool laid_out = text.build_draw_checked() && (!text.draw_node() || mb_text_outline(text.draw_node(), out.outline));
    // Its glyphs are let go where they were made; the text itself goes with its reading.
    text.free_draw_node();
    if (!laid_out) return false;
    if (!out.outline.filled) return true;
    out.has_fill = true;
    if (piece.chunk == k_recorded) {
        const auto record = m_loop_records.cbegin() + static_cast<std::ptrdiff_t>(piece.first_run);
        if (Fill_Searches::loops_again(out.outline.points.data(), out.outline.run_sizes,
                                       words_of(record, piece.runs), out.fill))
            return true;
    }
    // Searched here: this thread is one of several laying out ahead, or the reader itself.
    Fill_Searches here(0);
    (void)here.add(out.outline.points.data(), out.outline.run_sizes);
    (void)here.take_front(out.fill);
    return true;
}

void Exploded_Texts::lay_out_again(std::size_t end)
{
    for (; m_again_at < end && m_again_at < m_pieces.size(); ++m_again_at) {
        Piece& piece = m_pieces[m_again_at];
        if (!piece.again) continue;
        Text_Layouts::Laid_Out laid_out;
        {
            // Working data of the reading, never an undoable change.
            MB_Recording_Pause pause;
            if (!lay_out_again(piece, laid_out)) throw std::bad_alloc();
        }
        piece.outline = std::make_unique<MB_Text_Outline>(std::move(laid_out.outline));
        if (laid_out.has_fill) piece.fill = std::make_unique<Fill_Loops>(std::move(laid_out.fill));
    }
}

bool Exploded_Texts::start_laying_out_ahead()
{
    if (m_again_tried) return m_again != nullptr;
    m_again_tried = true;
    if (m_copies == 0) return false;
    for (std::size_t i = m_again_at; i < m_pieces.size(); ++i)
        if (m_pieces[i].again) {
            // A text without a style makes its own on first use, an object the undo record
            // would hear of: made here, on the reader's thread.
            (void)m_pieces[i].again->text_style();
            m_again_pieces.push_back(i);
        }
    if (m_again_pieces.empty()) return false;
    // What the reader makes while the helpers run is made first: from now on, only they touch
    // the fonts beside the reader, and no one the undo record's state.
    (void)like_chain(Piece{});
    (void)like_fill(Piece{});
    m_again_pause = std::make_unique<MB_Recording_Pause>();
    m_again = std::make_unique<Text_Layouts>(
        m_again_pieces.size(),
        [this](std::size_t i, Text_Layouts::Laid_Out& out) { return lay_out_again(m_pieces[m_again_pieces[i]], out); },
        k_ahead_points);
    m_again_at = m_pieces.size();
    // Without a helper the reader lays each text out as it comes to it.
    if (m_again_pieces.size() >= k_texts_for_helpers && m_reading_helpers > 0) (void)m_again->start(m_reading_helpers);
    return true;
}

void Exploded_Texts::stop_laying_out_ahead()
{
    m_again.reset();
    m_again_pause.reset();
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
        if (outline->filled && piece.fill && !piece.fill->empty())
            list.add_tail(fill_hatch(*piece.fill, piece.colour, piece.layer).release());
        piece.fill.reset();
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

void Exploded_Texts::read_again(const Piece& piece, const MB_Text_Outline& outline, const Fill_Loops* fill,
                                MB_Entity_Reader& reader)
{
    MB_Lines& like = like_chain(piece);
    outline.for_each_run([&](const Qe_Pt* p, int n) { reader.chain(like, p, n); });
    if (!outline.filled || !fill || fill->empty()) return;
    reader.solid_fill(like_fill(piece), fill->points.data(), fill->ends.data(), fill->count());
}

void Exploded_Texts::read(Piece& piece, MB_Entity_Reader& reader)
{
    if (piece.outline) {
        const std::unique_ptr<MB_Text_Outline> outline = std::move(piece.outline);
        const std::unique_ptr<Fill_Loops> fill = std::move(piece.fill);
        piece.again.reset();
        read_again(piece, *outline, fill.get(), reader);
        return;
    }
    if (piece.again && m_again) {
        // Laid out ahead: read where it lies, then its room serves a text further on.
        const Text_Layouts::Laid_Out* laid_out = m_again->front();
        if (!laid_out) throw std::bad_alloc();
        read_again(piece, laid_out->outline, laid_out->has_fill ? &laid_out->fill : nullptr, reader);
        m_again->pop();
        piece.again.reset();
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
        reader.solid_fill(like_fill(piece), loops->points.data(), loops->ends.data(), loops->count());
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

MB_Hatch& Exploded_Texts::like_fill(const Piece& piece)
{
    if (!m_like_fill) {
        // Working data of the reading, never an undoable creation.
        MB_Recording_Pause pause;
        m_like_fill = std::make_unique<MB_Hatch>();
    }
    fill_like(*m_like_fill, piece.colour, piece.layer);
    return *m_like_fill;
}

bool Exploded_Texts::next_text(std::size_t& first, std::size_t& end, bool reader)
{
    finish();
    if (m_next_text >= m_texts.size()) {
        stop_laying_out_ahead();
        release_chunks_before(m_chunks.size());
        return false;
    }
    auto text_end = [this](std::size_t t) { return t + 1 < m_texts.size() ? m_texts[t + 1] : m_text_start; };
    first = m_texts[m_next_text];
    end = text_end(m_next_text);
    // The entities made of a list's texts are laid out by the caller as they come (a hatch's
    // pattern is looked up then): only a reader's are laid out ahead. A reader reads a text laid
    // out ahead where it lies (read()); a list that comes after a reader takes a copy.
    if (!m_again && !(reader && start_laying_out_ahead())) {
        lay_out_again(end);
    } else if (!reader) {
        for (std::size_t i = first; i < end; ++i) {
            Piece& piece = m_pieces[i];
            if (!piece.again || piece.outline) continue;
            const Text_Layouts::Laid_Out* laid_out = m_again->front();
            if (!laid_out) throw std::bad_alloc();
            piece.outline = std::make_unique<MB_Text_Outline>(laid_out->outline);
            if (laid_out->has_fill) piece.fill = std::make_unique<Fill_Loops>(laid_out->fill);
            m_again->pop();
        }
    }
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

// Whether the texts' layout is left to Text_Layouts: a single-line text of the kernel's own
// kind, not laid out yet. Another kind (a host's) is laid out on the caller's thread.
bool laid_out_ahead(const MB_Drawable& d)
{
    return d.object_id() == MB_Object::ID_TEXT && !d.draw_node() && typeid(d) == typeid(MB_Text);
}

// A text laid out, as the explosion takes it: its outline, and its glyphs let go. False when
// memory ran out, with the text without a node, as it came.
bool lay_out(MB_Text& text, Text_Layouts::Laid_Out& out)
{
    if (!text.build_draw_checked()) return false;
    MB_Draw_Node* node = text.draw_node();
    if (!node) return true;
    out.shown = true;
    const bool ok = mb_text_outline(node, out.outline);
    text.free_draw_node();
    return ok;
}

// What became of a text that Text_Layouts laid out (explode_text for the others): as
// explode_text, or held as a copy to be laid out again in its turn once into holds points
// enough. Copied once laid out, it lays out again as it did: the layout changes nothing that
// the next one reads.
Exploded explode_laid_out(Text_Layouts& layouts, MB_Text& text, Exploded_Texts& into)
{
    const Text_Layouts::Laid_Out* laid_out = layouts.front();
    if (!laid_out) return Exploded::Out_Of_Memory;
    Exploded e = Exploded::Replaced;
    if (!laid_out->shown)
        e = Exploded::No_Node;
    else if (laid_out->outline.empty())
        e = Exploded::Nothing_Shown;
    else if (into.holds_copies())
        into.add_outline(laid_out->outline, text.general().color(), text.general().layer(), std::make_unique<MB_Text>(text));
    else
        into.add_outline(laid_out->outline, text.general().color(), text.general().layer());
    layouts.pop();
    return e;
}

// The explosion of the texts listed (entities of the drawing's list, in list order) into into.
int explode_listed(MB_Operation& operation, Exploded_Texts& into, const std::vector<MB_Drawable*>& texts)
{
    // The replaced texts must go at once, not into an undo step.
    MB_Recording_Pause pause;
    // The texts laid out ahead, in order. A text without a style makes its own on first use,
    // an object the undo record would hear of: made here, on this thread, before any helper
    // lays it out.
    std::vector<MB_Text*> ahead;
    std::unique_ptr<Text_Layouts> made;
    try {
        for (MB_Drawable* d : texts)
            if (d && laid_out_ahead(*d)) {
                auto* text = static_cast<MB_Text*>(d);
                (void)text->text_style();
                ahead.push_back(text);
            }
        made = std::make_unique<Text_Layouts>(
            ahead.size(), [&ahead](std::size_t i, Text_Layouts::Laid_Out& out) { return lay_out(*ahead[i], out); },
            k_ahead_points);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    Text_Layouts& layouts = *made;
    if (ahead.size() >= k_texts_for_helpers) (void)layouts.start(into.exploding_helpers());
    // The replaced texts go in batches as the walk goes on, so that what the explosion holds
    // next takes their memory.
    std::vector<MB_Drawable*> done;
    int replaced = 0;
    bool out_of_memory = false;
    // A batch refused for memory stays in the drawing: the explosion fails.
    auto delete_done = [&] {
        if (operation.delete_entities(done))
            replaced += static_cast<int>(done.size());
        else
            out_of_memory = true;
        done.clear();
    };
    MB_Text_Outline outline;
    for (MB_Drawable* d : texts) {
        if (!d || d->object_id() != MB_Object::ID_TEXT) continue;
        const bool taken = layouts.taken() < ahead.size() && ahead[layouts.taken()] == d;
        const Exploded e =
            taken ? explode_laid_out(layouts, *static_cast<MB_Text*>(d), into) : explode_text(*d, into, outline);
        // The walk stops at the text it ran out on, which stays as it was.
        out_of_memory = e == Exploded::Out_Of_Memory;
        if (out_of_memory) break;
        if (e == Exploded::No_Node) continue;
        if (e == Exploded::Replaced) into.end_text();
        done.push_back(d);
        if (done.size() == k_batch) delete_done();
        if (out_of_memory) break;
    }
    delete_done();
    into.finish();
    return out_of_memory ? -1 : replaced;
}

}  // namespace

int explode_texts(MB_Operation* operation, Exploded_Texts& into)
{
    MB_Drawing* drawing = operation ? operation->drawing() : nullptr;
    if (!drawing) return 0;
    std::vector<MB_Drawable*> texts;
    try {
        for (MB_Object* o = drawing->object_list().get_head(); o; o = o->next())
            if (o->is_drawable() && static_cast<MB_Drawable*>(o)->object_id() == MB_Object::ID_TEXT)
                texts.push_back(static_cast<MB_Drawable*>(o));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return explode_listed(*operation, into, texts);
}

int explode_texts(MB_Operation* operation, Exploded_Texts& into, const std::vector<MB_Drawable*>& texts)
{
    if (!operation || !operation->drawing()) return 0;
    return explode_listed(*operation, into, texts);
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

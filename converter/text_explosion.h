#pragma once

// The conversion road's text explosion: every single-line text (MB_Text) of the drawing's
// entity list that has a display node becomes what that node shows, so that the export needs
// no fonts. Its glyph outline runs become chains (MB_Lines) in the text's colour and on its
// layer; the areas enclosed by a filled (TrueType) text's outlines become one "_SOLID" hatch,
// its boundaries the minimal loops of the outline segments; then the text is deleted, without
// replacement when its node shows no run (a text of spaces). Stroke-font texts (SHX) keep
// their strokes as chains only: a filled "O" would be a disc. Multi-line texts, texts along
// arcs and paths, tolerance frames, dimensions and texts inside blocks are left as they are.
// The loops of a filled text are searched glyph by glyph (outlines whose boxes cannot meet are
// searched apart), and found in the order one search over the whole text gives; the searches
// run on helper threads while the explosion goes on (converter/fill_search.h).

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Drakmere.h"
#include "converter/text_layouts.h"

class Fill_Searches;
struct Fill_Loops;
class MB_Operation;

// The entities the exploded texts of a drawing become, in text order, held until they are
// asked for: a text's chains are made when it is its turn and let go by the one who took
// them, so that a drawing of a hundred thousand texts never holds all their chains at once.
// The texts' outlines are held as their points, and a filled text's loops as their points too
// once its search has found them (the extents hold their rectangle), up to a number of points:
// beyond it, a text the explosion lays out itself is held as a copy of the text, laid out again
// in its turn, and only the extents keep what its outline covers. A text that came laid out is
// always held as its points.
// Set as a drawing's trailing entities, the export writes them after the entity list, where
// an explosion into the list would have put them; it reads the chains and fills as their
// points, and none of them is made. Read so, the texts held as copies are laid out again (and
// their fills found) from the first reading on, on the reader's thread or on helper threads as
// far ahead as the points laid out ahead allow, and the reader takes them in text order: from
// then until the last text is given out (or the holder goes) the helpers and the reader are the
// only ones to lay out texts, and recording is paused.
class Exploded_Texts final : public MB_Entity_Source {
public:
    // Outline points held before texts are held as copies instead: about 6 MB, the points of
    // a few thousand texts.
    static constexpr std::size_t k_held_points = std::size_t{1} << 18;
    explicit Exploded_Texts(std::size_t held_points = k_held_points);
    ~Exploded_Texts() override;

    bool extents(Qe_Rect& out) const override;
    // The next text's entities.
    bool next(MB_Object_List& list) override;
    // The next text's chains and fill as their points; its other entities as they are.
    bool next(MB_Entity_Reader& reader) override;

    // Texts held and not yet given out (on the reading's thread).
    std::size_t texts_left() const { return m_texts.size() - m_next_text; }
    // The outline and loop points it holds now (a walk over every piece).
    std::size_t points_held() const;
    // Whether a text not laid out yet is to be held as a copy.
    bool holds_copies() const { return m_outline_points >= m_held_points; }
    // Helper threads that lay out the texts exploded into it, and those that lay its copies
    // out again ahead of its reader; with 0 every text is laid out on the thread that explodes
    // or reads. Unless set, as many as the machine's cores allow (Text_Layouts::helpers_for,
    // Text_Layouts::reading_helpers_for).
    unsigned exploding_helpers() const { return m_exploding_helpers; }
    unsigned reading_helpers() const { return m_reading_helpers; }
    void layout_helpers(unsigned exploding, unsigned reading)
    {
        m_exploding_helpers = exploding;
        m_reading_helpers = reading;
    }

    // Building: a text's pieces, then end_text(); finish() once every text is added (the
    // extents and the first next() wait for it). An outline becomes its chains and, when it
    // is filled, the hatch of the loops they enclose; the entity is given out as it is.
    void add_outline(const MB_Text_Outline& outline, long colour, MB_Layer* layer);
    // The same for the outline of a text that `again` (not laid out) lays out again: only
    // its extents are kept now.
    void add_outline(const MB_Text_Outline& outline, long colour, MB_Layer* layer, std::unique_ptr<MB_Text> again);
    void add_entity(MB_Drawable* entity);
    void end_text();
    // Waits for the fills still being searched and makes their hatches.
    void finish();

private:
    // One of a text's parts: an entity made already, a filled outline's loops, a text to lay
    // out again (then its outline, and its fill's loops where they were found again, until it
    // is given out), or (none of these) an outline's chains.
    struct Piece {
        long colour = 0;
        MB_Layer* layer = nullptr;
        MB_Drawable* entity = nullptr;
        std::unique_ptr<Fill_Loops> fill;
        std::unique_ptr<MB_Text> again;
        std::unique_ptr<MB_Text_Outline> outline;
        // Where the outline's points are: in 32 bits, as a hundred thousand texts hold as many
        // pieces (more than memory holds fails as memory that ran out).
        std::uint32_t chunk = 0;
        std::uint32_t first_point = 0;
        std::uint32_t first_run = 0;
        std::uint32_t runs = 0;
        // A text to lay out again whose fill the shortcut for separate rings searched has
        // chunk k_recorded, and the record of that search in m_loop_records, runs bytes from
        // first_run.
    };
    static constexpr std::uint32_t k_recorded = UINT32_MAX;
    void take_extent(const Qe_Rect& r);
    // Which pieces the next text has, with those laid out again; false when every text was
    // given out. A reader's texts are laid out again ahead of it, on the helpers of m_again.
    bool next_text(std::size_t& first, std::size_t& end, bool reader);
    void make(Piece& piece, MB_Object_List& list);
    static MB_Lines* export_chain(const Qe_Pt* points, int n, const Piece& piece);
    void read(Piece& piece, MB_Entity_Reader& reader);
    // Lays out again, on this thread, the texts of the pieces up to end.
    void lay_out_again(std::size_t end);
    // The piece's text laid out again into out: its outline, and its fill's loops, found
    // again where it has a record, else searched on this thread. False when memory ran out.
    // Reads only the piece and the records, which do not change while texts are read: it runs
    // on the helpers laying out ahead.
    bool lay_out_again(const Piece& piece, Text_Layouts::Laid_Out& out) const;
    // Starts laying out again ahead of the reader; false when there is nothing to lay out.
    bool start_laying_out_ahead();
    // Stops the helpers laying out ahead and waits for them.
    void stop_laying_out_ahead();
    // What a reader is given of a text laid out again: its outline's chains and its fill.
    void read_again(const Piece& piece, const MB_Text_Outline& outline, const Fill_Loops* fill,
                    MB_Entity_Reader& reader);
    // The chains' properties for a reader, in the piece's colour and layer.
    MB_Lines& like_chain(const Piece& piece);
    // The solid fills' properties for a reader ("_SOLID"), in the piece's colour and layer.
    MB_Hatch& like_fill(const Piece& piece);
    void release_chunks_before(std::size_t chunk);
    // Takes the loops of the oldest fill still searched, waiting for them.
    void take_front_fill();

    // Points in chunks of their own: one array would be copied whole each time it grew.
    std::vector<std::unique_ptr<std::vector<Qe_Pt>>> m_chunks;
    std::vector<int> m_run_sizes;
    std::vector<Piece> m_pieces;
    std::vector<std::size_t> m_texts;  // each text's first piece
    std::size_t m_next_text = 0;
    std::size_t m_held_points;
    std::size_t m_outline_points = 0;  // held as points so far
    std::size_t m_released = 0;        // chunks before it are let go
    std::size_t m_text_start = 0;      // first piece of the text being built
    Qe_Rect m_extents;
    bool m_has_extents = false;
    // The fills being searched (they read the points of the chunks), and the pieces their
    // hatches go to, oldest first.
    std::unique_ptr<Fill_Searches> m_fills;
    std::deque<std::size_t> m_fill_pieces;
    // The points searched for a text to be laid out again (its fill counts in the extents
    // alone), beside m_fill_pieces; null for the others.
    std::deque<std::unique_ptr<std::vector<Qe_Pt>>> m_fill_points;
    // Where the loops of the texts to be laid out again lie among their runs (a few words a
    // loop, where their points would be as many as the outline's): their fills are found
    // again from these, not searched again. Made while the texts are added, only read after.
    std::deque<unsigned char> m_loop_records;
    std::vector<std::uint32_t> m_record_room;
    // Pieces before it are laid out again (or are taken from m_again, which lays out again
    // those of m_again_pieces, in order, ahead of the reader).
    unsigned m_exploding_helpers;
    unsigned m_reading_helpers;
    std::size_t m_again_at = 0;
    std::size_t m_copies = 0;  // texts held as copies
    std::vector<std::size_t> m_again_pieces;
    std::unique_ptr<Text_Layouts> m_again;
    bool m_again_tried = false;
    // Held by the reading's thread while the helpers lay out: the undo record never hears of
    // the working copies, and no one changes its state meanwhile.
    std::unique_ptr<MB_Recording_Pause> m_again_pause;
    // What a reader is given beside the points of a chain and of a fill: entities of their
    // kinds without points, in each one's colour and layer. A chain without a layer has the
    // one a new entity takes.
    std::unique_ptr<MB_Lines> m_like_chain;
    MB_Layer* m_new_layer = nullptr;
    std::unique_ptr<MB_Hatch> m_like_fill;
};

// A single-line text not laid out yet is laid out here, and lets its glyphs go once they are
// outlines. The replaced texts are destroyed at once (undo recording is paused); what they
// become goes into `into`. Returns the number of texts replaced or deleted; -1 when memory
// ran out (the walk stops at the text it ran out on, which stays as it was).
int explode_texts(MB_Operation* operation, Exploded_Texts& into);
// The same for the texts listed (entities of the drawing's list, in list order; any other
// entity listed is passed over): a caller that has walked the list already gives what it found
// there, and the list is not walked again.
int explode_texts(MB_Operation* operation, Exploded_Texts& into, const std::vector<MB_Drawable*>& texts);

// The same, with what the texts become appended at the tail of the entity list, text by text,
// and laid out whole (build_draw), as every other entity of the list is when an export library
// finds the drawing laid out.
int explode_texts(MB_Operation* operation);

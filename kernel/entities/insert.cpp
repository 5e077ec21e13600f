/*
 * Implements the block reference and its grid form. An insert binds to a block by name while
 * reading, builds its transform from scales, mirrors, angle and point, and draws, picks and
 * explodes the block's members through the block's transform followed by its own. Drawing and
 * picking push the block onto a per-thread path of blocks being visited, so a block that reaches
 * itself, or nesting deeper than 64, stops instead of recursing. The transform is cached in
 * m_trans: build_draw, process and explode recompute it, while translate and the setters change
 * only the stored values. The array form computes its cell transforms once, when it is
 * constructed, and draws the block once per cell.
 */
#include "kernel/entities/insert.h"

#include <cmath>
#include <utility>
#include <vector>

#include "geometry/raster_device.h"
#include "geometry/tolerance.h"
#include "kernel/database/block.h"
#include "kernel/database/drawing.h"
#include "kernel/database/kind_hooks_p.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/entities/dimension.h"
#include "kernel/entities/full_transform.h"
#include "kernel/entities/group.h"
#include "kernel/stream/file_io.h"
#include "kernel/stream/rendition.h"
#include "platform/gdi_draw.h"

namespace {
// Keys for the get_ and set_ accessors below; any other key goes on to MB_Drawable.
enum : int {
    k_key_point = -6,
    k_key_angle = -102,
    k_key_x_scale = -106,
    k_key_y_scale = -107,
    k_key_z_scale = -108,
    k_key_display_flag = -217,
    k_key_block_name = -309,
};
// Description given to a block that block(name, drawing) creates when no block of that name is
// found.
constexpr const char* k_new_block_desc = "Block desc";
constexpr unsigned char k_insert_opcode = 'I';
// References nested deeper than this are not drawn or picked: far beyond any real drawing,
// well within the stack.
constexpr std::size_t k_max_block_depth = 64;

// The blocks being drawn or picked on this thread, outermost first. A block already on the
// path is skipped: a block that reaches itself would otherwise recurse without end.
// A plain array: a thread_local with a destructor needs memory on its first use in a thread.
thread_local const MB_Block* t_block_path[k_max_block_depth];
// Entries of t_block_path in use; Block_Visit raises it on entry and lowers it in its destructor,
// so it returns to its earlier value as a draw or pick unwinds.
thread_local std::size_t t_block_depth = 0;

// Scoped entry into a block. Example: drawing A, whose member inserts B, whose member inserts A,
// pushes A and then B; the inner A is found at index 0 and is skipped.
class Block_Visit {
public:
    explicit Block_Visit(const MB_Block* block)
    {
        // A null block, a full path or a repeat leaves entered() false, pushing nothing, so the
        // fixed array is never overrun.
        if (!block || t_block_depth >= k_max_block_depth) return;
        for (std::size_t i = 0; i < t_block_depth; ++i)
            if (t_block_path[i] == block) return;
        t_block_path[t_block_depth++] = block;
        m_entered = true;
    }
    ~Block_Visit()
    {
        // Only a visit that pushed pops, which keeps the depth matched to the path.
        if (m_entered) --t_block_depth;
    }
    Block_Visit(const Block_Visit&) = delete;
    Block_Visit& operator=(const Block_Visit&) = delete;
    bool entered() const { return m_entered; }

private:
    bool m_entered = false;
};

// A block whose members can be drawn: it has members and its rectangle was built.
bool drawable_block(MB_Block* block)
{
    // A block whose rectangle corners coincide within resabs is not drawn or bounded, and neither
    // is a block with no members.
    return block && !block->object_list().is_empty() && !same_point(block->rect().lt(), block->rect().rb(), resabs);
}

// Draws the block's members through m, each in its own colour, or in the reference's when it
// asks for it. The colour goes where each path takes it from: the raster device's colour, the
// pen of a device context, and the paint colour that members drawing in colours of their own
// (nodes, fills, texts) defer to. A reference inside keeps that choice for its own members.
void draw_members(MB_Block& block, HDC hdc, Qe_Qdc& qdc, Qe_Tran& m, const MB_Insert& ref)
{
    // Each nested reference drawn by a member's draw call comes back through here, so the path
    // sees every level.
    Block_Visit visit(&block);
    if (!visit.entered()) return;
    const long own = ref.general().color();
    // With the display flag set the paint colour is the reference's own; a null pointer lets
    // members keep theirs. paint stays in scope over the whole loop, so nested members see it too.
    MB_Paint_Color paint(ref.display_flag() ? &own : nullptr);
    for (MB_Object* o = block.object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto* d = static_cast<MB_Drawable*>(o);
        const long colour = mb_display_color(d->general().color());
        // With a device context the colour goes in as a pen made for this member's draw; without
        // one it goes to the raster device.
        if (hdc) {
            MB_Scoped_Pen pen(hdc, PS_SOLID, 0, static_cast<COLORREF>(colour));
            d->draw(hdc, qdc, m);
        } else {
            qdc.SetColor(static_cast<unsigned long>(colour), true);
            d->draw(hdc, qdc, m);
        }
    }
}

// The block's rectangle (already relative to its base point) through t.
Qe_Rect block_rect(MB_Block& block, const Qe_Tran& t)
{
    // The rectangle is taken by value, so the block's own stays unchanged.
    Qe_Rect r = block.rect();
    r.translate(t);
    return r;
}
}  // namespace

// The default constructor sets the identity as a translation by zero; the other constructor leaves
// m_trans default-constructed until build_transf runs.
MB_Insert::MB_Insert() : m_trans(translate_transf(Qe_Vec(0.0, 0.0, 0.0))) {}

MB_Insert::MB_Insert(const Qe_Pt& point, double angle, double sx, double sy, double sz)
    : m_point(point), m_angle(angle), m_scale{sx, sy, sz}
{
}

MB_Insert::~MB_Insert() = default;

MB_Result MB_Insert::serialize(MB_File_IO& file)
{
    // Without a block there is no name to write, so nothing is written and the save goes on.
    if (!m_block) return MB_Result::Success;
    MB_Record_Frame frame;
    // A drawing's save may write the block under a name of its own (two blocks of one name).
    frame.block_name = file.written_block_name(m_block);
    if (!frame.block_name) frame.block_name = m_block->name().ascii();
    // Only the x and y scales are written, so a reloaded insert keeps its z scale as constructed
    // (1 by default).
    return mb_write_entity(
        *this, file, k_insert_opcode,
        [&](MB_Record_Writer& w) { w.position(m_point).real(m_angle).real(m_scale[0]).real(m_scale[1]); }, frame);
}

MB_Result MB_Insert::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) {
        r.position(m_point).real(m_angle).real(m_scale[0]).real(m_scale[1]);
    });
}

MB_Result MB_Insert::process(MB_File_IO& file)
{
    MB_Drawing* drawing = file.drawing();
    // The name is the one from the last block-name record read; with no drawing, or no block of
    // that name, the insert stays unbound and later saves write nothing for it.
    m_block = drawing ? drawing->find_block(file.fifo_rendition().block_name()) : nullptr;
    // The transform is computed before the entity is handed on, so it is ready for drawing and
    // picking.
    build_transf();
    return mb_process_entity(*this, file);
}

bool MB_Insert::copy_to(MB_Object*& target)
{
    if (!target) {
        // The new insert gets the stored values; its transform is not computed here.
        target = new MB_Insert(m_point, m_angle, m_scale[0], m_scale[1], m_scale[2]);
        static_cast<MB_Insert*>(target)->m_block = m_block;
    } else if (auto* insert = dynamic_cast<MB_Insert*>(target)) {
        insert->m_block = m_block;
        insert->m_angle = m_angle;
        insert->scale(m_scale);
        insert->m_point = m_point;
    }
    // The base's result is not passed on: the method returns true in every case.
    MB_Drawable::copy_to(target);
    return true;
}

void MB_Insert::swap_placement(MB_Insert& other) noexcept
{
    // After a swap, m_trans matches the new values only once build_transf runs again.
    std::swap(m_block, other.m_block);
    std::swap(m_angle, other.m_angle);
    std::swap(m_scale, other.m_scale);
    std::swap(m_point, other.m_point);
}

bool MB_Insert::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Insert>(*this, other, [&](MB_Insert& i) { swap_placement(i); });
}

Qe_Pt MB_Insert::get_point(int key)
{
    return key == k_key_point ? m_point : MB_Drawable::get_point(key);
}

double MB_Insert::get_real(int key)
{
    switch (key) {
    case k_key_angle: return m_angle;
    case k_key_x_scale: return m_scale[0];
    case k_key_y_scale: return m_scale[1];
    case k_key_z_scale: return m_scale[2];
    default: return MB_Drawable::get_real(key);
    }
}

long MB_Insert::get_int(int key)
{
    // The flag is reported as 1 or 0.
    return key == k_key_display_flag ? (m_display_flag ? 1 : 0) : MB_Drawable::get_int(key);
}

const char* MB_Insert::get_string(int key)
{
    if (key == k_key_block_name) return m_block ? m_block->name().ascii() : nullptr;
    return MB_Drawable::get_string(key);
}

void MB_Insert::set_real(long key, double value)
{
    switch (key) {
    // Each change is recorded for undo first and leaves m_trans as it was until build_transf runs.
    case k_key_angle: modify_cmd(); m_angle = value; break;
    case k_key_x_scale: modify_cmd(); m_scale[0] = value; break;
    case k_key_y_scale: modify_cmd(); m_scale[1] = value; break;
    case k_key_z_scale: modify_cmd(); m_scale[2] = value; break;
    default: MB_Drawable::set_real(key, value); break;
    }
}

void MB_Insert::set_int(long key, long value)
{
    // Only the value 1 sets the flag; any other value clears it, and no undo record is made.
    if (key == k_key_display_flag)
        m_display_flag = value == 1;
    else
        MB_Drawable::set_int(key, value);
}

void MB_Insert::set_point(long key, const Qe_Pt& value)
{
    if (key != k_key_point) return MB_Drawable::set_point(key, value);
    modify_cmd();
    m_point = value;
}

// The mode is ignored; the rectangle and transform stay until rebuilt.
void MB_Insert::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    m_point = m_point * t;
}

char MB_Insert::pick(const Qe_Pt& at, Qe_Pt_List& hits, double tol, Qe_Pt& nearest, int& kind, int& extra)
{
    // An unbound insert, or a block already on the visit path, reports no hit.
    if (!m_block) return 0;
    Block_Visit visit(m_block);
    if (!visit.entered()) return 0;
    // Block transform first, then the insert's: the order draw uses before the view transform.
    const Qe_Tran forward = m_block->tran() * m_trans;
    const Qe_Tran inverse = forward.inverse();
    const double stretch = mb_max_stretch(inverse);
    const Qe_Pt inside = at * inverse;
    // Example: a scale of 2 gives an inverse stretch of 0.5, so a tolerance of 1 becomes 0.5
    // inside the block. A stretch of 0 falls back to the tolerance as given.
    const double inside_tol = tol * (stretch > 0.0 ? stretch : 1.0);
    for (MB_Object* o = m_block->object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        Qe_Pt hit;
        // hit is local, so nearest changes only on a hit, mapped back out of the block.
        if (!static_cast<MB_Drawable*>(o)->pick(inside, hits, inside_tol, hit, kind, extra)) continue;
        nearest = hit * forward;
        return 1;
    }
    return 0;
}

void MB_Insert::build_draw()
{
    if (!drawable_block(m_block)) return;
    build_transf();
    // The block's rectangle, already relative to its base point, goes through the insert's
    // transform alone.
    rect() = block_rect(*m_block, m_trans);
}

void MB_Insert::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    mb_draw_grip(hdc, m_point, t);
}

void MB_Insert::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    if (!drawable_block(m_block)) return;
    // The view transform t comes last: members are placed in the block, then in the drawing, then
    // on the device.
    Qe_Tran m = m_block->tran() * m_trans * t;
    draw_members(*m_block, hdc, qdc, m, *this);
}

void MB_Insert::explode(MB_Drawing* drawing)
{
    if (!drawing || !m_block || m_block->object_list().is_empty()) return;
    build_transf();
    const Qe_Tran m = m_block->tran() * m_trans;
    // The target is the open block first, then the current layout, then the drawing's own list.
    MB_Object_List& target = drawing->temp_block()                ? drawing->temp_block()->object_list()
                             : drawing->current_layout_list()     ? *drawing->current_layout_list()
                                                                  : drawing->object_list();
    // The members as they are now: exploding into the open block could be exploding into
    // this very block, whose list the copies join.
    std::vector<MB_Drawable*> members;
    for (MB_Object* o = m_block->object_list().get_head(); o; o = o->next())
        if (o->is_drawable()) members.push_back(static_cast<MB_Drawable*>(o));
    for (MB_Drawable* member : members) {
        MB_Object* copy = nullptr;
        // A copy that fails, or leaves the target null, is dropped and the next member is tried.
        if (!member->copy_to(copy) || !copy) {
            delete copy;
            continue;
        }
        auto* d = static_cast<MB_Drawable*>(copy);
        MB_Drawable* mapped = apply_full_transform(*d, m);
        // apply_full_transform may return a new object in place of d; the old copy is then deleted
        // and only the mapped one joins the list.
        if (mapped != d) delete d;
        // Rebuilt so its rectangle matches its new place.
        mapped->build_draw();
        target.add_tail(mapped);
    }
}

void MB_Insert::scale(const double* s)
{
    // A null array leaves the scales unchanged; otherwise exactly three values are read.
    if (!s) return;
    m_scale[0] = s[0];
    m_scale[1] = s[1];
    m_scale[2] = s[2];
}

void MB_Insert::block(const MB_String& name, MB_Drawing& drawing)
{
    MB_Block* found = drawing.find_block(name.ascii());
    if (!found) {
        found = new MB_Block(Qe_Pt(), name, MB_String(k_new_block_desc));
        drawing.block_list().add_tail(found);
    }
    m_block = found;
}

void MB_Insert::build_transf()
{
    // A z scale of 0 would flatten the transform, so it counts as 1; x and y scales of 0 are kept.
    const double sz = m_scale[2] == 0.0 ? 1.0 : m_scale[2];
    Qe_Tran t = scale_transf(std::fabs(m_scale[0]), std::fabs(m_scale[1]), std::fabs(sz));
    if (m_scale[0] < 0.0) t = t * reflect_transf(Qe_Vec(1.0, 0.0, 0.0));
    if (m_scale[1] < 0.0) t = t * reflect_transf(Qe_Vec(0.0, 1.0, 0.0));
    // Scaling and mirroring happen about the block origin, then the turn about z, then the move;
    // moving first would swing the point around the origin.
    t = t * rotate_transf(m_angle, Qe_Vec(0.0, 0.0, 1.0));
    t = t * translate_transf(Qe_Vec(m_point.x(), m_point.y(), m_point.z()));
    m_trans = t;
}

// MB_Minsert

MB_Minsert::MB_Minsert(const Qe_Pt& point, double angle, double sx, double sy, double sz, unsigned long columns,
                       double column_spacing, unsigned long rows, double row_spacing)
    : MB_Insert(point, angle, sx, sy, sz),
      m_columns(columns),
      m_rows(rows),
      m_column_spacing(column_spacing),
      m_row_spacing(row_spacing)
{
    // Example: 2048 columns by 1024 rows: 2048 > 1048576 / 1024 = 1024, so it is refused. The
    // check divides, so columns x rows cannot overflow. The counts and spacings are kept even when
    // the array has no cells.
    if (columns == 0 || rows == 0 || columns > k_max_cells / rows) return;
    const std::size_t n = static_cast<std::size_t>(columns) * rows;
    m_cell_points.reserve(n);
    m_cell_trans.reserve(n);
    // The grid turns about the insertion point with the cells it holds.
    const Qe_Tran turn = rotate_transf(angle, Qe_Vec(0.0, 0.0, 1.0));
    // The cell shape uses the absolute scales followed by the turn.
    const Qe_Tran cell_shape = scale_transf(std::fabs(sx), std::fabs(sy), std::fabs(sz)) * turn;
    for (unsigned long i = 0; i < rows; ++i) {
        for (unsigned long j = 0; j < columns; ++j) {
            const Qe_Vec offset(static_cast<double>(j) * column_spacing, static_cast<double>(i) * row_spacing, 0.0);
            // Example: column 2, row 1 with spacings 10 and 5 gives offset (20, 5), turned by the
            // angle and added to the insertion point; z is set to 0.
            const Qe_Pt cell = Qe_Pt(point.x(), point.y(), 0.0) + offset * turn;
            m_cell_points.push_back(cell);
            // Pushed row by row, so cell k = i x columns + j.
            m_cell_trans.push_back(cell_shape * translate_transf(Qe_Vec(cell.x(), cell.y(), cell.z())));
        }
    }
}

MB_Minsert::~MB_Minsert() = default;

MB_Result MB_Minsert::serialize(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Minsert::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Minsert::process(MB_File_IO&)
{
    return MB_Result::Success;
}

bool MB_Minsert::copy_to(MB_Object*& target)
{
    MB_Minsert* a = nullptr;
    if (!target) {
        a = new MB_Minsert;
        target = a;
    } else {
        a = dynamic_cast<MB_Minsert*>(target);
        // A target that is not an array is refused with false.
        if (!a) return false;
        // An existing array records the change for undo first.
        a->modify_cmd();
    }
    a->block(block());
    a->point(point());
    a->angle(angle());
    a->scale(scale());
    a->m_columns = m_columns;
    a->m_rows = m_rows;
    a->m_column_spacing = m_column_spacing;
    a->m_row_spacing = m_row_spacing;
    // The cell vectors are copied, so the two arrays do not share cells.
    a->m_cell_points = m_cell_points;
    a->m_cell_trans = m_cell_trans;
    return MB_Drawable::copy_to(target);
}

bool MB_Minsert::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Minsert>(*this, other, [&](MB_Minsert& a) {
        swap_placement(a);
        std::swap(m_columns, a.m_columns);
        std::swap(m_rows, a.m_rows);
        std::swap(m_column_spacing, a.m_column_spacing);
        std::swap(m_row_spacing, a.m_row_spacing);
        m_cell_points.swap(a.m_cell_points);
        m_cell_trans.swap(a.m_cell_trans);
    });
}

char MB_Minsert::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

void MB_Minsert::build_draw()
{
    // Without cells there is nothing to bound, and the rectangle stays as it was.
    if (!drawable_block(block()) || m_cell_trans.empty()) return;
    Qe_Rect r = block_rect(*block(), m_cell_trans[0]);
    for (std::size_t k = 1; k < m_cell_trans.size(); ++k) r.union_rect(block_rect(*block(), m_cell_trans[k]));
    rect() = r;
}

void MB_Minsert::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    if (!drawable_block(block())) return;
    for (const Qe_Tran& cell : m_cell_trans) {
        // For 3 x 2 cells the members are drawn six times; each draw_members call pushes and pops
        // its own visit, so the same block in the next cell is not skipped.
        Qe_Tran m = block()->tran() * cell * t;
        draw_members(*block(), hdc, qdc, m, *this);
    }
}

void MB_Minsert::translate(const Qe_Tran& t, short mode)
{
    // The base moves the point with an undo record; map_cells then moves each cell, so the cells
    // follow without being recomputed.
    MB_Insert::translate(t, mode);
    map_cells(t);
}

void MB_Minsert::map_cells(const Qe_Tran& t)
{
    // t is applied after each cell's own transform, so it moves the placed cell.
    for (Qe_Pt& p : m_cell_points) p *= t;
    for (Qe_Tran& c : m_cell_trans) c *= t;
}

MB_Block* mb_insert_block(MB_Object* insert)
{
    // Precondition: insert points to an MB_Insert or a type derived from it; the cast is not
    // checked.
    return static_cast<MB_Insert*>(insert)->block();
}

namespace {
// Groups nest only as deep as their records allow; the bound keeps a corrupt cycle finite.
constexpr int k_max_group_depth = 256;

// Appends, in member order, each non-null block named by an insert, by a dimension's insert, or by
// such objects inside groups; duplicates are kept.
void named_blocks(MB_Object* o, std::vector<MB_Block*>& out, int depth)
{
    if (!o) return;
    switch (o->object_id()) {
    case MB_Object::ID_INSERT:
        if (MB_Block* b = static_cast<MB_Insert*>(o)->block()) out.push_back(b);
        break;
    case MB_Object::ID_DIMENSION:
        if (const MB_Insert* ref = static_cast<MB_Dimension*>(o)->insert())
            if (MB_Block* b = ref->block()) out.push_back(b);
        break;
    default:
        // Any other object is searched only when it is a group, and only up to 256 groups deep.
        if (auto* group = dynamic_cast<MB_Group*>(o); group && depth < k_max_group_depth)
            for (Qe_Void_Node* n = group->object_list().head(); n; n = n->next())
                named_blocks(static_cast<MB_Drawable*>(n->entity()), out, depth + 1);
        break;
    }
}
}  // namespace

void mb_named_blocks(MB_Object* o, std::vector<MB_Block*>& out)
{
    // Starts at depth 0; out is appended to, not cleared.
    named_blocks(o, out, 0);
}

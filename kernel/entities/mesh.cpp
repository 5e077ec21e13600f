/*
 * Reads, writes, copies, swaps and draws two wire-frame mesh entities. A polygon mesh keeps an m x
 * n vertex grid, which may be followed by a dm x dn density grid. A polyface mesh keeps a vertex
 * list plus four references and a size for each face. Each materialize reads a record into locals,
 * checks the sizes or faces against the vertices read, and assigns fields only when they pass.
 * build_draw turns the vertices or faces into polyline runs in m_runs and sets the entity
 * rectangle, and draw only paints those runs. So any change to vertices, grid sizes, references or
 * face sizes shows up only after build_draw runs again.
 */
#include "kernel/entities/mesh.h"

#include <memory>
#include <utility>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "geometry/raster_device.h"
#include "geometry/rect.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/stream/file_io.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace {

// Record opcodes handed to mb_write_entity for the polygon and polyface records.
constexpr unsigned char k_polygon_mesh_opcode = 'U';
constexpr unsigned char k_polyface_mesh_opcode = 'Z';
// Bytes of one face in the polyface record: four references and a size.
constexpr std::size_t k_face_bytes = 5 * 4;

// a x b + c, or nothing when a size is negative or the result leaves int.
std::optional<std::size_t> grid_count(long long a, long long b, long long c)
{
    // Sizes come straight from a file, so a negative one fails here rather than wrapping in the
    // unsigned math below.
    if (a < 0 || b < 0 || c < 0) return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<int>::max());
    const auto ua = static_cast<unsigned long long>(a);
    const auto ub = static_cast<unsigned long long>(b);
    // Tests a x b > limit by division so the product itself never overflows. With a = b = 50000,
    // limit / a is 42949, which is below 50000, so the result is nothing.
    if (ua != 0 && ub > limit / ua) return std::nullopt;
    const unsigned long long sum = ua * ub + static_cast<unsigned long long>(c);
    // The product is at most int's maximum here, so adding c cannot wrap an unsigned long long.
    // Only the int limit needs checking.
    if (sum > limit) return std::nullopt;
    return static_cast<std::size_t>(sum);
}

// Vertices a polygon mesh needs: the main grid, and the density grid after it when both
// densities are at least 1.
std::optional<std::size_t> needed_vertices(long long m, long long n, long long dm, long long dn)
{
    if (dm < 0 || dn < 0) return std::nullopt;
    // Density counts only when both densities are at least 1. dm = 3 with dn = 0 adds no vertices.
    const std::optional<std::size_t> density = dm >= 1 && dn >= 1 ? grid_count(dm, dn, 0) : std::size_t{0};
    if (!density) return std::nullopt;
    // m = 4, n = 5, dm = 3, dn = 2 needs 20 + 6 = 26 vertices, the density grid stored after the
    // main one.
    return grid_count(m, n, static_cast<long long>(*density));
}

// The runs' rectangle; left as it was for no points.
void rect_of_runs(Qe_Rect& rect, const Qe_Pt_Sets& runs)
{
    rect.init_by_pts(static_cast<int>(runs.pts_count()), runs.points());
}

// Into the given device context (an image export), else the raster device's memory context.
void draw_runs(HDC hdc, Qe_Qdc& qdc, const Qe_Pt_Sets& runs, const Qe_Tran& t, long colour)
{
    HDC mem = hdc ? hdc : qdc.GetDC();
    // With no context at all, nothing is drawn.
    if (!mem) return;
    // The pen lives for this scope, so the runs are drawn while it is in place.
    MB_Scoped_Pen pen(mem, PS_SOLID, 1, static_cast<COLORREF>(colour));
    runs.draw(mem, t, colour);
}

// Vertex positions (0-based) of the run that a polyface face draws, into out; false when
// the face draws nothing or names a vertex outside the list.
bool face_run(const mb_long* f, mb_ulong size, int vertex_count, int out[5], int& n)
{
    // References are 1-based and their sign is ignored. With 5 vertices, -3 gives slot 2, while 0
    // and 6 fail.
    auto at = [&](mb_long r, int& slot) {
        const long long a = r < 0 ? -static_cast<long long>(r) : r;
        if (a < 1 || a > vertex_count) return false;
        slot = static_cast<int>(a - 1);
        return true;
    };
    n = 0;
    switch (size) {
    // A size-2 face is a line from the first reference that is not negative. For f = {-1, 2, 3,
    // 0}, first is 1, the second point is f2 = 3, and out is {1, 2}.
    case 2: {
        int first = 0;
        while (first < 4 && f[first] < 0) ++first;
        if (first == 4) return false;
        // The reference after the first point, from f3 back to f0; 0 there means f0.
        mb_long second = f[(first + 1) % 4];
        // f = {1, 0, ...} gives second = f0, a line from vertex 0 to itself.
        if (second == 0) second = f[0];
        if (!at(f[first], out[0]) || !at(second, out[1])) return false;
        n = 2;
        return true;
    }
    // Sizes 3 and 4 both use three references. out[3] repeats the start, so n = 4 closes the
    // triangle and n = 3 leaves it open.
    case 3:
    case 4:
        for (int i = 0; i < 3; ++i)
            if (!at(f[i], out[i])) return false;
        out[3] = out[0];
        n = static_cast<int>(size);
        return true;
    // Four references, with the start repeated as a fifth point to close the quadrilateral.
    case 5:
        for (int i = 0; i < 4; ++i)
            if (!at(f[i], out[i])) return false;
        out[4] = out[0];
        n = 5;
        return true;
    // Sizes 0, 1 and anything above 5 give no run.
    default: return false;
    }
}

// Whether a face that a record carries is sound: its size at most 5, and for a face that
// draws, every reference it uses inside the vertex list.
bool face_is_sound(const mb_long* f, mb_ulong size, int vertex_count)
{
    // A size above 5 is rejected even when its references are fine.
    if (size > MB_Polyface_Mesh::k_max_size) return false;
    // Sizes 0 and 1 never draw, so their references are not checked.
    if (size <= 1) return true;
    int out[5];
    int n = 0;
    if (face_run(f, size, vertex_count, out, n)) return true;
    // A size-2 face whose references are all hidden draws nothing and is sound.
    return size == 2 && f[0] < 0 && f[1] < 0 && f[2] < 0 && f[3] < 0;
}

}  // namespace

MB_Polygon_Mesh::MB_Polygon_Mesh(int m, int n, int dm, int dn)
    : m_m(m), m_n(n), m_m_density(dm), m_n_density(dn)
{
    // The density grid is counted whatever the densities are. A zero density makes its product 0.
    const std::optional<std::size_t> total = grid_count(m, n, 0);
    const std::optional<std::size_t> density = grid_count(dm, dn, 0);
    // Checks that the sum fits an int before adding. Otherwise no vertices are made and the sizes
    // are still kept.
    if (total && density && *total <= static_cast<std::size_t>(std::numeric_limits<int>::max()) - *density)
        Qe_Pt_Set::init(static_cast<int>(*total + *density));
}

MB_Polygon_Mesh::~MB_Polygon_Mesh() = default;

MB_Result MB_Polygon_Mesh::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_polygon_mesh_opcode, [&](MB_Record_Writer& w) {
        // Bit 0 is closed in m and bit 1 is closed in n. materialize reads the fields back in this
        // same order.
        const unsigned char flags = static_cast<unsigned char>((m_m_closed ? 1 : 0) | (m_n_closed ? 2 : 0));
        w.int32(m_m).int32(m_n).int32(m_m_density).int32(m_n_density).byte(flags).points(vertices());
    });
}

MB_Result MB_Polygon_Mesh::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) {
        // Reading into locals leaves the mesh untouched when the record is short or invalid.
        mb_long m = 0, n = 0, dm = 0, dn = 0;
        unsigned char flags = 0;
        Qe_Pt_Set read;
        r.int32(m).int32(n).int32(dm).int32(dn).byte(flags).points(read);
        if (!r.ok()) return;
        const std::optional<std::size_t> needed = needed_vertices(m, n, dm, dn);
        // Extra vertices are accepted. m = 2, n = 3 with no density needs 6, so a record carrying
        // 5 is invalid data.
        if (!needed || *needed > static_cast<std::size_t>(read.count())) {
            r.fail(MB_Result::Invalid_Data);
            return;
        }
        m_m = m;
        m_n = n;
        m_m_density = dm;
        m_n_density = dn;
        // Other flag bytes leave both flags as they were.
        if (flags <= 3) {
            m_m_closed = flags & 1;
            m_n_closed = flags & 2;
        }
        // The runs are not rebuilt here, so they match the new vertices only after build_draw.
        vertices() = read;
    });
}

MB_Result MB_Polygon_Mesh::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

bool MB_Polygon_Mesh::copy_to(MB_Object*& target)
{
    // The same fill serves both a new mesh and an existing target. Copying m_runs keeps the target
    // drawable without a rebuild.
    auto fill = [&](MB_Polygon_Mesh& t) {
        t.vertices() = vertices();
        t.m_m = m_m;
        t.m_n = m_n;
        t.m_m_closed = m_m_closed;
        t.m_n_closed = m_n_closed;
        t.m_m_density = m_m_density;
        t.m_n_density = m_n_density;
        t.m_word = m_word;
        t.m_runs = m_runs;
    };
    return mb_copy_entity<MB_Polygon_Mesh>(
        *this, target,
        [&] {
            // The unique_ptr frees the new mesh if fill throws, and release hands ownership to
            // mb_copy_entity.
            std::unique_ptr<MB_Polygon_Mesh> made(new MB_Polygon_Mesh());
            fill(*made);
            return made.release();
        },
        fill);
}

bool MB_Polygon_Mesh::swap_state(MB_Object& other) noexcept
{
    // Swapping m_runs with the grids keeps each mesh's runs drawn from its own vertices.
    return mb_swap_entity<MB_Polygon_Mesh>(*this, other, [&](MB_Polygon_Mesh& t) {
        vertices().swap(t.vertices());
        std::swap(m_m, t.m_m);
        std::swap(m_n, t.m_n);
        std::swap(m_m_closed, t.m_m_closed);
        std::swap(m_n_closed, t.m_n_closed);
        std::swap(m_m_density, t.m_m_density);
        std::swap(m_n_density, t.m_n_density);
        std::swap(m_word, t.m_word);
        m_runs.swap(t.m_runs);
    });
}

Qe_Pt MB_Polygon_Mesh::get_point(int i, int j) const
{
    // The bounds are m x n of the main grid. Density vertices cannot be reached here.
    if (i < 0 || j < 0 || i >= m_m || j >= m_n) return Qe_Pt();
    // Row-major in long long, so i x m_n cannot overflow int. With m_n = 4, (2, 1) is index 9.
    const long long index = static_cast<long long>(i) * m_n + j;
    // The vertex list can be shorter than m x n, for example when the constructor's count did not
    // fit an int.
    return index < count() ? points()[index] : Qe_Pt();
}

void MB_Polygon_Mesh::add_point(Qe_Pt& p, int index)
{
    if (index < 0 || index >= count()) return;
    points()[index] = p;
    // Filling vertices in order rebuilds the runs once, after the last one. Storing only earlier
    // indices leaves the old runs in place.
    if (index == count() - 1) build_draw();
}

char MB_Polygon_Mesh::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    // Always reports no hit.
    return 0;
}

void MB_Polygon_Mesh::build_draw()
{
    // With no vertices the old runs and rectangle stay as they were.
    if (count() == 0) return;
    const bool density = m_m_density >= 1 && m_n_density >= 1;
    const int rows = density ? m_m_density : m_m;
    const int cols = density ? m_n_density : m_n;
    // The density grid starts after the m x n main grid. m = 2, n = 3, dm = 3, dn = 4 gives base 6
    // and grid 12, so 18 vertices are needed.
    const std::optional<std::size_t> base = density ? grid_count(m_m, m_n, 0) : std::size_t{0};
    const std::optional<std::size_t> grid = grid_count(rows, cols, 0);
    std::vector<Qe_Pt> pts;
    std::vector<mb_ulong> counts;
    // When the grid is empty or needs more vertices than there are, counts stays empty and the
    // runs below are cleared.
    if (base && grid && rows > 0 && cols > 0 && *base + *grid <= static_cast<std::size_t>(count())) {
        const Qe_Pt* v = points() + *base;
        auto at = [&](int i, int j) { return v[static_cast<std::size_t>(i) * cols + j]; };
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) pts.push_back(at(i, j));
            // Closed in n repeats the row's first vertex, so each row run is cols + 1 long.
            if (m_n_closed) pts.push_back(at(i, 0));
            counts.push_back(static_cast<mb_ulong>(cols + (m_n_closed ? 1 : 0)));
        }
        // Column runs follow every row run in the same buffer, closing on row 0 when closed in m.
        for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < rows; ++i) pts.push_back(at(i, j));
            if (m_m_closed) pts.push_back(at(0, j));
            counts.push_back(static_cast<mb_ulong>(rows + (m_m_closed ? 1 : 0)));
        }
    }
    m_runs.free();
    // pts holds every run back to back, and counts gives each run's length in that order.
    if (!counts.empty()) m_runs.init(static_cast<mb_ulong>(counts.size()), counts.data(), pts.data());
    rect_of_runs(rect(), m_runs);
}

void MB_Polygon_Mesh::draw_key_point(HDC, Qe_Qdc&, const Qe_Tran&) {}

void MB_Polygon_Mesh::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    long colour = general().color();
    // A colour equal to the device's black is drawn as its 24-bit complement, for example 0x000000
    // as 0xFFFFFF.
    if (colour == qdc.black_color()) colour = (colour ^ 0xFFFFFF) & 0xFFFFFF;
    draw_runs(hdc, qdc, m_runs, t, colour);
}

// Negative sizes become 0. m_refs holds four zero references per face, which keeps m_refs at 4 x
// m_sizes.size().
MB_Polyface_Mesh::MB_Polyface_Mesh(int m, int n)
    : MB_Vertex_Geom(m), m_meshm(static_cast<unsigned long>(std::max(m, 0))),
      m_meshn(static_cast<unsigned long>(std::max(n, 0))),
      m_refs(static_cast<std::size_t>(std::max(n, 0)) * k_refs, 0),
      m_sizes(static_cast<std::size_t>(std::max(n, 0)), 0)
{
}

MB_Polyface_Mesh::~MB_Polyface_Mesh() = default;

MB_Result MB_Polyface_Mesh::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_polyface_mesh_opcode, [&](MB_Record_Writer& w) {
        // The fields go out as meshm, meshn and the flag, then every reference face by face, then
        // every size, then the vertices. materialize reads them in that order.
        w.int32(static_cast<mb_long>(m_meshm)).int32(static_cast<mb_long>(m_meshn)).int32(m_polyline_flag);
        for (mb_long r : m_refs) w.int32(r);
        for (mb_ulong s : m_sizes) w.int32(static_cast<mb_long>(s));
        w.points(vertices());
    });
}

MB_Result MB_Polyface_Mesh::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) {
        mb_long meshm = 0, meshn = 0, flag = 0;
        r.int32(meshm).int32(meshn).int32(flag);
        // The faces must fit in what the record can still hold before anything is made.
        r.then([&] { return file.check_length(meshn, k_face_bytes, MB_File_IO::k_max_points); });
        if (!r.ok()) return;
        const auto faces = static_cast<std::size_t>(meshn);
        std::vector<mb_long> refs(faces * k_refs);
        std::vector<mb_ulong> sizes(faces);
        // meshn x 4 references, then meshn sizes, matching the order serialize writes.
        for (mb_long& v : refs) r.int32(v);
        for (mb_ulong& s : sizes) {
            mb_long v = 0;
            r.int32(v);
            s = static_cast<mb_ulong>(v);
        }
        Qe_Pt_Set read;
        r.points(read);
        if (!r.ok()) return;
        // One unsound face fails the whole record. The checks run against the vertices just read,
        // not the current ones.
        for (std::size_t f = 0; f < faces; ++f) {
            if (!face_is_sound(&refs[f * k_refs], sizes[f], read.count())) {
                r.fail(MB_Result::Invalid_Data);
                return;
            }
        }
        m_meshm = static_cast<mb_ulong>(meshm);
        m_meshn = static_cast<mb_ulong>(meshn);
        // Only the low 16 bits of the flag are kept.
        m_polyline_flag = static_cast<unsigned short>(flag & 0xFFFF);
        m_refs = std::move(refs);
        m_sizes = std::move(sizes);
        vertices() = read;
    });
}

MB_Result MB_Polyface_Mesh::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

bool MB_Polyface_Mesh::copy_to(MB_Object*& target)
{
    // Copies the faces and runs along with the vertices, so the target draws without a rebuild.
    auto fill = [&](MB_Polyface_Mesh& t) {
        t.vertices() = vertices();
        t.m_meshm = m_meshm;
        t.m_meshn = m_meshn;
        t.m_refs = m_refs;
        t.m_sizes = m_sizes;
        t.m_polyline_flag = m_polyline_flag;
        t.m_word = m_word;
        t.m_runs = m_runs;
    };
    return mb_copy_entity<MB_Polyface_Mesh>(
        *this, target,
        [&] {
            std::unique_ptr<MB_Polyface_Mesh> made(new MB_Polyface_Mesh());
            fill(*made);
            return made.release();
        },
        fill);
}

bool MB_Polyface_Mesh::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Polyface_Mesh>(*this, other, [&](MB_Polyface_Mesh& t) {
        vertices().swap(t.vertices());
        std::swap(m_meshm, t.m_meshm);
        std::swap(m_meshn, t.m_meshn);
        m_refs.swap(t.m_refs);
        m_sizes.swap(t.m_sizes);
        std::swap(m_polyline_flag, t.m_polyline_flag);
        std::swap(m_word, t.m_word);
        m_runs.swap(t.m_runs);
    });
}

void MB_Polyface_Mesh::add_point(Qe_Pt& p, int index)
{
    // Unlike the polygon mesh, storing a vertex never rebuilds the runs. The rebuild comes from
    // set_face_pos.
    if (index >= 0 && index < count()) points()[index] = p;
}

void MB_Polyface_Mesh::set_face_pos(int value, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_refs.size()) return;
    m_refs[static_cast<std::size_t>(index)] = value;
    // The last reference is face n - 1's fourth, for example index 11 for 3 faces. Sizes set after
    // it are not drawn until the next rebuild.
    if (static_cast<std::size_t>(index) + 1 == m_refs.size()) build_draw();
}

void MB_Polyface_Mesh::set_size(unsigned long value, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_sizes.size()) return;
    // Sizes do not trigger a rebuild, so they must be set before the last reference for the runs
    // to use them.
    m_sizes[static_cast<std::size_t>(index)] = static_cast<mb_ulong>(value);
}

long MB_Polyface_Mesh::face_pos(unsigned long f, int r) const
{
    // The face count comes from m_sizes. Reference r of face f is at f x 4 + r, so f = 2, r = 1
    // reads index 9.
    if (f >= m_sizes.size() || r < 0 || r >= k_refs) return 0;
    return m_refs[f * k_refs + static_cast<std::size_t>(r)];
}

unsigned long MB_Polyface_Mesh::size(unsigned long f) const
{
    return f < m_sizes.size() ? m_sizes[f] : 0;
}

bool MB_Polyface_Mesh::face_run(unsigned long f, int out[5], int& n) const
{
    if (f >= m_sizes.size()) return false;
    // Checks against the current vertex count.
    return ::face_run(&m_refs[f * k_refs], m_sizes[f], count(), out, n);
}

char MB_Polyface_Mesh::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

void MB_Polyface_Mesh::build_draw()
{
    std::vector<Qe_Pt> pts;
    std::vector<mb_ulong> counts;
    for (std::size_t f = 0; f < m_sizes.size(); ++f) {
        const mb_long* refs = &m_refs[f * k_refs];
        // size is a reference into m_sizes, so the zeroing below changes the stored face and what
        // serialize writes.
        mb_ulong& size = m_sizes[f];
        // Faces that can draw nothing keep no size: one point, or every reference hidden.
        if (size <= 1 || (size == 2 && refs[0] < 0 && refs[1] < 0 && refs[2] < 0 && refs[3] < 0)) {
            size = 0;
            continue;
        }
        int run[5];
        int n = 0;
        // A face naming a vertex outside the list is skipped but keeps its size.
        if (!::face_run(refs, size, count(), run, n)) continue;
        for (int i = 0; i < n; ++i) pts.push_back(points()[run[i]]);
        counts.push_back(static_cast<mb_ulong>(n));
    }
    m_runs.free();
    if (!counts.empty()) m_runs.init(static_cast<mb_ulong>(counts.size()), counts.data(), pts.data());
    rect_of_runs(rect(), m_runs);
}

void MB_Polyface_Mesh::draw_key_point(HDC, Qe_Qdc&, const Qe_Tran&) {}

void MB_Polyface_Mesh::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    // The colour is used as is, with no complement on the background colour.
    draw_runs(hdc, qdc, m_runs, t, general().color());
}

// Hatches: solid and pattern fills as HATCH, offset fills as the rings the kernel drew.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "Drakmere.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_export_p.h"

namespace {

// The points of a loop's ring, from its head once round.
std::vector<Qe_Pt> ring_points(const Qe_Loop& loop)
{
    std::vector<Qe_Pt> pts;
    const Qe_Loop_Node* head = loop.head();
    if (!head) return pts;
    const Qe_Loop_Node* node = head;
    do {
        pts.push_back(node->point());
        node = node->next();
    } while (node && node != head);
    return pts;
}

using Ring = std::span<const Qe_Pt>;

// Whether a HATCH can take the ring as a boundary path: three points or more, each finite.
// One that is not finite is left out, and says so in unusable.
bool takes_ring(Ring pts, bool& unusable)
{
    bool finite = true;
    for (const Qe_Pt& p : pts) finite = finite && std::isfinite(p.x()) && std::isfinite(p.y());
    unusable |= !finite;
    return pts.size() >= 3 && finite;
}

// Whether p lies inside the ring (crossings of a ray to +x, the parity rule the fills use).
bool inside(const Qe_Pt& p, Ring ring)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Qe_Pt &a = ring[i], &b = ring[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) && p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

// For each loop, how many other loops hold it, counted up to cap: 0 for the outer boundaries,
// which readers flag as external and outermost. A loop that holds another holds its first
// point, so only the loops whose boxes cover that point are tested: those registered in the
// point's cell of a grid of about one cell a loop over the loops' box.
std::vector<int> loop_depths(const std::vector<Ring>& loops, int cap)
{
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    Box all{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Ring& r : loops) {
        Box b{r[0].x(), r[0].y(), r[0].x(), r[0].y()};
        for (const Qe_Pt& p : r) {
            b.x0 = std::min(b.x0, p.x()), b.y0 = std::min(b.y0, p.y());
            b.x1 = std::max(b.x1, p.x()), b.y1 = std::max(b.y1, p.y());
        }
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        boxes.push_back(b);
    }
    std::vector<int> depth(loops.size(), 0);
    if (loops.size() < 2) return depth;
    const std::size_t side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(loops.size()))));
    // Cells by halves, so that a box across the whole range of doubles overflows nothing.
    const double w = all.x1 / 2 - all.x0 / 2, h = all.y1 / 2 - all.y0 / 2;
    auto cell = [&](double v, double lo, double extent) {
        const double t = extent > 0.0 ? (v / 2 - lo / 2) / extent * static_cast<double>(side) : 0.0;
        return std::min(side - 1, static_cast<std::size_t>(std::clamp(t, 0.0, static_cast<double>(side - 1))));
    };
    std::vector<std::vector<std::size_t>> grid(side * side);
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const Box& b = boxes[k];
        for (std::size_t cy = cell(b.y0, all.y0, h); cy <= cell(b.y1, all.y0, h); ++cy)
            for (std::size_t cx = cell(b.x0, all.x0, w); cx <= cell(b.x1, all.x0, w); ++cx)
                grid[cy * side + cx].push_back(k);
    }
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Qe_Pt& p = loops[i][0];
        for (const std::size_t j : grid[cell(p.y(), all.y0, h) * side + cell(p.x(), all.x0, w)]) {
            const Box &in = boxes[i], &by = boxes[j];
            if (j == i || in.x0 < by.x0 || in.y0 < by.y0 || in.x1 > by.x1 || in.y1 > by.y1) continue;
            if (inside(p, loops[j]) && ++depth[i] >= cap) break;
        }
    }
    return depth;
}

// The boundary paths of a HATCH: one polyline path per drawn loop, the outer ones flagged
// external (1) and outermost (16).
void write_boundary_paths(Dxf_Writer& w, const std::vector<Ring>& loops)
{
    w.integer(91, static_cast<long long>(loops.size()));
    const std::vector<int> depth = loop_depths(loops, 1);
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const Ring& pts = loops[k];
        w.integer(92, depth[k] == 0 ? 2 | 1 | 16 : 2);  // a polyline path
        w.integer(72, 0);
        w.integer(73, 1);
        w.integer(93, static_cast<long long>(pts.size()));
        w.points2(10, pts.data(), pts.size());
        w.integer(97, 0);
    }
}

// A solid HATCH of the loops, under the odd-parity rule.
void write_solid(Dxf_Exporter& x, const Dxf_Exporter::Look& hatch, std::uint64_t owner, const std::vector<Ring>& loops)
{
    Dxf_Writer& w = x.out();
    x.entity_head("HATCH", hatch, owner);
    w.text(100, "AcDbHatch");
    w.point(10, 0, 0, 0);
    w.point(210, 0, 0, 1);
    w.text(2, "SOLID");
    w.integer(70, 1);
    w.integer(71, 0);
    write_boundary_paths(w, loops);
    w.integer(75, 0);
    w.integer(76, 1);
    w.integer(98, 0);
}

// One pattern line of a HATCH in drawing units: the kernel's lattice (origin from the loops'
// lower-left corner, step along and across the line, lengths times the scale, everything
// turned by the pattern's rotation) written as DXF's base point, offset vector and dashes.
struct Dxf_Pattern_Line {
    double angle_deg;
    double bx, by;
    double ox, oy;
    std::vector<double> dashes;
};

std::vector<Dxf_Pattern_Line> pattern_lines(MB_Hatch_Type& type, const Qe_Pt& corner)
{
    std::vector<Dxf_Pattern_Line> out;
    const double s = type.scale();
    const double rot = type.angle();
    const double cr = std::cos(rot), sr = std::sin(rot);
    for (Qe_Void_Node* n = type.string_list().head(); n; n = n->next()) {
        MB_Pattern_Line line;
        if (!n->entity() || !MB_Hatch_Type::parse_pattern_line(*static_cast<const MB_String*>(n->entity()), line))
            continue;
        // The kernel draws no family without a spacing across its lines; nor may a reader.
        if (!(std::fabs(line.dy) * s > resabs)) continue;
        Dxf_Pattern_Line d;
        d.angle_deg = line.angle + dxf::degrees(rot);
        const double a = d.angle_deg * std::numbers::pi / 180.0;
        const double c = std::cos(a), sn = std::sin(a);
        d.bx = corner.x() + (line.ox * cr - line.oy * sr) * s;
        d.by = corner.y() + (line.ox * sr + line.oy * cr) * s;
        d.ox = (line.dx * c - line.dy * sn) * s;
        d.oy = (line.dx * sn + line.dy * c) * s;
        if (!std::isfinite(d.angle_deg) || !std::isfinite(d.bx) || !std::isfinite(d.by) || !std::isfinite(d.ox) ||
            !std::isfinite(d.oy))
            continue;
        for (double v : line.dashes) d.dashes.push_back(v * s);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

bool dxf::write_runs(Dxf_Exporter& x, MB_Drawable& d, const Qe_Pt_Sets& runs, std::uint64_t owner)
{
    const Qe_Pt* p = runs.points();
    const mb_ulong* counts = runs.vals();
    if (!p || !counts) return true;
    for (mb_ulong r = 0; r < runs.ptset_count(); ++r) {
        x.polyline_of_points(d, owner, p, static_cast<int>(counts[r]), nullptr, false);
        p += counts[r];
    }
    return true;
}

bool dxf::write_solid_fill(Dxf_Exporter& x, const Dxf_Exporter::Look& like, std::uint64_t owner, const Qe_Pt* points,
                           const std::size_t* ends, std::size_t count, std::vector<std::span<const Qe_Pt>>& room)
{
    room.clear();
    bool unusable = false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        const Ring ring(points + begin, ends[k] - begin);
        if (takes_ring(ring, unusable)) room.push_back(ring);
    }
    if (room.empty()) return !unusable;
    write_solid(x, like, owner, room);
    return true;
}

// A solid fill is a HATCH of its drawn loops under the odd-parity rule, as the kernel fills
// them; a pattern fill is a HATCH with its pattern lines, of the loops the kernel's crossing
// mode hatches between, in the normal style. The offset fill has no DXF form and is shown by
// the rings the kernel generated for it.
bool dxf::write_hatch(Dxf_Exporter& x, MB_Hatch& hatch, std::uint64_t owner)
{
    const bool solid = hatch.is_solid();
    if (!solid && hatch.is_offset()) {
        for (Qe_Void_Node* n = hatch.ptsets_list().head(); n; n = n->next())
            if (const auto* sets = static_cast<const Qe_Pt_Sets*>(n->entity())) dxf::write_runs(x, hatch, *sets, owner);
        return true;
    }
    std::vector<std::vector<Qe_Pt>> rings;
    std::vector<Ring> loops;
    Qe_Void_List drawn;
    bool unusable = false;
    for (Qe_Void_Node* n = hatch.loop_list().head(); n; n = n->next()) {
        auto* loop = static_cast<Qe_Loop*>(n->entity());
        if (!loop || loop == hatch.excluded_loop()) continue;
        std::vector<Qe_Pt> pts = ring_points(*loop);
        if (!takes_ring(pts, unusable)) continue;
        rings.push_back(std::move(pts));
        (void)drawn.add(loop);
    }
    for (const std::vector<Qe_Pt>& r : rings) loops.emplace_back(r);
    // Without loops nothing is drawn, unless they were there and could not be written.
    if (loops.empty()) return !unusable;
    if (solid) {
        write_solid(x, Dxf_Exporter::look_of(hatch), owner, loops);
        return true;
    }
    // In the outermost mode the kernel keeps, along each pattern line, the first two and the
    // last two crossings: it hatches between the outer boundaries and the islands just inside
    // them; in the ignoring mode the first and the last: the outer boundaries whole; in any
    // other, every crossing. Readers disagree on the outermost and ignoring styles (some go by
    // parity, some ignore the islands), so the loops the kernel does not stop at are left out
    // and the rest written in the normal style, which all fill alike.
    if (const int mode = hatch.type(); mode == 1 || mode == 2) {
        const int deepest = mode == 1 ? 2 : 1;
        const std::vector<int> depth = loop_depths(loops, deepest);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < loops.size(); ++k)
            if (depth[k] < deepest) loops[kept++] = loops[k];
        loops.resize(kept);
    }
    Dxf_Writer& w = x.out();
    MB_Hatch_Type& type = *hatch.get_hatchtype();
    Qe_Pt corner;
    // A pattern of no line the kernel can draw (no spacing across its lines, say) keeps its
    // boundary: a pattern hatch without lines, which draws nothing, as the kernel does.
    const std::vector<Dxf_Pattern_Line> lines =
        MB_Hatch_Type::pattern_corner(drawn, corner) ? pattern_lines(type, corner) : std::vector<Dxf_Pattern_Line>{};
    MB_String name(type.name());
    x.entity_head("HATCH", hatch, owner);
    w.text(100, "AcDbHatch");
    w.point(10, 0, 0, 0);
    w.point(210, 0, 0, 1);
    w.text(2, dxf_table_name(name, "USER", x.code_page()));
    w.integer(70, 0);
    w.integer(71, 0);
    write_boundary_paths(w, loops);
    w.integer(75, 0);
    w.integer(76, 2);  // custom: the lines below are the whole definition
    w.real(52, dxf::degrees(type.angle()));
    w.real(41, type.scale());
    w.integer(77, 0);
    w.integer(78, static_cast<long long>(lines.size()));
    for (const Dxf_Pattern_Line& l : lines) {
        w.real(53, l.angle_deg);
        w.real(43, l.bx);
        w.real(44, l.by);
        w.real(45, l.ox);
        w.real(46, l.oy);
        w.integer(79, static_cast<long long>(l.dashes.size()));
        for (double v : l.dashes) w.real(49, v);
    }
    w.integer(98, 0);
    return true;
}

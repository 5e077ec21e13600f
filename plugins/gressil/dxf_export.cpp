#include "plugins/gressil/dxf_export.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <numbers>
#include <unordered_set>
#include <vector>

#include "Drakmere.h"
#include "plugins/gressil/aci.h"
#include "plugins/gressil/dxf_export_p.h"
#include "plugins/gressil/raster_files.h"
#include "platform/ximage.h"

namespace dxf {

std::string upper(std::string s, unsigned code_page)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (dxf_lead_byte(code_page, c))
            ++i;  // its trail byte may look like a letter
        else
            s[i] = static_cast<char>(std::toupper(c));
    }
    return s;
}

std::string unique_name(std::string name, std::unordered_set<std::string>& taken, unsigned code_page)
{
    // Within DXF's length: a long name gives way to its number.
    std::string candidate = dxf_name_prefix(name, k_dxf_name_bytes, code_page);
    for (int i = 2; taken.count(upper(candidate, code_page)); ++i) {
        const std::string suffix = "_" + std::to_string(i);
        candidate = dxf_name_prefix(name, k_dxf_name_bytes - suffix.size(), code_page) + suffix;
    }
    taken.insert(upper(candidate, code_page));
    return candidate;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

bool finite_point(const Qe_Pt& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

}  // namespace dxf

using dxf::k_max_node_depth;
using dxf::upper;

Dxf_Exporter::Dxf_Exporter(MB_Drawing& drawing, Dxf_Writer& writer, std::uint32_t background,
                           Dxf_Raster_Files* rasters)
    : m_drawing(drawing), m_out(writer), m_background(background), m_rasters(rasters)
{
}

Dxf_Exporter::Dxf_Exporter(const Dxf_Exporter& main, Dxf_Writer& part)
    : m_drawing(main.m_drawing), m_out(part), m_main(&main), m_background(main.m_background), m_rasters(nullptr)
{
    m_code_page = main.m_code_page;
    m_root_dict = main.m_root_dict;
    m_group_dict = main.m_group_dict;
    m_model_record = main.m_model_record;
    m_paper_record = main.m_paper_record;
}

int Dxf_Exporter::color_index(long colorref) const
{
    return aci_from_colorref(static_cast<std::uint32_t>(colorref), m_background);
}

void Dxf_Exporter::write_color(long colorref, bool off)
{
    if (m_painting) {
        m_out.integer(62, 0);
        return;
    }
    // Most entities take the colour of the one before: its groups are kept.
    if (m_color_groups.empty() || colorref != m_color_groups_of || off != m_color_groups_off) {
        const Dxf_Color c = dxf_color_of(static_cast<std::uint32_t>(colorref), m_background);
        m_color_groups.clear();
        Dxf_Writer::format_integer(m_color_groups, 62, off ? -c.index : c.index);
        if (c.true_color >= 0) Dxf_Writer::format_integer(m_color_groups, 420, c.true_color);
        m_color_groups_of = colorref;
        m_color_groups_off = off;
    }
    m_out.groups(m_color_groups);
}

namespace {

// A thickness that is not finite extrudes nothing the kernel shows, and written it would leave
// its whole entity out: it counts as none.
double thickness_of(const MB_Drawable& d)
{
    const double t = d.general().thickness();
    return std::isfinite(t) ? t : 0.0;
}

}  // namespace

void Dxf_Exporter::write_thickness(const MB_Drawable& d)
{
    const double t = thickness_of(d);
    if (t != 0.0) m_out.real(39, t);
}

const std::string& Dxf_Exporter::block_name(MB_Block* block, bool painted) const
{
    static const std::string none;
    auto it = m_main->m_block_index.find(block);
    if (it == m_main->m_block_index.end()) return none;
    const Block_Entry& b = m_main->m_blocks[it->second];
    return painted && !b.painted.empty() ? b.painted : b.name;
}

void Dxf_Exporter::collect_names()
{
    std::unordered_set<std::string> layers{"0"};
    for (MB_Object* o = m_drawing.layer_list().get_head(); o; o = o->next()) {
        if (o->object_id() != MB_Object::ID_LAYER) continue;
        auto* layer = static_cast<MB_Layer*>(o);
        const std::string name = dxf_table_name(layer->name(), "layer", m_code_page);
        if (name == "0" && !m_layer_zero) {
            m_layer_zero = layer;
            m_layer_names[layer] = "0";
            continue;
        }
        m_layer_names[layer] = dxf::unique_name(name, layers, m_code_page);
        m_layers.push_back(layer);
    }

    std::unordered_set<std::string> line_types{"BYBLOCK", "BYLAYER", "CONTINUOUS"};
    for (MB_Object* o = m_drawing.line_type_list().get_head(); o; o = o->next()) {
        if (o->object_id() != MB_Object::ID_LINE_TYPE) continue;
        auto* type = static_cast<MB_Line_Type*>(o);
        const std::string raw = dxf_table_name(MB_String(type->name()), "linetype", m_code_page);
        const std::string key = upper(raw, m_code_page);
        // The drawing's own entries of the three fixed names stand for those.
        if (key == "BYBLOCK" || key == "BYLAYER" || key == "CONTINUOUS") {
            m_line_type_names[type] = key == "BYBLOCK" ? "ByBlock" : key == "BYLAYER" ? "ByLayer" : "Continuous";
            continue;
        }
        const std::string name = dxf::unique_name(raw, line_types, m_code_page);
        m_line_type_names[type] = name;
        m_line_types.push_back({type, name});
    }

    // The layers that the file gives a line type with dashes, as the LAYER table writes them.
    for (MB_Layer* layer : m_layers)
        if (auto it = m_line_type_names.find(layer->line_type()); it != m_line_type_names.end() &&
                                                                  it->second != "ByLayer" && it->second != "ByBlock" &&
                                                                  it->second != "Continuous")
            m_dashed_layers.insert(layer);
    if (m_layer_zero)
        if (auto it = m_line_type_names.find(m_layer_zero->line_type());
            it != m_line_type_names.end() && it->second != "ByLayer" && it->second != "ByBlock" &&
            it->second != "Continuous")
            m_dashed_layers.insert(m_layer_zero);

    std::unordered_set<std::string> blocks{"*MODEL_SPACE", "*PAPER_SPACE"};
    for (MB_Object* o = m_drawing.block_list().get_head(); o; o = o->next()) {
        if (o->object_id() != MB_Object::ID_BLOCK) continue;
        auto* block = static_cast<MB_Block*>(o);
        std::string name = dxf_table_name(block->name(), "block", m_code_page);
        // A leading '*' marks anonymous blocks, which a reader may drop.
        if (name.front() == '*') name.front() = '_';
        m_block_index[block] = m_blocks.size();
        m_blocks.push_back({block, dxf::unique_name(name, blocks, m_code_page), 0, {}, 0});
    }

    m_dim_styles.push_back({"Standard", nullptr});
    std::unordered_set<std::string> styles{"STANDARD"};
    // The entity list, and its stretches for the writing.
    Range range;
    MB_Walk_Ahead ahead;
    for (MB_Object* o = m_drawing.object_list().get_head(); o; o = o->next()) {
        ahead.at(o);
        if (range.count == 0) range.first = o;
        collect_object(*o, styles, 0);
        // The header's extents, in the same walk.
        if (o->is_drawable()) {
            const Qe_Rect r = dxf::shown_rect(*static_cast<MB_Drawable*>(o));
            // A box that is not finite (an entity with a coordinate that is not) would make
            // the extents so, and a reader's view of them nothing.
            if (dxf::finite_point(r.lt()) && dxf::finite_point(r.rb())) {
                if (!m_has_extents)
                    m_extents = r;
                else
                    m_extents.union_rect(r);
                m_has_extents = true;
            }
        }
        const int id = o->object_id();
        range.in_turn |= id == MB_Object::ID_GROUP || id == MB_Object::ID_IMAGE;
        if (++range.count == k_range) {
            m_ranges.push_back(range);
            range = Range();
        }
    }
    if (range.count != 0) m_ranges.push_back(range);
    for (const Block_Entry& b : m_blocks) collect_list(b.block->object_list(), styles);
    collect_cycles();
    // The painted copies, named after the drawing's own blocks so that none of theirs moves.
    for (Block_Entry& b : m_blocks)
        if (!b.painted.empty()) b.painted = dxf::unique_name(b.name + "_BYBLOCK", blocks, m_code_page);
    for (const Block_Entry& b : m_blocks)
        if (!b.painted.empty())
            for (MB_Object* o = b.block->object_list().get_head(); o; o = o->next()) collect_painted_dimension(*o, 0);
}

void Dxf_Exporter::collect_painted_dimension(MB_Object& o, int depth)
{
    if (o.object_id() == MB_Object::ID_GROUP) {
        if (auto* group = dynamic_cast<MB_Group*>(&o); group && depth < k_max_node_depth)
            for (Qe_Void_Node* n = group->object_list().head(); n; n = n->next())
                if (auto* member = static_cast<MB_Object*>(n->entity())) collect_painted_dimension(*member, depth + 1);
        return;
    }
    if (o.object_id() != MB_Object::ID_DIMENSION) return;
    auto it = m_dimension_index.find(dynamic_cast<MB_Dimension*>(&o));
    if (it == m_dimension_index.end() || !m_dimensions[it->second].painted.empty()) return;
    m_dimensions[it->second].painted = "*D" + std::to_string(m_dimensions.size() + ++m_painted_dimensions);
}

void Dxf_Exporter::collect_list(MB_Object_List& list, std::unordered_set<std::string>& names)
{
    for (MB_Object* o = list.get_head(); o; o = o->next()) collect_object(*o, names, 0);
}

void Dxf_Exporter::collect_object(MB_Object& o, std::unordered_set<std::string>& names, int depth)
{
    switch (o.object_id()) {
    case MB_Object::ID_MTEXT:
        // Its runs take its style, each at width 1; they are the text, with the styles of their
        // fonts, only when MTEXT cannot be (a height that is no height).
        if (auto* m = dynamic_cast<MB_Mtext*>(&o)) {
            const MB_Text_Style& style = *m->text_style();
            collect_text_style(*m, style, 1.0, dxf::shown_oblique(style), style.font_style() & MB_Text_Style::Vertical,
                               names);
            if (!(std::isfinite(m->base_ht()) && m->base_ht() > 0.0)) collect_runs(o, names);
        }
        break;
    case MB_Object::ID_TOLERANCE: break;  // its texts take the dimension style's
    case MB_Object::ID_TEXT:
        // A text fitted into a frame is laid out without the slant and vertical layout of its
        // style.
        if (auto* text = dynamic_cast<MB_Text*>(&o)) {
            const MB_Text_Style& style = *text->text_style();
            const bool fitted = text->bound_pts();
            // DXF takes a width factor from 0.01 and a height above 0: a text of other values
            // (which the kernel squeezes into a stroke, or turns over) gets no style, and goes
            // out as the runs the kernel draws.
            const double width = style.width_scale(), height = style.height();
            if (!fitted && !(width >= 0.01 && width <= 100.0 && height > 0.0 && std::isfinite(height))) break;
            collect_text_style(*text, style, style.width_scale(), fitted ? 0.0 : dxf::shown_oblique(style),
                               !fitted && (style.font_style() & MB_Text_Style::Vertical), names);
        }
        break;
    case MB_Object::ID_DIMENSION:
        if (auto* d = dynamic_cast<MB_Dimension*>(&o)) collect_dimension(*d);
        break;
    case MB_Object::ID_INSERT:
    case MB_Object::ID_MINSERT:
        // A reference that paints its members in its own colour points at a copy of its block
        // whose members are BYBLOCK; "*" marks it until the names are given.
        if (auto* ref = dynamic_cast<MB_Insert*>(&o); ref && ref->display_flag())
            if (auto it = m_block_index.find(ref->block()); it != m_block_index.end())
                m_blocks[it->second].painted = "*";
        break;
    case MB_Object::ID_IMAGE:
        if (auto* image = dynamic_cast<MB_Image*>(&o))
            m_images |= m_rasters && image->image() && image->image()->IsValid();
        break;
    case MB_Object::ID_GROUP:
        if (auto* group = dynamic_cast<MB_Group*>(&o); group && depth < k_max_node_depth)
            for (Qe_Void_Node* n = group->object_list().head(); n; n = n->next())
                if (auto* member = static_cast<MB_Object*>(n->entity())) collect_object(*member, names, depth + 1);
        break;
    default:
        // Texts along arcs and paths go out as their runs.
        collect_runs(o, names);
        break;
    }
}

void Dxf_Exporter::collect_runs(MB_Object& o, std::unordered_set<std::string>& names)
{
    std::vector<MB_Text*> texts;
    std::vector<MB_Line*> lines;
    if (mb_text_parts(o, texts, lines))
        for (MB_Text* text : texts) collect_object(*text, names, 0);
}

void Dxf_Exporter::collect_dimension(MB_Dimension& d)
{
    // What the kernel shows of it: the nodes it built, or the block it is bound to.
    if (!d.draw_node() && !(d.insert() && m_block_index.count(d.insert()->block()))) return;
    for (const Qe_Pt& p : {d.definition_pt(), d.text_mid(), d.insert_pt(), d.dim_pt2(), d.dim_pt3(), d.dim_pt4(),
                           d.arcdef_pt()})
        if (!dxf::finite_point(p)) return;
    if (m_dimension_index.count(&d)) return;
    MB_String& own = d.dimstyle_name().length() ? d.dimstyle_name() : d.dim_style().name();
    const std::string name = dxf_table_name(own, "Standard", m_code_page);
    std::size_t style = 0;
    while (style < m_dim_styles.size() && upper(m_dim_styles[style].name, m_code_page) != upper(name, m_code_page))
        ++style;
    if (style == m_dim_styles.size()) m_dim_styles.push_back({name, &d});
    m_dimension_index[&d] = m_dimensions.size();
    m_dimensions.push_back({&d, "*D" + std::to_string(m_dimensions.size() + 1), 0, style, {}, 0});
}

const std::string& Dxf_Exporter::dimension_block(const MB_Dimension& d) const
{
    static const std::string none;
    auto it = m_main->m_dimension_index.find(&d);
    if (it == m_main->m_dimension_index.end()) return none;
    const Dimension_Entry& e = m_main->m_dimensions[it->second];
    return m_painting && !e.painted.empty() ? e.painted : e.name;
}

const std::string& Dxf_Exporter::dimension_style(const MB_Dimension& d) const
{
    static const std::string none;
    auto it = m_main->m_dimension_index.find(&d);
    return it == m_main->m_dimension_index.end() ? none
                                                 : m_main->m_dim_styles[m_main->m_dimensions[it->second].style].name;
}

std::uint64_t Dxf_Exporter::image_def(MB_Image& image)
{
    if (auto it = m_image_def_index.find(&image); it != m_image_def_index.end()) return m_image_defs[it->second].handle;
    CxImage* raster = image.image();
    if (!m_rasters || !m_images || !raster || !raster->IsValid()) return 0;
    const std::string file = m_rasters->add(*raster);
    if (file.empty()) {
        m_failed = true;
        return 0;
    }
    const long w = static_cast<long>(raster->GetWidth()), h = static_cast<long>(raster->GetHeight());
    m_image_def_index[&image] = m_image_defs.size();
    m_image_defs.push_back({m_out.new_handle(), file, w, h, image.width() / w, image.height() / h, {}});
    return m_image_defs.back().handle;
}

std::uint64_t Dxf_Exporter::image_reactor(const MB_Image& image, std::uint64_t entity)
{
    auto it = m_image_def_index.find(&image);
    if (it == m_image_def_index.end()) return 0;
    const std::uint64_t handle = m_out.new_handle();
    m_image_defs[it->second].reactors.push_back({handle, entity});
    return handle;
}

bool Dxf_Exporter::write()
{
    collect_names();
    m_root_dict = m_out.new_handle();
    m_group_dict = m_out.new_handle();
    m_model_record = m_out.new_handle();
    m_paper_record = m_out.new_handle();
    for (Block_Entry& b : m_blocks) b.record = m_out.new_handle();
    for (Dimension_Entry& d : m_dimensions) d.record = m_out.new_handle();
    for (Block_Entry& b : m_blocks)
        if (!b.painted.empty()) b.painted_record = m_out.new_handle();
    for (Dimension_Entry& d : m_dimensions)
        if (!d.painted.empty()) d.painted_record = m_out.new_handle();
    if (m_images) m_image_dict = m_out.new_handle();

    header();
    classes();
    tables();
    blocks();
    entities();
    objects();
    m_out.text(0, "EOF");
    return m_out.fill_placeholder(m_out.handle_seed()) && m_out.ok() && !m_failed;
}

void Dxf_Exporter::write_drawable(MB_Drawable& d, std::uint64_t owner)
{
    const long entities = m_out.entities(), dropped = m_out.dropped();
    if (closing(d)) {
        counted(d.object_id(), false, entities, dropped);
        return;
    }
    // Readers divide by a reference's scales: one squeezed flat goes out as the runs the
    // kernel draws of its members.
    if (MB_Insert* flat = flat_reference(d)) {
        write_flattened(*flat, Qe_Tran(), owner, 0);
        m_out.end();
        counted(d.object_id(), true, entities, dropped);
        return;
    }
    // Multi-line texts and tolerance frames have DXF forms of their own; one that cannot take
    // it goes out as its runs, as texts along arcs and paths always do.
    const bool composite = d.object_id() == MB_Object::ID_MTEXT || d.object_id() == MB_Object::ID_TOLERANCE;
    bool native = composite && write_native_entity(*this, d, owner);
    if (!native) {
        std::vector<MB_Text*> runs;
        std::vector<MB_Line*> lines;
        if (mb_text_parts(d, runs, lines)) {
            // DXF has no text along an arc or a path: each run goes out as a text (a frame's
            // lines as lines), and counts for itself. A run of blanks shows nothing.
            for (MB_Text* run : runs) {
                const std::u16string_view units = dxf_units(run->string());
                if (units.find_first_not_of(u' ') != std::u16string_view::npos) write_drawable(*run, owner);
            }
            for (MB_Line* line : lines) write_drawable(*line, owner);
            return;
        }
        native = write_native_entity(*this, d, owner);
        if (!native) write_fallback(d, owner);
    }
    m_out.end();
    // A group is its members, and each of them counts for itself.
    if (d.object_id() == MB_Object::ID_GROUP) return;
    counted(d.object_id(), native, entities, dropped);
}

void Dxf_Exporter::counted(int id, bool written, long entities_before, long dropped_before)
{
    // A painted copy writes again what its block wrote, and counted it.
    if (m_painting) return;
    if (m_out.dropped() > dropped_before || (!written && m_out.entities() == entities_before)) count_unwritten(id);
}

namespace {

// The kinds as a report names them.
const char* kind_name(int id)
{
    switch (id) {
    case MB_Object::ID_ARC: return "arc";
    case MB_Object::ID_ARC_TEXT: return "text along an arc";
    case MB_Object::ID_BSPLINE: return "B-spline";
    case MB_Object::ID_CIRCLE: return "circle";
    case MB_Object::ID_DIMENSION: return "dimension";
    case MB_Object::ID_ELLIPSE: return "ellipse";
    case MB_Object::ID_ELLIPSE_ARC: return "elliptic arc";
    case MB_Object::ID_FACE: return "3D face";
    case MB_Object::ID_HATCH: return "hatch";
    case MB_Object::ID_IMAGE: return "image";
    case MB_Object::ID_INSERT: return "block reference";
    case MB_Object::ID_MINSERT: return "block array";
    case MB_Object::ID_LINE: return "line";
    case MB_Object::ID_LINES: return "chain";
    case MB_Object::ID_MTEXT: return "multi-line text";
    case MB_Object::ID_POINT: return "point";
    case MB_Object::ID_POLYFACE_MESH: return "polyface mesh";
    case MB_Object::ID_POLYGON_MESH: return "polygon mesh";
    case MB_Object::ID_POINT_SET: return "point set";
    case MB_Object::ID_POLYLINE: return "polyline";
    case MB_Object::ID_RAY: return "ray";
    case MB_Object::ID_SOLID: return "solid";
    case MB_Object::ID_TEXT: return "text";
    case MB_Object::ID_TOLERANCE: return "tolerance frame";
    case MB_Object::ID_TRACE_TEXT: return "text along a path";
    case MB_Object::ID_XLINE: return "construction line";
    default: return nullptr;
    }
}

}  // namespace

void Dxf_Exporter::count_unwritten(int id, long n)
{
    for (auto& [kind, count] : m_unwritten)
        if (kind == id) {
            count += n;
            return;
        }
    m_unwritten.emplace_back(id, n);
}

std::string Dxf_Exporter::unwritten_report() const
{
    long total = 0;
    std::string kinds;
    for (const auto& [id, count] : m_unwritten) {
        total += count;
        if (!kinds.empty()) kinds += ", ";
        const char* name = kind_name(id);
        kinds += (name ? std::string(name) : "object of kind " + std::to_string(id)) + " x " + std::to_string(count);
    }
    if (total == 0) return std::string();
    return std::to_string(total) + (total == 1 ? " entity" : " entities") + " not written: " + kinds;
}

void Dxf_Exporter::settle_taken()
{
    m_out.end();
    if (m_out.dropped() != m_dropped_seen) {
        m_dropped_seen = m_out.dropped();
        for (const std::size_t g : m_taken_by)
            if (!m_groups[g].members.empty() && m_groups[g].members.back() == m_taken) m_groups[g].members.pop_back();
    }
    m_taken_by.clear();
}

void Dxf_Exporter::write_group(MB_Group& group, std::uint64_t owner)
{
    // Nested past the depth its styles were collected to, a group's members are left out.
    if (m_group_depth >= k_max_node_depth) return;
    // A DXF group holds entities of model space.
    const bool grouped = owner == m_model_record;
    if (grouped) {
        const MB_String own(group.name());
        std::string name = dxf_table_name(own, "", m_code_page);
        const bool unnamed = name.empty();
        if (unnamed) name = "*A" + std::to_string(m_groups.size() + 1);
        name = dxf::unique_name(name, m_group_names, m_code_page);
        m_open_groups.push_back(m_groups.size());
        m_groups.push_back({name, unnamed, {}});
    }
    ++m_group_depth;
    for (Qe_Void_Node* n = group.object_list().head(); n && !m_out.failed(); n = n->next())
        if (auto* member = static_cast<MB_Drawable*>(n->entity())) write_drawable(*member, owner);
    --m_group_depth;
    if (!grouped) return;
    if (!m_taken_by.empty()) settle_taken();
    m_open_groups.pop_back();
}

std::uint64_t Dxf_Exporter::entity_begin(const char* kind, std::uint64_t owner)
{
    Dxf_Writer& w = m_out;
    if (!m_taken_by.empty()) settle_taken();
    const std::uint64_t handle = w.new_handle();
    w.entity(kind, handle);
    if (!m_open_groups.empty() && owner == m_model_record) {
        m_taken = handle;
        m_dropped_seen = m_out.dropped();
        for (const std::size_t g : m_open_groups) {
            m_groups[g].members.push_back(handle);
            m_taken_by.push_back(g);
        }
    }
    return handle;
}

std::uint64_t Dxf_Exporter::entity_start(const char* kind, std::uint64_t owner, const std::string& layer)
{
    Dxf_Writer& w = m_out;
    const std::uint64_t handle = entity_begin(kind, owner);
    // A part's own handle is given its place in the file later: never kept as text.
    if (Dxf_Writer::part_handle(owner)) {
        w.handle(330, owner);
        w.text(100, "AcDbEntity");
        w.text(8, layer);
        return handle;
    }
    // The owner's and the layer's groups, as most entities repeat those of the one before.
    if (owner != m_head_owner || layer != m_head_layer || m_head_groups.empty()) {
        m_head_groups.clear();
        Dxf_Writer::format_handle(m_head_groups, 330, owner);
        Dxf_Writer::format_text(m_head_groups, 100, "AcDbEntity");
        Dxf_Writer::format_text(m_head_groups, 8, layer);
        m_head_owner = owner;
        m_head_layer = layer;
    }
    w.groups(m_head_groups);
    return handle;
}

bool Dxf_Exporter::dashed_around(const MB_Layer* layer, std::uint64_t owner) const
{
    if (m_main->m_dashed_layers.empty()) return false;
    // A block's member on layer "0" takes, in readers, the line type of its reference's layer.
    return m_main->m_dashed_layers.count(layer) || (owner != m_model_record && owner != m_paper_record);
}

namespace {

// Whether the kernel draws d's line type as dashes along its edge: not one too short for the
// pattern, nor one past the pattern's repetitions, which it draws solid.
bool drawn_dashed(const MB_Drawable& d)
{
    const MB_Line_Type* type = d.general().line_type();
    if (!type || type->pattern_length() == 0.0) return false;
    // Without an edge, dashed as the line type says.
    auto* geom = dynamic_cast<const MB_Geom*>(&d);
    if (!geom || geom->edge().count() == 0) return true;
    const Qe_Pt_Set& edge = geom->edge();
    return type->cuts(edge.points(), edge.count(), d.general().line_scale());
}

}  // namespace

void Dxf_Exporter::write_line_scale(const Look& look)
{
    if (look.line_scale != 1.0) m_out.real(48, look.line_scale);
}

Dxf_Exporter::Look Dxf_Exporter::look_of(const MB_Drawable& d)
{
    const MB_General& general = d.general();
    const bool dashed = drawn_dashed(d);
    // Drawn solid, it is written as an entity without a line type of its own, which the kernel
    // draws solid too. Readers take the dashes' scale from group 48 only where it is positive.
    const double scale = general.line_scale();
    Look look{general.layer(), general.line_type(), general.color(), thickness_of(d), d.object_id()};
    if (general.line_type() && general.line_type()->pattern_length() != 0.0 && !dashed) look.type = nullptr;
    if (dashed && std::isfinite(scale) && scale > 0.0) look.line_scale = scale;
    return look;
}

std::uint64_t Dxf_Exporter::entity_head(const char* kind, MB_Drawable& d, std::uint64_t owner)
{
    return entity_head(kind, look_of(d), owner);
}

std::uint64_t Dxf_Exporter::entity_head(const char* kind, const Look& look, std::uint64_t owner)
{
    // Most entities have the owner, layer, line type and colour of the one before: the groups
    // they make after the handle are kept whole.
    const int id = look.id;
    // A reference in a painted copy keeps its colour (entity_head_groups).
    const Head_Key key{look.layer, look.type, owner, look.color,
                       m_painting && id != MB_Object::ID_INSERT && id != MB_Object::ID_MINSERT};
    std::size_t h = reinterpret_cast<std::uintptr_t>(key.layer) ^ (reinterpret_cast<std::uintptr_t>(key.type) >> 3) ^
                    static_cast<std::size_t>(key.owner) * 31 ^ static_cast<std::size_t>(key.color) * 0x9E3779B1u;
    h ^= h >> 17;
    Head_Entry& e = m_heads[(h ^ (h >> 7)) % k_head_entries];
    if (e.valid && key == e.key) {
        const std::uint64_t handle = entity_begin(kind, owner);
        m_out.groups(e.text);
        write_line_scale(look);
        return handle;
    }
    if (Dxf_Writer::part_handle(owner)) return entity_head_groups(kind, look, owner);
    // The groups as they are written, gathered apart.
    const std::uint64_t handle = entity_begin(kind, owner);
    e.text.clear();
    e.valid = false;
    const std::string& layer = layer_name(key.layer);
    Dxf_Writer::format_handle(e.text, 330, owner);
    Dxf_Writer::format_text(e.text, 100, "AcDbEntity");
    Dxf_Writer::format_text(e.text, 8, layer);
    if (const std::string* type = line_type_group(key.layer, key.type, owner)) Dxf_Writer::format_text(e.text, 6, *type);
    if (key.painting) {
        Dxf_Writer::format_integer(e.text, 62, 0);
    } else {
        const Dxf_Color c = dxf_color_of(static_cast<std::uint32_t>(key.color), m_background);
        Dxf_Writer::format_integer(e.text, 62, c.index);
        if (c.true_color >= 0) Dxf_Writer::format_integer(e.text, 420, c.true_color);
    }
    e.key = key;
    e.valid = true;
    m_out.groups(e.text);
    write_line_scale(look);
    return handle;
}

const std::string& Dxf_Exporter::layer_name(const MB_Layer* layer) const
{
    static const std::string zero = "0";
    const auto& names = m_main->m_layer_names;
    auto it = names.find(layer);
    return it == names.end() ? zero : it->second;
}

const std::string* Dxf_Exporter::line_type_group(const MB_Layer* own_layer, const MB_Line_Type* type,
                                                 std::uint64_t owner) const
{
    static const std::string continuous = "Continuous";
    const auto& layer_names = m_main->m_layer_names;
    const auto& line_type_names = m_main->m_line_type_names;
    // The kernel draws an entity without a line type of its own, or with one of no dashes
    // (the drawing's "ByLayer" entry among them), solid, whatever its layer's: where readers
    // would dash it, it is Continuous.
    auto ltype = line_type_names.find(type);
    const bool follows = ltype == line_type_names.end() ||
                         ((ltype->second == "ByLayer" || ltype->second == "ByBlock") && type->pattern_length() == 0.0);
    if (follows &&
        dashed_around(layer_names.find(own_layer) == layer_names.end() ? m_main->m_layer_zero : own_layer, owner))
        return &continuous;
    return ltype != line_type_names.end() ? &ltype->second : nullptr;
}

std::uint64_t Dxf_Exporter::entity_head_groups(const char* kind, const Look& look, std::uint64_t owner)
{
    const std::uint64_t handle = entity_start(kind, owner, layer_name(look.layer));
    if (const std::string* type = line_type_group(look.layer, look.type, owner)) m_out.text(6, *type);
    // A reference in a painted copy keeps its colour: the kernel paints the members of one
    // that asks for it in that colour, and leaves those of one that does not as they are.
    const bool painting = m_painting;
    if (look.id == MB_Object::ID_INSERT || look.id == MB_Object::ID_MINSERT) m_painting = false;
    write_color(look.color);
    m_painting = painting;
    write_line_scale(look);
    return handle;
}

std::uint64_t Dxf_Exporter::entity_head(const char* kind, std::uint64_t owner, long colorref)
{
    static const std::string zero = "0";
    const std::uint64_t handle = entity_start(kind, owner, zero);
    if (dashed_around(m_main->m_layer_zero, owner)) m_out.text(6, "Continuous");
    write_color(colorref);
    return handle;
}

namespace {

// One POINT of one point, a LINE of two when two_as_line, else an LWPOLYLINE, of the points
// mapped through t, with the thickness when it is not 0; head(kind) writes the entity's head.
template <class Head>
void points_entity(Dxf_Writer& w, Head&& head, const Qe_Pt* pts, int n, const Qe_Tran* t, bool closed,
                   bool two_as_line, double thickness = 0.0)
{
    if (!pts || n <= 0) return;
    auto at = [&](int i) { return t ? pts[i] * *t : pts[i]; };
    if (n == 1) {
        const Qe_Pt p = at(0);
        head("POINT");
        w.text(100, "AcDbPoint");
        w.point(10, p.x(), p.y(), p.z());
        if (thickness != 0.0) w.real(39, thickness);
        return;
    }
    if (n == 2 && two_as_line) {
        const Qe_Pt a = at(0), b = at(1);
        head("LINE");
        w.text(100, "AcDbLine");
        if (thickness != 0.0) w.real(39, thickness);
        w.point(10, a.x(), a.y(), a.z());
        w.point(11, b.x(), b.y(), b.z());
        return;
    }
    const Qe_Pt first = at(0);
    head("LWPOLYLINE");
    // The subclass, count and flag at once.
    static constexpr std::string_view subclass = "100\nAcDbPolyline\n90\n";
    char groups[64];
    std::memcpy(groups, subclass.data(), subclass.size());
    char* p = std::to_chars(groups + subclass.size(), groups + 48, n).ptr;
    const std::string_view flag = closed ? "\n70\n1\n" : "\n70\n0\n";
    std::memcpy(p, flag.data(), flag.size());
    w.groups(std::string_view(groups, static_cast<std::size_t>(p - groups) + flag.size()));
    if (first.z() != 0.0) w.real(38, first.z());
    if (thickness != 0.0) w.real(39, thickness);
    if (!t) {
        w.points2(10, pts, static_cast<std::size_t>(n));
        return;
    }
    for (int i = 0; i < n; ++i) {
        const Qe_Pt p = at(i);
        w.point2(10, p.x(), p.y());
    }
}

}  // namespace

void Dxf_Exporter::polyline_of_points(MB_Drawable& d, std::uint64_t owner, const Qe_Pt* pts, int n,
                                      const Qe_Tran* t, bool closed)
{
    polyline_of_points(look_of(d), owner, pts, n, t, closed);
}

void Dxf_Exporter::polyline_of_points(const Look& look, std::uint64_t owner, const Qe_Pt* pts, int n,
                                      const Qe_Tran* t, bool closed)
{
    points_entity(m_out, [&](const char* kind) { entity_head(kind, look, owner); }, pts, n, t, closed, false,
                  look.thickness);
}

void Dxf_Exporter::write_fallback(MB_Drawable& d, std::uint64_t owner)
{
    // The road lays out most kinds only as far as their rectangles: one that has nothing to
    // show yet is laid out now.
    auto* geom = dynamic_cast<MB_Geom*>(&d);
    if (!d.draw_node() && !(geom && geom->edge().count() > 0)) d.build_draw();
    if (MB_Draw_Node* node = d.draw_node()) {
        write_node(d, owner, *node, nullptr, 0);
        return;
    }
    if (geom) polyline_of_points(d, owner, geom->edge().points(), geom->edge().count(), nullptr, false);
}

void Dxf_Exporter::write_dimension_block(MB_Dimension& d, std::uint64_t record)
{
    // A bound dimension shows its block through its own reference.
    if (MB_Insert* insert = d.insert()) {
        write_drawable(*insert, record);
        return;
    }
    if (MB_Draw_Node* node = d.draw_node()) write_dimension_node(d, record, *node, 0);
}

void Dxf_Exporter::write_run(std::uint64_t owner, long color, const Qe_Pt* p, int n)
{
    points_entity(m_out, [&](const char* kind) { entity_head(kind, owner, color); }, p, n, nullptr, false, true);
}

void Dxf_Exporter::write_dimension_node(MB_Dimension& d, std::uint64_t record, MB_Draw_Node& node, int depth)
{
    if (depth > k_max_node_depth) return;
    Dxf_Writer& w = m_out;
    const long color = node.color();
    Qe_Pt corners[4];
    if (auto* nodes = dynamic_cast<MB_Draw_Nodes*>(&node)) {
        for (MB_Draw_Node* n = nodes->node_list().head(); n; n = n->next())
            write_dimension_node(d, record, *n, depth + 1);
    } else if (auto* solid = dynamic_cast<MB_Draw_Solid*>(&node);
               solid && solid_corners(solid->points(), solid->count(), corners)) {
        entity_head("SOLID", record, color);
        w.text(100, "AcDbTrace");
        for (int i = 0; i < 4; ++i) w.point(10 + i, corners[i].x(), corners[i].y(), corners[i].z());
    } else if (auto* set = dynamic_cast<MB_Draw_Lines_Set*>(&node)) {
        write_run(record, color, set->points(), set->count());
    } else if (auto* sets = dynamic_cast<MB_Draw_Lines_Sets*>(&node)) {
        const Qe_Pt* p = sets->points();
        const mb_ulong* counts = sets->vals();
        if (!p || !counts) return;
        for (mb_ulong r = 0; r < sets->ptset_count(); ++r) {
            write_run(record, color, p, static_cast<int>(counts[r]));
            p += counts[r];
        }
    } else {
        write_node(d, record, node, nullptr, depth);
    }
}

void Dxf_Exporter::write_node(MB_Drawable& d, std::uint64_t owner, MB_Draw_Node& node, const Qe_Tran* t, int depth)
{
    if (depth > k_max_node_depth) return;
    auto runs = [&](const Qe_Pt_Sets& sets, bool closed) {
        const Qe_Pt* p = sets.points();
        const mb_ulong* counts = sets.vals();
        if (!p || !counts) return;
        for (mb_ulong r = 0; r < sets.ptset_count(); ++r) {
            polyline_of_points(d, owner, p, static_cast<int>(counts[r]), t, closed);
            p += counts[r];
        }
    };
    if (auto* set = dynamic_cast<MB_Draw_Lines_Set*>(&node)) {
        polyline_of_points(d, owner, set->points(), set->count(), t, false);
    } else if (auto* sets = dynamic_cast<MB_Draw_Lines_Sets*>(&node)) {
        runs(*sets, sets->is_filled());
    } else if (auto* solid = dynamic_cast<MB_Draw_Solid*>(&node)) {
        polyline_of_points(d, owner, solid->points(), solid->count(), t, true);
    } else if (auto* solids = dynamic_cast<MB_Draw_Solids*>(&node)) {
        runs(*solids, true);
    } else if (auto* point = dynamic_cast<MB_Draw_Point*>(&node)) {
        const Qe_Pt p = point->point();
        polyline_of_points(d, owner, &p, 1, t, false);
    } else if (auto* trans = dynamic_cast<MB_Draw_Trans*>(&node)) {
        if (MB_Draw_Node* child = trans->child()) {
            const Qe_Tran combined = t ? trans->tran() * *t : trans->tran();
            write_node(d, owner, *child, &combined, depth + 1);
        }
    } else if (auto* nodes = dynamic_cast<MB_Draw_Nodes*>(&node)) {
        for (MB_Draw_Node* n = nodes->node_list().head(); n; n = n->next()) write_node(d, owner, *n, t, depth + 1);
    }
}

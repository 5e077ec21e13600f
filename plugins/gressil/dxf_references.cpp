// Block references the export cannot write as INSERT: the closing reference of a cycle of
// blocks, which readers would follow for ever, and references squeezed flat, which go out as
// what the kernel draws of their members.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "Drakmere.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_export_p.h"

using dxf::k_max_node_depth;

namespace {

// The references a member of a block makes to blocks: its own, a group's members', and the
// one a dimension shows its block through.
template <typename Visit>
void references_of(MB_Object& o, Visit&& visit, int depth)
{
    switch (o.object_id()) {
    case MB_Object::ID_INSERT:
    case MB_Object::ID_MINSERT:
        if (auto* ref = dynamic_cast<MB_Insert*>(&o)) visit(*ref);
        break;
    case MB_Object::ID_DIMENSION:
        if (auto* d = dynamic_cast<MB_Dimension*>(&o); d && d->insert()) visit(*d->insert());
        break;
    case MB_Object::ID_GROUP:
        if (auto* group = dynamic_cast<MB_Group*>(&o); group && depth < k_max_node_depth)
            for (Qe_Void_Node* n = group->object_list().head(); n; n = n->next())
                if (auto* member = static_cast<MB_Object*>(n->entity())) references_of(*member, visit, depth + 1);
        break;
    default: break;
    }
}

}  // namespace

void Dxf_Exporter::collect_cycles()
{
    const std::size_t n = m_blocks.size();
    if (n == 0) return;
    std::vector<std::vector<std::pair<const MB_Insert*, std::size_t>>> refs(n);
    for (std::size_t i = 0; i < n; ++i)
        for (MB_Object* o = m_blocks[i].block->object_list().get_head(); o; o = o->next())
            references_of(
                *o,
                [&](MB_Insert& ref) {
                    if (auto it = m_block_index.find(ref.block()); it != m_block_index.end())
                        refs[i].emplace_back(&ref, it->second);
                },
                0);
    // A depth-first walk from each root in turn, without recursion: a reference to a block on
    // the walk's path closes a cycle.
    enum : unsigned char { unseen, on_path, done };
    std::vector<unsigned char> state(n, unseen);
    std::vector<std::pair<std::size_t, std::size_t>> path;  // block, next reference
    auto walk = [&](std::size_t root) {
        if (state[root] != unseen) return;
        state[root] = on_path;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            auto& [block, next] = path.back();
            if (next == refs[block].size()) {
                state[block] = done;
                path.pop_back();
                continue;
            }
            const auto [ref, target] = refs[block][next++];
            if (state[target] == on_path) {
                m_closing.insert(ref);
            } else if (state[target] == unseen) {
                state[target] = on_path;
                path.emplace_back(target, 0);
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) walk(i);
    if (m_closing.empty()) return;
    // The kernel enters a cycle where a reference of the drawing shows it and leaves out the
    // reference that would enter a block again: the walk starts from the blocks the drawing's
    // references show, in their order, and the rest follow in list order.
    m_closing.clear();
    std::fill(state.begin(), state.end(), unseen);
    for (MB_Object* o = m_drawing.object_list().get_head(); o; o = o->next())
        references_of(
            *o,
            [&](MB_Insert& ref) {
                if (auto it = m_block_index.find(ref.block()); it != m_block_index.end()) walk(it->second);
            },
            0);
    for (std::size_t i = 0; i < n; ++i) walk(i);
}

bool Dxf_Exporter::closing(const MB_Drawable& d) const
{
    const int id = d.object_id();
    return (id == MB_Object::ID_INSERT || id == MB_Object::ID_MINSERT) &&
           m_main->m_closing.count(static_cast<const MB_Insert*>(&d)) != 0;
}

MB_Insert* Dxf_Exporter::flat_reference(MB_Drawable& d)
{
    const int id = d.object_id();
    if (id != MB_Object::ID_INSERT && id != MB_Object::ID_MINSERT) return nullptr;
    auto* ref = dynamic_cast<MB_Insert*>(&d);
    const double* s = ref ? ref->scale() : nullptr;
    return s && (s[0] == 0.0 || s[1] == 0.0) ? ref : nullptr;
}

void Dxf_Exporter::write_flattened(MB_Insert& ref, const Qe_Tran& outer, std::uint64_t owner, int depth)
{
    MB_Block* block = ref.block();
    if (!block || depth > k_max_node_depth) return;
    std::vector<Qe_Tran> places;
    if (auto* array = dynamic_cast<MB_Minsert*>(&ref)) {
        for (const Qe_Tran& cell : array->cell_transforms()) places.push_back(block->tran() * cell * outer);
    } else {
        ref.build_transf();
        places.push_back(block->tran() * ref.trans() * outer);
    }
    for (const Qe_Tran& place : places)
        for (MB_Object* o = block->object_list().get_head(); o && !m_out.failed(); o = o->next()) {
            if (!o->is_drawable()) continue;
            auto& member = *static_cast<MB_Drawable*>(o);
            if (closing(member)) continue;
            if (member.object_id() == MB_Object::ID_INSERT || member.object_id() == MB_Object::ID_MINSERT) {
                if (auto* inner = dynamic_cast<MB_Insert*>(&member)) write_flattened(*inner, place, owner, depth + 1);
                continue;
            }
            auto* geom = dynamic_cast<MB_Geom*>(&member);
            if (!member.draw_node() && !(geom && geom->edge().count() > 0)) member.build_draw();
            if (MB_Draw_Node* node = member.draw_node())
                write_node(member, owner, *node, &place, 0);
            else if (geom)
                polyline_of_points(member, owner, geom->edge().points(), geom->edge().count(), &place, false);
        }
}

#pragma once

// The end-to-end table of entity kinds: each case builds a small drawing, which is converted
// (saved as .vkt and converted by the real plotwane, or, for what a .vkt does not keep,
// written by the exporter in-process from the drawing in memory, the import library's road)
// and read back by the structure check, ezdxf, GDAL/OGR and LibreCAD.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "dxf_run.h"

namespace converter_test {

constexpr long k_red = 0x0000FF;

struct Kind_Case {
    const char* name;
    std::function<void(MB_Object_List&)> build;
    // The expected "entity" lines of dxf_check.py, in order.
    std::string entities;
    // Whether LibreCAD draws anything of it (it draws pattern hatches only from its own
    // pattern files, by name, and no TOLERANCE).
    bool librecad_draws = true;
    // plotwane's options.
    const char* options = "";
    // Lines the report must hold besides the entities, one a line.
    const char* also = "";
    // Written from the drawing in memory instead of through a .vkt and plotwane.
    bool in_memory = false;
    // Lines GDAL/OGR's listing must hold ("  Text (String) = ...").
    std::vector<std::string> ogr = {};
    // When given, every "member" line of the report, in order (what a block leaves out).
    const char* members = nullptr;
};

// By name: the default prints the struct's bytes, heap addresses included, into the test names.
inline void PrintTo(const Kind_Case& c, std::ostream* os)
{
    *os << c.name;
}

class Kinds_Test : public ::testing::TestWithParam<Kind_Case> {};

// Builds a drawing of what the builders make, every entity on layer "k" in red unless a
// builder gave it a layer of its own (after extra has added its own), and converts it: saved
// and converted with plotwane, or written from memory; the DXF's path.
inline std::string convert_built(const Work_Dir& work,
                                 const std::vector<std::function<void(MB_Object_List&)>>& builders,
                                 const std::string& options,
                                 const std::function<void(MB_Object_List&)>& extra = nullptr, bool in_memory = false)
{
    const std::string source = work / "kind.vkt";
    {
        MB_Operation op;
        EXPECT_TRUE(op.create_drawing("kind"));
        auto* layer = new MB_Layer(MB_String("k"));
        layer->visibility(true);
        layer->color(0x00FF00);
        op.drawing()->layer_list().add_tail(layer);
        // What a builder leaves on the layer new entities take goes on "k".
        MB_Layer* const current = api_active_current_layer();
        MB_Object_List built;
        for (const auto& build : builders) build(built);
        while (MB_Object* o = built.get_head()) {
            built.remove(o);
            auto* d = static_cast<MB_Drawable*>(o);
            if (d->general().layer() == current) d->general().layer(layer);
            d->general().color(k_red);
            op.drawing()->object_list().add_tail(d);
        }
        if (extra) extra(op.drawing()->object_list());
        if (in_memory) return export_drawing(*op.drawing(), work, "kind.dxf");
        EXPECT_TRUE(op.save_jxb(source.c_str()));
    }
    const std::string dxf = work / "kind.dxf";
    const std::string cmd = "env -u PLATFORM_KERNEL_DIR " + shell_quote(PLOTWANE_BIN) + " " + options + " " +
                            shell_quote(source) + " " + shell_quote(dxf) + " >out.txt 2>err.txt </dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(work.path() / "err.txt");
    return dxf;
}

}  // namespace converter_test

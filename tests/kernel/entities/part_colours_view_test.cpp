// The colours of the parts of composite drawables, as a view paints them and as an exported
// picture shows them: a block reference's members keep their own colours unless the
// reference asks for its own, and a dimension's parts take their style's three colours.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "common/image_readers.h"
#include "common/test_output.h"
#include "kernel/database/block.h"
#include "kernel/database/line_type.h"
#include "kernel/display/view_fixture.h"
#include "kernel/entities/dim_style.h"
#include "kernel/entities/dimension.h"
#include "kernel/entities/insert.h"
#include "kernel/entities/solid.h"
#include "kernel/entity_base/line.h"
#include "kernel/text/system_resource.h"
#include "kernel/text/text_style.h"

namespace {

constexpr COLORREF k_white = RGB(255, 255, 255);
constexpr COLORREF k_black = RGB(0, 0, 0);

// A region of the drawing, in drawing units.
struct Band {
    const char* what;
    double x0, y0, x1, y1;
};

enum class Path { View_Paint, Exported_Image };

const char* name_of(Path p)
{
    return p == Path::View_Paint ? "view" : "exported image";
}

// The colours other than the background inside a band, as the view paints the drawing or as
// export_image pictures the area (5 pixels a unit, white ground).
class Picture {
public:
    Picture(View& v, Path path, const Qe_Rect& area, const std::string& file) : m_view(v), m_path(path)
    {
        if (path == Path::View_Paint) {
            v.r->zoom_window(area.lt(), area.rb());
            v.paint();
            m_background = k_black;
            return;
        }
        m_area = area;
        const std::string png = test_output_path(file);
        Qe_Rect r = area;
        m_ok = v.r->export_image(const_cast<char*>(png.c_str()), r, 0, m_height, 0, k_white, 96) &&
               read_png(png, m_image);
        m_background = k_white;
    }
    bool ok() const { return m_ok; }

    std::set<COLORREF> colours(const Band& b) const
    {
        std::set<COLORREF> out;
        if (m_path == Path::View_Paint) {
            const Qe_Pt a = Qe_Pt(b.x0, b.y1, 0) * m_view.r->drawing_to_screen();
            const Qe_Pt c = Qe_Pt(b.x1, b.y0, 0) * m_view.r->drawing_to_screen();
            for (int y = static_cast<int>(std::min(a.y(), c.y())); y <= static_cast<int>(std::max(a.y(), c.y())); ++y)
                for (int x = static_cast<int>(std::min(a.x(), c.x())); x <= static_cast<int>(std::max(a.x(), c.x()));
                     ++x) {
                    const COLORREF p = m_view.pixel(x, y);
                    if (p != m_background) out.insert(p);
                }
            return out;
        }
        const double k = m_height / (m_area.lt().y() - m_area.rb().y());
        for (int y = 0; y < m_image.height; ++y)
            for (int x = 0; x < m_image.width; ++x) {
                const double wx = m_area.lt().x() + (x + 0.5) / k, wy = m_area.lt().y() - (y + 0.5) / k;
                if (wx < b.x0 || wx > b.x1 || wy < b.y0 || wy > b.y1) continue;
                if (m_image.at(x, y) != m_background) out.insert(m_image.at(x, y));
            }
        return out;
    }

private:
    View& m_view;
    Path m_path;
    Qe_Rect m_area;
    Rgb_Image m_image;
    long m_height = 300;
    COLORREF m_background = k_white;
    bool m_ok = true;
};

std::string colours_text(const std::set<COLORREF>& s)
{
    std::string out;
    char buf[16];
    for (COLORREF c : s) {
        std::snprintf(buf, sizeof buf, " %06lX", static_cast<unsigned long>(c));
        out += buf;
    }
    return out.empty() ? " none" : out;
}

MB_Block* add_block(MB_Drawing& d, const char* name)
{
    auto* b = new MB_Block(Qe_Pt(), MB_String(name), MB_String("d"));
    d.block_list().add_tail(b);
    return b;
}

template <class T>
T* add_member(MB_Block& b, T* d, COLORREF colour)
{
    d->general().color(static_cast<long>(colour));
    b.object_list().add_tail(d);
    return d;
}

constexpr COLORREF k_red = RGB(220, 0, 0), k_blue = RGB(0, 0, 220), k_orange = RGB(200, 120, 0),
                   k_purple = RGB(150, 0, 150), k_green = RGB(0, 160, 0), k_teal = RGB(0, 150, 150);

// A reference in green to a block of a plain line (red), a dashed line (blue, drawn by a
// node of its own), a filled solid (orange), and a reference in teal to a block of one purple
// line, the inner reference's flag as given.
struct Reference_Drawing {
    MB_Line_Type dashed;
    View v{500, 300};
    MB_Insert* outer = nullptr;

    explicit Reference_Drawing(bool outer_flag, bool inner_flag)
    {
        EXPECT_TRUE(dashed.init_data("A,2,-1"));
        MB_Block* inner_block = add_block(*v.drawing, "C");
        add_member(*inner_block, new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(20, 0, 0)), k_purple);
        inner_block->build_draw();
        MB_Block* b = add_block(*v.drawing, "B");
        add_member(*b, new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(20, 0, 0)), k_red);
        add_member(*b, new MB_Line(Qe_Pt(0, 5, 0), Qe_Pt(20, 5, 0)), k_blue)->general().line_type(&dashed);
        add_member(*b, new MB_Solid(Qe_Pt(0, 9, 0), Qe_Pt(6, 9, 0), Qe_Pt(0, 13, 0), Qe_Pt(6, 13, 0)), k_orange);
        auto* inner = add_member(*b, new MB_Insert(Qe_Pt(0, 17, 0), 0, 1, 1, 1), k_teal);
        inner->block(inner_block);
        inner->display_flag(inner_flag);
        b->build_draw();
        outer = new MB_Insert(Qe_Pt(10, 10, 0), 0, 1, 1, 1);
        outer->block(b);
        outer->general().color(static_cast<long>(k_green));
        outer->display_flag(outer_flag);
        outer->build_draw();
        v.drawing->add_object(outer);
    }
};

// With the display flag clear every member keeps its own colour, on every path the view draws
// through, nested references included; with it set they take the reference's. A reference
// inside keeps its own choice for its own members.
TEST(Part_Colours, BlockReferenceMembers)
{
    const Band line{"plain line", 12, 9.5, 28, 10.5}, dashed{"dashed line", 10.2, 14.5, 28, 15.5},
        solid{"solid", 10.5, 19.5, 15.5, 22.5}, nested{"nested line", 12, 26.5, 28, 27.5};
    struct Case {
        bool outer_flag, inner_flag;
        COLORREF line, dashed, solid, nested;
    } cases[] = {
        {false, false, k_red, k_blue, k_orange, k_purple},
        {true, false, k_green, k_green, k_green, k_purple},
        {false, true, k_red, k_blue, k_orange, k_teal},
        {true, true, k_green, k_green, k_green, k_teal},
    };
    for (const Case& c : cases)
        for (Path path : {Path::View_Paint, Path::Exported_Image}) {
            SCOPED_TRACE(std::string(name_of(path)) + " outer flag " + std::to_string(c.outer_flag) + " inner flag " +
                         std::to_string(c.inner_flag));
            Reference_Drawing d(c.outer_flag, c.inner_flag);
            Picture pic(d.v, path, Qe_Rect(Qe_Pt(0, 40, 0), Qe_Pt(60, 0, 0)), "reference_colours.png");
            ASSERT_TRUE(pic.ok());
            for (const auto& [band, colour] : {std::pair{line, c.line}, std::pair{dashed, c.dashed},
                                               std::pair{solid, c.solid}, std::pair{nested, c.nested}}) {
                const std::set<COLORREF> got = pic.colours(band);
                EXPECT_EQ(got, std::set<COLORREF>{colour})
                    << band.what << ":" << colours_text(got) << " wanted" << colours_text({colour});
            }
        }
}

constexpr COLORREF k_extension = RGB(0, 170, 0), k_text = RGB(0, 0, 230), k_dim_line = RGB(230, 0, 0),
                   k_own = RGB(200, 160, 0);

MB_Dimension* linear_dimension(MB_Drawing& drawing)
{
    auto* d = new MB_Dimension;
    d->flag(MB_Dimension::Linear);
    d->dim_pt2(Qe_Pt(10, 10, 0));
    d->dim_pt3(Qe_Pt(50, 10, 0));
    d->definition_pt(Qe_Pt(50, 30, 0));
    d->text_mid(Qe_Pt(30, 32, 0));
    MB_Dim_Style& s = d->dim_style();
    s.color()[0] = static_cast<long>(k_extension);
    s.color()[1] = static_cast<long>(k_text);
    s.color()[2] = static_cast<long>(k_dim_line);
    s.real_val()[1] = 3.0;
    s.real_val()[5] = 1.0;
    s.real_val()[6] = 1.0;
    s.real_val()[7] = 0.8;
    s.text_style().height(4.0);
    d->general().color(static_cast<long>(k_own));
    d->build_draw();
    drawing.add_object(d);
    return d;
}

// Extension lines in colour 0, the text in colour 1, the dimension line and the arrowheads in
// colour 2, whatever the dimension's own colour, as the view paints it and in a picture.
TEST(Part_Colours, DimensionPartsTakeTheStyleColours)
{
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    const Band extension{"extension line", 9, 13, 11, 28}, dim_line{"dimension line", 16, 29.7, 24, 30.3},
        arrow{"arrowhead", 10.6, 29.6, 11.6, 30.4}, text{"text", 20, 33, 44, 40};
    for (Path path : {Path::View_Paint, Path::Exported_Image}) {
        SCOPED_TRACE(name_of(path));
        View v(500, 300);
        linear_dimension(*v.drawing);
        Picture pic(v, path, Qe_Rect(Qe_Pt(0, 50, 0), Qe_Pt(60, 0, 0)), "dimension_colours.png");
        ASSERT_TRUE(pic.ok());
        for (const auto& [band, colour] : {std::pair{extension, k_extension}, std::pair{dim_line, k_dim_line},
                                           std::pair{arrow, k_dim_line}, std::pair{text, k_text}}) {
            const std::set<COLORREF> got = pic.colours(band);
            EXPECT_EQ(got, std::set<COLORREF>{colour})
                << band.what << ":" << colours_text(got) << " wanted" << colours_text({colour});
        }
    }
}

// A dimension bound to a block shows it through a reference in colour 2 whose members keep
// their own colours, as any reference with its display flag clear.
TEST(Part_Colours, BoundDimensionShowsItsBlockAsItIs)
{
    for (Path path : {Path::View_Paint, Path::Exported_Image}) {
        SCOPED_TRACE(name_of(path));
        View v(500, 300);
        MB_Block* b = add_block(*v.drawing, "*D1");
        add_member(*b, new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(20, 0, 0)), k_purple);
        b->build_draw();
        auto* d = new MB_Dimension;
        d->dim_style().color()[2] = static_cast<long>(k_dim_line);
        d->general().color(static_cast<long>(k_own));
        d->insert_pt(Qe_Pt(10, 10, 0));
        d->block_name("*D1", *v.drawing);
        d->build_draw();
        v.drawing->add_object(d);
        ASSERT_NE(d->insert(), nullptr);
        EXPECT_EQ(d->insert()->general().color(), static_cast<long>(k_dim_line));
        Picture pic(v, path, Qe_Rect(Qe_Pt(0, 30, 0), Qe_Pt(40, 0, 0)), "bound_dimension_colours.png");
        ASSERT_TRUE(pic.ok());
        const std::set<COLORREF> got = pic.colours({"member", 12, 9.5, 28, 10.5});
        EXPECT_EQ(got, std::set<COLORREF>{k_purple}) << colours_text(got);
    }
}

}  // namespace

// Drawings that must come back whole: each is saved, read back and saved again; the drawing
// read back shows the same picture (an exported PNG, pixel for pixel) and writes the same
// bytes. Each case also shows what it is about in the first picture, so that a drawing that
// loses the same thing both times does not pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/image_readers.h"
#include "common/metafile_writer.h"
#include "common/scratch_dir.h"
#include "common/test_output.h"
#include "kernel/database/block.h"
#include "kernel/display/view_fixture.h"
#include "kernel/entities/bspline.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/entities/image.h"
#include "kernel/entities/insert.h"
#include "kernel/entities/polyline.h"
#include "kernel/entity_base/line.h"
#include "kernel/entities/circle.h"
#include "platform/metafile.h"
#include "platform/ximage.h"

using namespace entity_test;

namespace {

constexpr COLORREF k_white = RGB(255, 255, 255);
constexpr COLORREF k_red = RGB(255, 0, 0);
constexpr COLORREF k_blue = RGB(0, 0, 255);
constexpr COLORREF k_green = RGB(0, 160, 0);

template <class E>
E* coloured(E* e, COLORREF c)
{
    e->general().color(static_cast<long>(c));
    return e;
}

// A block of the given members, at the tail of the drawing's block list.
MB_Block* add_block(MB_Drawing& d, const char* name, std::vector<MB_Drawable*> members)
{
    auto* b = new MB_Block(Qe_Pt(0, 0, 0), MB_String(name), MB_String("DESC"));
    for (MB_Drawable* m : members) b->object_list().add_tail(m);
    d.block_list().add_tail(b);
    return b;
}

MB_Insert* reference(MB_Block* b, const Qe_Pt& at, double scale = 1.0)
{
    auto* i = new MB_Insert(at, 0.0, scale, scale, scale);
    i->block(b);
    return i;
}

MB_Line* line(double x0, double y0, double x1, double y1, COLORREF c)
{
    return coloured(new MB_Line(Qe_Pt(x0, y0, 0), Qe_Pt(x1, y1, 0)), c);
}

// A 24 x 14 picture at (30, 30) and its copy moved to (90, 30); false when the copy fails.
bool add_with_copy(MB_Drawing& d, MB_Image* e)
{
    e->width(24);
    e->height(14);
    e->center(Qe_Pt(30, 30, 0));
    d.add_object(e);
    MB_Object* copy = nullptr;
    if (!e->copy_to(copy) || !copy) return false;
    static_cast<MB_Image*>(copy)->center(Qe_Pt(90, 30, 0));
    d.add_object(static_cast<MB_Drawable*>(copy));
    return true;
}

// Every block built, inner ones first whatever the list's order, then every entity.
void build(MB_Drawing& d)
{
    for (long pass = 0; pass <= d.block_list().count(); ++pass)
        for (MB_Object* o = d.block_list().get_head(); o; o = o->next()) static_cast<MB_Block*>(o)->build_draw();
    EXPECT_TRUE(d.build_draw());
}

Bytes save(MB_Drawing& d)
{
    stream_test::Temp_File f;
    MB_File_IO io;
    io.drawing(&d);
    EXPECT_TRUE(io.save_jxb(f.path()));
    return f.contents();
}

bool load(MB_Drawing& d, const Bytes& bytes)
{
    stream_test::Temp_File f;
    f.contents(bytes);
    MB_File_IO io;
    io.drawing(&d);
    return io.load_jxb(f.path());
}

// The drawing's picture over (0, 0)-(140, 100), 3 pixels a unit.
Rgb_Image picture(View& v, const std::string& name)
{
    Qe_Rect area(Qe_Pt(0, 100, 0), Qe_Pt(140, 0, 0));
    const std::string path = test_output_path(name);
    std::string writable = path;
    Rgb_Image img;
    EXPECT_TRUE(v.r->export_image(writable.data(), area, 0, 300, 0, k_white, 96));
    EXPECT_TRUE(read_png(path, img));
    std::remove(path.c_str());
    return img;
}

// Drawing point (x, y) at pixel (3x, 300 - 3y).
COLORREF at(const Rgb_Image& img, double x, double y)
{
    return img.at(static_cast<int>(3 * x), static_cast<int>(300 - 3 * y));
}

// Whether a pixel within two of the drawing point has the colour.
bool near(const Rgb_Image& img, double x, double y, COLORREF c)
{
    const int px = static_cast<int>(3 * x), py = static_cast<int>(300 - 3 * y);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int qx = px + dx, qy = py + dy;
            if (qx >= 0 && qy >= 0 && qx < img.width && qy < img.height && img.at(qx, qy) == c) return true;
        }
    return false;
}

// Whether a pixel within two of the drawing point is drawn (not the background).
bool inked(const Rgb_Image& img, double x, double y)
{
    const int px = static_cast<int>(3 * x), py = static_cast<int>(300 - 3 * y);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int qx = px + dx, qy = py + dy;
            if (qx >= 0 && qy >= 0 && qx < img.width && qy < img.height && img.at(qx, qy) != k_white) return true;
        }
    return false;
}

Bytes image_record(const Qe_Pt& c, const Bytes& data, double h, double w)
{
    return "G" + k_no_xdata + position(c) + le_long(static_cast<mb_long>(data.size())) + data + position(c, c) +
           le_double(h) + le_double(w) + le_double(0) + le_long(0) + le_long(0) + le_long(0);
}

// A 2 x 2 raster, rows from the top: red, green over blue, white.
Bytes four_colours(DWORD type)
{
    CxImage image;
    EXPECT_TRUE(image.Create(2, 2, 24));
    const auto quad = [](COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 255}; };
    image.SetPixelColor(0, 1, quad(k_red));
    image.SetPixelColor(1, 1, quad(RGB(0, 255, 0)));
    image.SetPixelColor(0, 0, quad(k_blue));
    image.SetPixelColor(1, 0, quad(k_white));
    BYTE* buffer = nullptr;
    long size = 0;
    EXPECT_TRUE(image.Encode(buffer, size, type));
    Bytes out(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    CxImage::FreeMemory(buffer);
    return out;
}

// An EMF of 12 x 7 pixels with a red rectangle.
std::vector<BYTE> red_emf()
{
    return metafile_writer::Emf(12, 7).handles(2).brush(1, BS_SOLID, k_red).select(1).rectangle(1, 1, 10, 6).bytes();
}

struct Case {
    const char* name;
    // Makes the drawing: builds it, or reads it from bytes (false when that fails).
    std::function<bool(MB_Drawing&, Scratch_Dir&)> make;
    // What the first picture must show.
    std::function<void(const Rgb_Image&)> shows;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"nested blocks, inner first",
         [](MB_Drawing& d, Scratch_Dir&) {
             MB_Block* inner = add_block(d, "INNER", {line(0, 0, 10, 0, k_red)});
             MB_Block* outer = add_block(d, "OUTER", {reference(inner, Qe_Pt(0, 5, 0)), line(0, 0, 0, 10, k_blue)});
             d.add_object(reference(outer, Qe_Pt(20, 20, 0)));
             return true;
         },
         [](const Rgb_Image& img) {
             EXPECT_TRUE(inked(img, 25, 25));
             EXPECT_TRUE(inked(img, 20, 28));
         }},
        {"nested blocks, outer first",
         [](MB_Drawing& d, Scratch_Dir&) {
             MB_Block* outer = add_block(d, "OUTER", {line(0, 0, 0, 10, k_blue)});
             MB_Block* inner = add_block(d, "INNER", {line(0, 0, 10, 0, k_red)});
             outer->object_list().add_tail(reference(inner, Qe_Pt(0, 5, 0)));
             d.add_object(reference(outer, Qe_Pt(20, 20, 0)));
             return true;
         },
         [](const Rgb_Image& img) { EXPECT_TRUE(inked(img, 25, 25)); }},
        {"three levels, outermost first",
         [](MB_Drawing& d, Scratch_Dir&) {
             MB_Block* a = add_block(d, "A", {line(0, 0, 0, 30, k_blue)});
             MB_Block* b = add_block(d, "B", {line(0, 0, 20, 0, k_green)});
             MB_Block* c = add_block(d, "C", {coloured(new MB_Circle(Qe_Pt(0, 0, 0), 3), k_red)});
             a->object_list().add_tail(reference(b, Qe_Pt(0, 10, 0)));
             b->object_list().add_tail(reference(c, Qe_Pt(10, 10, 0)));
             d.add_object(reference(a, Qe_Pt(30, 10, 0)));
             return true;
         },
         [](const Rgb_Image& img) {
             EXPECT_TRUE(inked(img, 50, 20));
             EXPECT_TRUE(inked(img, 43, 30));
         }},
        {"two blocks of one name",
         [](MB_Drawing& d, Scratch_Dir&) {
             MB_Block* red = add_block(d, "DOOR", {line(0, 0, 10, 0, k_red)});
             MB_Block* blue = add_block(d, "door", {line(0, 0, 0, 10, k_blue)});
             // A third block already holds the first name a duplicate could take.
             MB_Block* green = add_block(d, "DOOR_2", {line(0, 0, 10, 10, k_green)});
             d.add_object(reference(red, Qe_Pt(10, 10, 0)));
             d.add_object(reference(blue, Qe_Pt(40, 10, 0)));
             d.add_object(reference(green, Qe_Pt(70, 10, 0)));
             return true;
         },
         [](const Rgb_Image& img) {
             // Each reference shows its own block: a horizontal, a vertical, a slanted line.
             EXPECT_TRUE(inked(img, 15, 10));
             EXPECT_FALSE(inked(img, 15, 15));
             EXPECT_TRUE(inked(img, 40, 15));
             EXPECT_FALSE(inked(img, 45, 10));
             EXPECT_TRUE(inked(img, 75, 15));
             EXPECT_FALSE(inked(img, 75, 10));
         }},
        {"a metafile picture and its copy",
         [](MB_Drawing& d, Scratch_Dir& dir) {
             const std::vector<BYTE> emf = red_emf();
             const std::string path = dir.path() + "/red.emf";
             std::FILE* f = std::fopen(path.c_str(), "wb");
             if (!f) return false;
             std::fwrite(emf.data(), 1, emf.size(), f);
             std::fclose(f);
             auto* e = new MB_Image;
             if (!e->LoadPictureFile(path.c_str())) return false;
             return add_with_copy(d, e);
         },
         [](const Rgb_Image& img) {
             EXPECT_EQ(at(img, 30, 30), k_red);
             EXPECT_EQ(at(img, 90, 30), k_red);
         }},
        {"metafile bits",
         [](MB_Drawing& d, Scratch_Dir&) {
             const std::vector<BYTE> emf = red_emf();
             auto* e = new MB_Image;
             e->set_winmeta_filebits(static_cast<unsigned>(emf.size()), emf.data(), nullptr, nullptr);
             return add_with_copy(d, e);
         },
         [](const Rgb_Image& img) {
             EXPECT_EQ(at(img, 30, 30), k_red);
             EXPECT_EQ(at(img, 90, 30), k_red);
         }},
        {"a control spline the curve library refuses",
         [](MB_Drawing& d, Scratch_Dir&) {
             auto* b = new MB_Bspline(6, 0);
             const Qe_Pt ctl[] = {{10, 10, 0}, {30, 60, 0}, {50, 10, 0}, {70, 60, 0}, {90, 10, 0}, {110, 60, 0}};
             for (int i = 0; i < 6; ++i) b->ctlpts().points()[i] = ctl[i];
             b->create_kont_array(6);
             for (int i = 0; i < 6; ++i) b->knot()[i] = i;
             d.add_object(coloured(b, k_blue));
             return true;
         },
         [](const Rgb_Image& img) {
             EXPECT_TRUE(near(img, 20, 35, k_blue));
             EXPECT_TRUE(near(img, 100, 35, k_blue));
         }},
        {"an image record before the format byte",
         [](MB_Drawing& d, Scratch_Dir&) {
             // Streams before revision 450 carry no format byte: TIFF is assumed, and these
             // bytes are PNG.
             return load(d, "(VKT VA0449)" + image_record(Qe_Pt(30, 30, 0), four_colours(CXIMAGE_FORMAT_PNG), 20, 20) +
                                stream_test::k_trailer);
         },
         [](const Rgb_Image& img) {
             EXPECT_EQ(at(img, 25, 35), k_red);
             EXPECT_EQ(at(img, 25, 25), k_blue);
         }},
        {"a string whose first byte is NUL",
         [](MB_Drawing& d, Scratch_Dir&) {
             MB_Drawing made;
             add_block(made, "B1", {line(0, 0, 10, 0, k_red)});
             made.add_object(reference(static_cast<MB_Block*>(made.block_list().get_head()), Qe_Pt(10, 10, 0)));
             made.add_object(line(50, 50, 60, 60, k_blue));
             Bytes bytes = save(made);
             // The block's description, then everything after it, reads on.
             const Bytes desc = le_long(4) + "DESC";
             const std::size_t at_desc = bytes.find(desc);
             if (at_desc == Bytes::npos || bytes.find(desc, at_desc + 1) != Bytes::npos) return false;
             bytes[at_desc + 4] = '\0';
             return load(d, bytes);
         },
         [](const Rgb_Image& img) {
             EXPECT_TRUE(inked(img, 15, 10));
             EXPECT_TRUE(near(img, 55, 55, k_blue));
         }},
    };
    return all;
}

TEST(Drawing_Round_Trip, ReadBackShowsTheSameAndWritesTheSameBytes)
{
    Y_Dir dir(true);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Scratch_Dir scratch;
        View first;
        ASSERT_TRUE(c.make(*first.drawing, scratch));
        build(*first.drawing);
        const Rgb_Image shown = picture(first, "round_trip_first.png");
        ASSERT_EQ(shown.width, 420);
        c.shows(shown);
        const Bytes saved = save(*first.drawing);

        View second;
        ASSERT_TRUE(load(*second.drawing, saved));
        build(*second.drawing);
        const Rgb_Image again = picture(second, "round_trip_second.png");
        ASSERT_EQ(again.width, shown.width);
        ASSERT_EQ(again.height, shown.height);
        int differ = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) differ += shown.at(x, y) != again.at(x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(to_hex(save(*second.drawing)), to_hex(saved));
    }
}

// A block that reaches itself, directly or through another, stays unbound where it would
// close the loop; the rest of the drawing reads back as it was.
TEST(Drawing_Round_Trip, CyclesStayRefused)
{
    MB_Drawing d;
    MB_Block* self = add_block(d, "SELF", {line(0, 0, 1, 0, k_red)});
    self->object_list().add_tail(reference(self, Qe_Pt(5, 0, 0)));
    MB_Block* a = add_block(d, "A", {line(0, 0, 1, 0, k_red)});
    MB_Block* b = add_block(d, "B", {line(0, 0, 0, 1, k_blue), reference(a, Qe_Pt(0, 0, 0))});
    a->object_list().add_tail(reference(b, Qe_Pt(0, 0, 0)));
    d.add_object(reference(a, Qe_Pt(10, 10, 0)));
    MB_Drawing back;
    ASSERT_TRUE(load(back, save(d)));
    std::vector<std::string> names;
    for (MB_Object* o = back.block_list().get_head(); o; o = o->next())
        names.emplace_back(static_cast<MB_Block*>(o)->name().ascii());
    // B is written before A, which names it; A's reference in B closes the loop.
    EXPECT_EQ(names, (std::vector<std::string>{"SELF", "B", "A"}));
    auto tail_block = [&](const char* name) {
        MB_Block* blk = back.find_block(name);
        return blk ? static_cast<MB_Insert*>(blk->object_list().get_tail())->block() : nullptr;
    };
    EXPECT_EQ(tail_block("SELF"), nullptr);
    EXPECT_EQ(tail_block("B"), nullptr);
    EXPECT_EQ(tail_block("A"), back.find_block("B"));
}

}  // namespace

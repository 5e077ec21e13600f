// The DXF writer's images: each raster written beside the file, named by its IMAGEDEF and
// read by the readers, and what a raster that cannot be written does to the export.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "Drakmere.h"
#include "dxf_run.h"
#include "dxf_structure.h"
#include "kernel/text/text_fixture.h"
#include "plugins/gressil/aci.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_mtext.h"
#include "plugins/gressil/dxf_writer.h"
#include "plugins/gressil/raster_files.h"
#include "platform/temp_files.h"
#include "platform/ximage.h"

using namespace converter_test;

namespace {

RGBQUAD quad(int r, int g, int b)
{
    return RGBQUAD{static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0};
}

// w x h pixels, each of its own colour.
CxImage* raster(int w, int h)
{
    auto* image = new CxImage;
    EXPECT_TRUE(image->Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->SetPixelColor(x, y, quad(40 * x, 60 * y, 200 - 10 * x - 5 * y));
    return image;
}

// The image's frame in drawing units around its centre.
MB_Image* image_in(CxImage* r, const Qe_Pt& centre, double width, double height)
{
    auto* image = new MB_Image(r);
    image->center(centre);
    image->width(width);
    image->height(height);
    return image;
}

// A JPEG raster as one read from its bytes, and those bytes; null when it cannot be made.
CxImage* jpeg_raster(int w, int h, std::string& bytes)
{
    std::unique_ptr<CxImage> source(raster(w, h));
    BYTE* encoded = nullptr;
    long size = 0;
    if (!source->Encode(encoded, size, CXIMAGE_FORMAT_JPG)) return nullptr;
    bytes.assign(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    CxImage::FreeMemory(encoded);
    auto* jpg = new CxImage(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                            CXIMAGE_FORMAT_JPG);
    return jpg;
}

}  // namespace

// Images as IMAGE: the frame's lower-left corner, one pixel as U and V, the raster written
// beside the file (a JPEG with the bytes it was read from) and named by its IMAGEDEF, which
// the image dictionary holds and a reactor links back. The stored angle is not drawn, so it
// turns nothing. An image without a raster shows as its frame.
TEST(DxfExport, ImagesWithTheirRastersBesideTheFile)
{
    Work_Dir work("dxf_images");
    MB_Drawing drawing;
    CxImage* png = raster(4, 3);
    MB_Image* first = image_in(png, Qe_Pt(10, 20, 0), 40, 15);
    first->angle(0.3);
    first->general().color(rgb(255, 0, 0));
    drawing.object_list().add_tail(first);
    // A JPEG as read from its bytes.
    std::string jpeg;
    auto* jpg = jpeg_raster(8, 8, jpeg);
    ASSERT_TRUE(jpg && jpg->IsValid());
    // Inside a block: the reactor belongs to the IMAGE there.
    auto* block = new MB_Block(Qe_Pt(0, 0, 0), MB_String("pic"), MB_String(""));
    block->object_list().add_tail(image_in(jpg, Qe_Pt(0, 0, 0), 8, 8));
    drawing.block_list().add_tail(block);
    auto* insert = new MB_Insert(Qe_Pt(100, 0, 0), 0, 1, 1, 0);
    insert->block(block);
    drawing.object_list().add_tail(insert);
    auto* empty = new MB_Image;
    empty->center(Qe_Pt(200, 0, 0));
    empty->width(10);
    empty->height(8);
    drawing.object_list().add_tail(empty);

    const std::string dxf = export_drawing(drawing, work, "images.dxf", true);
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "member pic ")),
              "member pic IMAGE layer=0 color=7 insert=(-4,-4,0) u=(1,0,0) v=(0,1,0) size=(8,8,0) def=images-1.jpg "
              "defsize=(8,8,0) reactor=True\n");
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity IMAGE layer=0 color=1 insert=(-10,12.5,0) u=(10,0,0) v=(0,5,0) size=(4,3,0) def=images-2.png "
              "defsize=(4,3,0) reactor=True\n"
              "entity INSERT layer=0 color=7 block=pic at=(100,0,0) scale=1,1,1 rotation=0\n"
              "entity LWPOLYLINE layer=0 color=7 closed=1 const=0 elevation=0 "
              "points=(195,-4,0,0,0)(205,-4,0,0,0)(205,4,0,0,0)(195,4,0,0,0)\n");
    // The rasters: the PNG holds the pixels, the JPEG the very bytes it was read from.
    EXPECT_EQ(read_file(work.path() / "images-1.jpg"), jpeg);
    CxImage back((work / "images-2.png").c_str(), CXIMAGE_FORMAT_PNG);
    ASSERT_TRUE(back.IsValid());
    ASSERT_EQ(back.GetWidth(), 4u);
    ASSERT_EQ(back.GetHeight(), 3u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const RGBQUAD a = back.GetPixelColor(x, y, false), b = png->GetPixelColor(x, y, false);
            EXPECT_TRUE(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue) << x << "," << y;
        }
    // No temporary file is left.
    for (const auto& entry : fs::directory_iterator(work.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// LibreCAD finds the raster beside the file and draws it: a dark picture inks far more of the
// page than its frame alone does.
TEST(DxfExport, ReadersDrawTheImagesRaster)
{
    Work_Dir work("dxf_image_drawn");
    MB_Drawing drawing;
    auto* dark = new CxImage;
    ASSERT_TRUE(dark->Create(16, 16, 24));  // black
    drawing.object_list().add_tail(image_in(dark, Qe_Pt(50, 50, 0), 100, 100));
    const std::string with_raster = export_drawing(drawing, work, "dark.dxf", true);
    const std::string frame_only = export_drawing(drawing, work, "frame.dxf", false);
    EXPECT_TRUE(has_line(ezdxf_report(frame_only), "audit errors=0 fixes=0"));
    EXPECT_EQ(read_file(frame_only).find("IMAGE"), std::string::npos);
    const long raster_ink = librecad_ink(with_raster, work.path());
    const long frame_ink = librecad_ink(frame_only, work.path());
    ASSERT_GT(frame_ink, 0);
    EXPECT_GT(raster_ink, 10 * frame_ink);
}

// A raster that cannot be written fails the export: a file that names a missing picture is
// no success.
TEST(DxfExport, ARasterThatCannotBeWrittenFailsTheExport)
{
    Work_Dir work("dxf_image_unwritable");
    MB_Drawing drawing;
    drawing.object_list().add_tail(image_in(raster(2, 2), Qe_Pt(0, 0, 0), 2, 2));
    const std::string path = work / "out.dxf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    Dxf_Raster_Files files((work.path() / "missing-folder" / "out.dxf").string());
    {
        Dxf_Writer w(f);
        Dxf_Exporter exporter(drawing, w, 0, &files);
        EXPECT_FALSE(exporter.write());
    }
    std::fclose(f);
}

// The first raster that could not be written gives the export its reason, though a later one
// is written well (a JPEG, whose name is another).
TEST(DxfExport, TheFirstRasterThatFailedKeepsItsReason)
{
    Work_Dir work("dxf_raster_reason");
    ASSERT_EQ(::mkfifo((work / "out-1.png").c_str(), 0600), 0);
    Dxf_Raster_Files files(work / "out.dxf");
    std::unique_ptr<CxImage> png(raster(3, 2));
    std::string bytes;
    std::unique_ptr<CxImage> jpeg(jpeg_raster(4, 4, bytes));
    ASSERT_TRUE(jpeg && jpeg->IsValid());
    EXPECT_EQ(files.add(*png), "");
    EXPECT_EQ(files.add(*jpeg), "out-1.jpg");
    EXPECT_EQ(files.error(), "out-1.png: not a regular file");
}

// The rasters of a DXF become visible only with it: when the DXF cannot be put in place, the
// rasters of the conversion before are as they were, and nothing new is left beside them.
TEST(DxfExport, RastersThatCannotGoWithTheirFileLeaveTheOlderOnes)
{
    Work_Dir work("dxf_rasters_with_file");
    write_file(work.path() / "out-1.png", "the older raster");
    const std::string final = work / "out.dxf";
    ASSERT_EQ(::mkfifo(final.c_str(), 0600), 0);
    {
        Dxf_Raster_Files files(final);
        std::unique_ptr<CxImage> picture(raster(3, 2));
        ASSERT_EQ(files.add(*picture), "out-1.png");
        std::string temp;
        const int fd = create_beside(work / "out.dxf.new", temp);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_FALSE(files.commit(temp, final));
        EXPECT_EQ(files.error(), "not a regular file");
        platform_discard_temp_file(temp.c_str());
    }
    EXPECT_EQ(read_file(work.path() / "out-1.png"), "the older raster");
    EXPECT_TRUE(fs::is_fifo(final));
    for (const auto& entry : fs::directory_iterator(work.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

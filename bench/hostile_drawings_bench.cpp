// What a drawing of hostile pictures costs the converter: each drawing is written here as a
// native stream, then plotwane converts it as a user runs it, and its wall time and peak
// resident memory (the child's, from wait4) are measured against the target of 2 s and 256 MB
// a drawing, one ratio line each ("<drawing>_seconds / target_2_s", "<drawing>_peak_MB /
// target_256_MB"; over 1 a miss). Each drawing's line also says how the conversion ended
// (exit status and its line on stderr): a picture may be refused, never dropped in silence.
//
// The drawings: the metafiles of the reliability review, each one image record; JPEG 2000
// codestreams of a few hundred bytes, alone and a hundred or 64 to a drawing; blank fax-coded
// TIFF pages, many to a drawing. Records of one picture repeated compress to a few bytes each,
// so a drawing of a kilobyte or two carries them all. HOSTILE_DRAWINGS_PLOTWANE names another
// plotwane to measure (an older build's) in place of this build's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/codec_pictures.h"
#include "common/hostile_pictures.h"
#include "child_process.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr double k_target_seconds = 2;
constexpr double k_target_mb = 256;

fs::path work_dir()
{
    static const fs::path dir = [] {
        // In the folder the benchmark runs from, as the other benchmarks that write files.
        const fs::path d = fs::current_path() / "hostile_drawings";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Drawing {
    std::string name;
    DWORD type;
    Bytes picture;
    int copies;
};

// A drawing of `copies` image records of the picture's bytes, side by side, saved at path.
bool save_drawing(const Drawing& d, const fs::path& path)
{
    MB_Operation op;
    if (!op.create_drawing("hostile")) return false;
    for (int i = 0; i < d.copies; ++i) {
        // Held to no pixels, the raster keeps the bytes, which its record writes back.
        auto* raster = new CxImage(d.type);
        (void)raster->Decode(d.picture.data(), static_cast<DWORD>(d.picture.size()), d.type, 0);
        auto* image = new MB_Image(raster);
        image->image_format(static_cast<unsigned short>(d.type));
        image->center(Qe_Pt(20.0 * i, 0, 0));
        image->width(16);
        image->height(16);
        op.drawing()->object_list().add_tail(image);
    }
    // Binary, with compressed stretches, as a drawing from the wild would come.
    MB_File_IO io;
    io.drawing(op.drawing());
    io.heuristics().set_allow_binary_data(true);
    return io.save_jxb(path.c_str());
}

std::vector<Drawing> drawings()
{
    using namespace hostile_pictures;
    const std::string tif = (work_dir() / "page.tif").string();
    const Bytes g4 = tiff_file(tif, 4096, 2048, 1, COMPRESSION_CCITTFAX4);
    return {
        {"emf_polyline_10000_points", CXIMAGE_FORMAT_WMF, zigzag_line_emf(10000), 1},
        {"emf_2000_turned_texts_2x1000", CXIMAGE_FORMAT_WMF, turned_texts_emf(2000, 2, 1000), 1},
        {"emf_polygon_90_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(90), 1},
        {"emf_polygon_480_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(480), 1},
        {"emf_polygon_2000_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(2000), 1},
        {"emf_40_full_frames", CXIMAGE_FORMAT_WMF, full_frames_emf(40), 1},
        {"emf_text_4000_tall_characters", CXIMAGE_FORMAT_WMF, text_emf(4000, 2000), 1},
        {"j2k_fine_grained_1513", CXIMAGE_FORMAT_JPC, j2k_fine_grained(1513, 1513), 1},
        {"j2k_fine_grained_1513_x100", CXIMAGE_FORMAT_JPC, j2k_fine_grained(1513, 1513), 100},
        {"j2k_fine_grained_1513_20_layers", CXIMAGE_FORMAT_JPC, j2k_fine_grained(1513, 1513, 5, 20), 1},
        {"j2k_fine_grained_180_65535_layers", CXIMAGE_FORMAT_JPC, j2k_fine_grained(180, 180, 5, 65535), 1},
        {"j2k_tiled_2048_x100", CXIMAGE_FORMAT_JPC, j2k_tiled(2048, 512), 100},
        {"j2k_2048_x64", CXIMAGE_FORMAT_JPC, j2k_claiming(2048), 64},
        {"tiff_g4_4096x2048_x32", CXIMAGE_FORMAT_TIF, g4, 32},
    };
}

struct Figures {
    double seconds = 0;
    double peak_mb = 0;
    int status = -1;
    std::string err;
    std::size_t bytes = 0;
};

Figures convert(const fs::path& source)
{
    Figures f;
    f.bytes = fs::file_size(source);
    const fs::path target = fs::path(source).replace_extension(".dxf"), err = fs::path(source).replace_extension(".err");
    // Another build's program may be measured on the same drawings.
    const char* program = std::getenv("HOSTILE_DRAWINGS_PLOTWANE");
    std::vector<std::string> args{program && *program ? program : PLOTWANE_BIN, source.string(), target.string()};
    const Child_Figures c = run_child_process(std::move(args), "/dev/null", err.c_str());
    if (c.status < 0) return f;
    f.seconds = c.wall;
    f.peak_mb = c.peak_mb;
    f.status = c.status;
    std::ifstream in(err);
    std::getline(in, f.err);
    return f;
}

std::vector<std::pair<std::string, Figures>> g_figures;

void BM_Drawing(benchmark::State& state, Drawing d)
{
    const fs::path source = work_dir() / (d.name + ".vkt");
    if (!save_drawing(d, source)) {
        state.SkipWithError("the drawing could not be saved");
        return;
    }
    Figures f;
    for (auto _ : state) f = convert(source);
    g_figures.emplace_back(d.name, f);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Drawing& d : drawings())
        benchmark::RegisterBenchmark(("plotwane/" + d.name).c_str(), BM_Drawing, d)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-34s %7s %8s %9s %5s  %s\n", "drawing", "bytes", "seconds", "peak MB", "exit", "stderr");
    for (const auto& [name, f] : g_figures)
        std::printf("%-34s %7zu %8.3f %9.1f %5d  %s\n", name.c_str(), f.bytes, f.seconds, f.peak_mb, f.status, f.err.c_str());
    for (const auto& [name, f] : g_figures) {
        // A conversion that died missed the target whatever it had measured.
        const bool died = f.status < 0 || f.status > 1;
        print_ratio_line(name + "_seconds", "target_2_s", died ? 999 : f.seconds / k_target_seconds);
        print_ratio_line(name + "_peak_MB", "target_256_MB", died ? 999 : f.peak_mb / k_target_mb);
    }
    benchmark::Shutdown();
    return 0;
}

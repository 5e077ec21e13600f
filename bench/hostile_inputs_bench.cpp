// What a hostile picture of a few bytes costs: each is decoded with the default image budget in
// a child process of its own, whose wall time and peak resident memory (less what it shared with
// this process when it started) are reported per input, against the same picture size as a
// well-formed PNG. The target: no input costs over 256 MB or 2 s.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "common/metafile_writer.h"
#include "common/ximage_bytes.h"
#include "platform/gdi_draw.h"
#include "platform/ximage.h"
#include "ratio_reporter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Input {
    const char* name;
    DWORD type;
    Bytes bytes;
};

Bytes encoded(int w, int h, DWORD type)
{
    CxImage plain;
    if (!plain.Create(w, h, 24)) return {};
    return encoded_bytes(plain, type);
}

Bytes grey_tiff(std::uint32_t w, std::uint32_t h)
{
    const std::string path = "/tmp/hostile_inputs_bench_" + std::to_string(::getpid()) + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return b;
}

Bytes progressive_jpeg(int w, int h)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes b(out, out + size);
    std::free(out);
    return b;
}

// One filled polygon of n edges running up and down a picture of 4096 pixels a side.
Bytes zigzag_emf(int edges)
{
    Bytes body;
    for (int i = 0; i < 4; ++i) metafile_writer::put32(body, 0);
    metafile_writer::put32(body, static_cast<std::uint32_t>(edges));
    for (int i = 0; i < edges; ++i) metafile_writer::put16(body, 2048 + i % 2), metafile_writer::put16(body, i % 2 ? 4095 : 0);
    metafile_writer::Emf e(4096, 4096);
    e.handles(3).pen(1, PS_SOLID, 1, RGB(0, 0, 255)).brush(2, BS_SOLID, RGB(255, 0, 0)).select(1).select(2).raw(86, body);
    return e.bytes();
}

// One text record of n characters in cells h pixels high.
Bytes text_emf(int n, std::uint32_t h)
{
    Bytes font;
    for (std::uint32_t v : {1u, h, 0u, 0u, 0u, 400u, 0u, 0u}) metafile_writer::put32(font, v);
    font.resize(font.size() + 64, 0);
    Bytes t;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0x3F800000u, 0x3F800000u, 0u, 0u, static_cast<std::uint32_t>(n), 76u, 0u, 0u,
                            0u, 0u, 0u, 0u})
        metafile_writer::put32(t, v);
    for (int i = 0; i < n; ++i) metafile_writer::put16(t, 'A' + i % 26);
    return metafile_writer::Emf(4096, 4096).handles(2).raw(82, font).select(1).raw(84, t).bytes();
}

const std::vector<Input>& inputs()
{
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        v.push_back({"png_4096_reference", CXIMAGE_FORMAT_PNG, encoded(4096, 4096, CXIMAGE_FORMAT_PNG)});
        v.push_back({"jpeg2000_4096", CXIMAGE_FORMAT_JPC, encoded(4096, 4096, CXIMAGE_FORMAT_JPC)});
        v.push_back({"tiff_grey_16384", CXIMAGE_FORMAT_TIF, grey_tiff(16384, 16384)});
        v.push_back({"progressive_jpeg_8192", CXIMAGE_FORMAT_JPG, progressive_jpeg(8192, 8192)});
        v.push_back({"emf_polygon_30000_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(30000)});
        v.push_back({"emf_text_4000_tall_characters", CXIMAGE_FORMAT_WMF, text_emf(4000, 2000)});
        return v;
    }();
    return all;
}

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Cost {
    double seconds = 0;
    double peak_mb = 0;
};

// Decodes in a child with the default budget.
Cost decode_in_child(const Input& in)
{
    const long shared_kb = resident_kb();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        CxImage image(in.bytes.data(), static_cast<DWORD>(in.bytes.size()), in.type, 1ULL << 28);
        ::_exit(image.IsValid() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Cost c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.peak_mb = std::max(0L, usage.ru_maxrss - shared_kb) / 1024.0;
    return c;
}

std::vector<Cost> g_costs(16);

void BM_Decode(benchmark::State& state)
{
    const Input& in = inputs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(in.name);
    Cost worst;
    for (auto _ : state) {
        const Cost c = decode_in_child(in);
        state.SetIterationTime(c.seconds);
        worst.seconds = std::max(worst.seconds, c.seconds);
        worst.peak_mb = std::max(worst.peak_mb, c.peak_mb);
    }
    state.counters["bytes"] = static_cast<double>(in.bytes.size());
    state.counters["peak_MB"] = worst.peak_mb;
    g_costs[static_cast<std::size_t>(state.range(0))] = worst;
}
BENCHMARK(BM_Decode)->DenseRange(0, 5)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Cost& reference = g_costs[0];
    for (std::size_t i = 1; i < inputs().size(); ++i) {
        const Cost& c = g_costs[i];
        std::printf("%s: %zu bytes, %.2f s, %.0f MB\n", inputs()[i].name, inputs()[i].bytes.size(), c.seconds, c.peak_mb);
        if (reference.seconds > 0) print_ratio_line(inputs()[i].name, "png_4096_reference", c.seconds / reference.seconds);
    }
    benchmark::Shutdown();
    return 0;
}

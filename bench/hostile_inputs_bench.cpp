// What a hostile picture of a few bytes costs: each is decoded as a drawing's image is, with the
// default image budget, in a child process; its decode time and the peak resident memory it
// added are measured against the target of 256 MB and 2 s per image, one ratio line each
// ("<input>_seconds / target_2_s", "<input>_peak_MB / target_256_MB"; over 1 a miss).
//
// The inputs: the review's reproducers and the hostile headers of the tests, remade here; then
// each fuzz corpus (the image decoders' and the metafile player's seeds with small random
// changes), whose worst input gives its lines. A corpus of a fuzz run is checked as well when
// its folder is named after the benchmark's own flags: images=DIR (the first byte of each file
// picks the type, as the harness reads it) or metafiles=DIR.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/codec_pictures.h"
#include "common/hostile_pictures.h"
#include "common/metafile_writer.h"
#include "common/ximage_bytes.h"
#include "kernel/database/pixel_budget.h"
#include "platform/gdi_draw.h"
#include "platform/ximage.h"
#include "ratio_reporter.h"

using namespace hostile_pictures;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double k_target_seconds = 2;
constexpr double k_target_mb = 256;

// Where a TIFF is written on its way to bytes.
std::string tiff_path()
{
    return "/tmp/hostile_inputs_bench_" + std::to_string(::getpid()) + ".tif";
}

struct Input {
    std::string name;
    DWORD type;
    Bytes bytes;
};

void le16_at(Bytes& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

Bytes encoded(int w, int h, DWORD type)
{
    CxImage plain;
    if (!plain.Create(w, h, 24)) return {};
    return encoded_bytes(plain, type);
}

// A PNG of 8 x 8 whose header claims w x h (its checksum made again): the rows never come.
Bytes png_claiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = encoded(8, 8, CXIMAGE_FORMAT_PNG);
    if (b.size() < 33) return {};
    be32_at(b, 16, w), be32_at(b, 20, h);
    be32_at(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
    return b;
}

// An 8-bit run-length BMP of w x h whose data ends the bitmap at once.
Bytes rle_bmp_claiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = {'B', 'M'};
    const auto put32 = [&b](std::uint32_t v) { metafile_writer::put32(b, v); };
    put32(14 + 40 + 8 + 2), put32(0), put32(14 + 40 + 8);
    put32(40), put32(w), put32(h), metafile_writer::put16(b, 1), metafile_writer::put16(b, 8);
    put32(1), put32(2), put32(2835), put32(2835), put32(2), put32(0);
    put32(0), put32(0x00FFFFFF);  // the palette: black, white
    b.push_back(0), b.push_back(1);
    return b;
}

// The headers the tests claim 60000 x 60000 or more with, over a few hundred bytes.
void add_test_headers(std::vector<Input>& v)
{
    CxImage small;
    if (!small.Create(9, 7, 24)) return;
    Bytes tga = encoded_bytes(small, CXIMAGE_FORMAT_TGA);
    le16_at(tga, 12, 60000), le16_at(tga, 14, 60000);
    tga[2] = 10;
    v.push_back({"tga_rle_claiming_60000", CXIMAGE_FORMAT_TGA, tga});
    Bytes gif = encoded(8, 8, CXIMAGE_FORMAT_GIF);
    le16_at(gif, 6, 19457), le16_at(gif, 8, 8197);
    for (std::size_t i = 13; i + 9 < gif.size(); ++i)
        if (gif[i] == 0x2C) {
            le16_at(gif, i + 5, 19457), le16_at(gif, i + 7, 8197);
            break;
        }
    v.push_back({"gif_claiming_19457x8197", CXIMAGE_FORMAT_GIF, gif});
    Bytes jpeg = encoded(8, 8, CXIMAGE_FORMAT_JPG);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xFF, jpeg[i + 6] = 0xF0, jpeg[i + 7] = 0xFF, jpeg[i + 8] = 0xF0;
            break;
        }
    v.push_back({"jpeg_claiming_65520", CXIMAGE_FORMAT_JPG, jpeg});
}

// The reproducers, each a picture a drawing may carry.
const std::vector<Input>& reproducers()
{
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        v.push_back({"png_4096_honest", CXIMAGE_FORMAT_PNG, encoded(4096, 4096, CXIMAGE_FORMAT_PNG)});
        v.push_back({"jpeg2000_claiming_16384", CXIMAGE_FORMAT_JPC, j2k_claiming(16384)});
        v.push_back({"jpeg2000_claiming_8192", CXIMAGE_FORMAT_JPC, j2k_claiming(8192)});
        v.push_back({"jpeg2000_claiming_4096", CXIMAGE_FORMAT_JPC, j2k_claiming(4096)});
        // The most a file of that size may claim.
        v.push_back({"jpeg2000_claiming_2200", CXIMAGE_FORMAT_JPC, j2k_claiming(2200)});
        v.push_back({"jpeg2000_in_228x228_tiles", CXIMAGE_FORMAT_JPC, j2k_tiled(2048, 9)});
        v.push_back({"png_claiming_16384", CXIMAGE_FORMAT_PNG, png_claiming(16384, 16383)});
        v.push_back({"tiff_g4_16384", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 16384, 16384, 1, COMPRESSION_CCITTFAX4)});
        v.push_back({"tiff_g4_16384x8192", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 16384, 8192, 1, COMPRESSION_CCITTFAX4)});
        v.push_back({"tiff_g4_4096", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 4096, 4096, 1, COMPRESSION_CCITTFAX4)});
        v.push_back({"tiff_grey_deflate_16384", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 16384, 16384, 8, COMPRESSION_ADOBE_DEFLATE)});
        v.push_back({"bmp_rle_claiming_16000", CXIMAGE_FORMAT_BMP, rle_bmp_claiming(16000, 16000)});
        v.push_back({"bmp_rle_claiming_2048", CXIMAGE_FORMAT_BMP, rle_bmp_claiming(2048, 2048)});
        v.push_back({"progressive_jpeg_8192", CXIMAGE_FORMAT_JPG, progressive_jpeg(8192, 8192, 0)});
        v.push_back({"progressive_jpeg_4096", CXIMAGE_FORMAT_JPG, progressive_jpeg(4096, 4096, 0)});
        v.push_back({"emf_polygon_90_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(90)});
        v.push_back({"emf_polygon_480_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(480)});
        v.push_back({"emf_polygon_30000_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(30000)});
        v.push_back({"emf_text_4000_tall_characters", CXIMAGE_FORMAT_WMF, text_emf(4000, 2000)});
        v.push_back({"emf_polygon_16000_edges", CXIMAGE_FORMAT_WMF, zigzag_emf(16000)});
        v.push_back({"emf_polyline_10000_points", CXIMAGE_FORMAT_WMF, zigzag_line_emf(10000)});
        v.push_back({"emf_2000_turned_texts_2x1000", CXIMAGE_FORMAT_WMF, turned_texts_emf(2000, 2, 1000)});
        v.push_back({"emf_40_full_frames", CXIMAGE_FORMAT_WMF, full_frames_emf(40)});
        v.push_back({"emf_6_full_frames", CXIMAGE_FORMAT_WMF, full_frames_emf(6)});
        add_test_headers(v);
        return v;
    }();
    return all;
}

// The seeds of a fuzz harness with a few bytes of each changed, as the smoke run makes them.
std::vector<Input> mutated(const std::vector<Input>& seeds, int rounds)
{
    std::vector<Input> v = seeds;
    std::mt19937 rng(64);
    for (const Input& s : seeds)
        for (int r = 0; r < rounds && !s.bytes.empty(); ++r) {
            Bytes m = s.bytes;
            for (int i = 0, k = 1 + static_cast<int>(rng() % 4); i < k; ++i)
                m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
            v.push_back({s.name + "_" + std::to_string(r), s.type, std::move(m)});
        }
    return v;
}

// The image decoders' seeds: a small picture in every type.
std::vector<Input> image_seeds()
{
    std::vector<Input> v;
    CxImage picture;
    if (!picture.Create(9, 7, 24)) return v;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            picture.SetPixelColor(x, y, RGBQUAD{static_cast<BYTE>(x * 28), static_cast<BYTE>(y * 36), 99, 255});
    for (DWORD type = 1; type <= 15; ++type) v.push_back({"type" + std::to_string(type), type, encoded_bytes(picture, type)});
    return v;
}

std::vector<Input> metafile_seeds()
{
    const Bytes wmf = metafile_writer::every_wmf_record();
    return {{"every_record_emf", CXIMAGE_FORMAT_WMF, metafile_writer::every_emf_record()},
            {"every_record_wmf", CXIMAGE_FORMAT_WMF, wmf},
            {"plain_wmf", CXIMAGE_FORMAT_WMF, Bytes(wmf.begin() + 22, wmf.end())}};
}

// The files of a fuzz run's corpus folder.
std::vector<Input> corpus_folder(const std::string& dir, bool images)
{
    std::vector<Input> v;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return v;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.empty() || (images && b.size() < 2)) continue;
        if (images)
            v.push_back({e->d_name, static_cast<DWORD>(b[0] % 16), Bytes(b.begin() + 1, b.end())});
        else
            v.push_back({e->d_name, CXIMAGE_FORMAT_WMF, std::move(b)});
    }
    ::closedir(d);
    return v;
}

struct Cost {
    double seconds = 0;
    double peak_mb = 0;
    int decoded = 0;  // 1 decoded, 0 refused or not decoded, -1 the child died
};

long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

// Decodes each input in one child with the default budget, the peak resident memory reset
// before each. Free memory of the heap goes back first: pages the heap kept resident would
// serve a decoder without adding to the resident memory measured.
std::vector<Cost> decode_in_child(const std::vector<Input>& inputs)
{
    std::vector<Cost> costs(inputs.size());
    int fds[2];
    if (::pipe(fds) != 0) return costs;
    ::malloc_trim(0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (const Input& in : inputs) {
            ::malloc_trim(0);
            if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", f), std::fclose(f);
            const long start_kb = status_kb("VmRSS:");
            const auto start = std::chrono::steady_clock::now();
            Cost c;
            {
                CxImage image(in.bytes.data(), static_cast<DWORD>(in.bytes.size()), in.type,
                              static_cast<unsigned long long>(MB_Pixel_Budget::k_default_limit));
                c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                c.peak_mb = static_cast<double>(std::max(0L, status_kb("VmHWM:") - start_kb)) / 1024.0;
                c.decoded = image.IsValid() ? 1 : 0;
            }
            if (::write(fds[1], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    for (Cost& c : costs) {
        c.decoded = -1;
        Cost got;
        if (::read(fds[0], &got, sizeof got) != static_cast<ssize_t>(sizeof got)) break;
        c = got;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return costs;
}

struct Line {
    std::string name;
    std::size_t bytes = 0;
    Cost cost;
};
std::vector<Line> g_lines;

void report(const std::string& name, std::size_t bytes, const Cost& c)
{
    g_lines.push_back({name, bytes, c});
}

void BM_Reproducers(benchmark::State& state)
{
    std::vector<Cost> costs;
    for (auto _ : state) costs = decode_in_child(reproducers());
    for (std::size_t i = 0; i < costs.size(); ++i) report(reproducers()[i].name, reproducers()[i].bytes.size(), costs[i]);
}
BENCHMARK(BM_Reproducers)->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<std::pair<std::string, std::vector<Input>>> g_corpora;

// The worst time and the worst memory of a corpus, each from the input that gave it.
void BM_Corpus(benchmark::State& state)
{
    const auto& [name, inputs] = g_corpora[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    std::vector<Cost> costs;
    for (auto _ : state) costs = decode_in_child(inputs);
    Cost worst;
    std::size_t slowest = 0, largest = 0;
    for (std::size_t i = 0; i < costs.size(); ++i) {
        if (costs[i].decoded < 0) worst.decoded = -1;
        if (costs[i].seconds > costs[slowest].seconds) slowest = i;
        if (costs[i].peak_mb > costs[largest].peak_mb) largest = i;
    }
    if (costs.empty()) return;
    worst.seconds = costs[slowest].seconds;
    worst.peak_mb = costs[largest].peak_mb;
    std::printf("%s: %zu inputs, slowest %s (%.3f s), largest %s (%.1f MB)\n", name.c_str(), inputs.size(),
                inputs[slowest].name.c_str(), worst.seconds, inputs[largest].name.c_str(), worst.peak_mb);
    report("corpus_" + name, 0, worst);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_corpora.push_back({"images", mutated(image_seeds(), 40)});
    g_corpora.push_back({"metafiles", mutated(metafile_seeds(), 40)});
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("images=", 0) == 0) g_corpora.push_back({"images_" + std::to_string(i), corpus_folder(a.substr(7), true)});
        if (a.rfind("metafiles=", 0) == 0)
            g_corpora.push_back({"metafiles_" + std::to_string(i), corpus_folder(a.substr(10), false)});
    }
    benchmark::RegisterBenchmark("BM_Corpus", BM_Corpus)
        ->DenseRange(0, static_cast<int>(g_corpora.size()) - 1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    for (const Line& l : g_lines) {
        const char* what = l.cost.decoded > 0 ? "decoded" : l.cost.decoded == 0 ? "refused" : "died";
        if (l.bytes)
            std::printf("%s: %zu bytes, %.3f s, %.1f MB, %s\n", l.name.c_str(), l.bytes, l.cost.seconds, l.cost.peak_mb, what);
    }
    for (const Line& l : g_lines) {
        // A child that died missed the target whatever it had measured.
        const bool died = l.cost.decoded < 0;
        print_ratio_line(l.name + "_seconds", "target_2_s", died ? 999 : l.cost.seconds / k_target_seconds);
        print_ratio_line(l.name + "_peak_MB", "target_256_MB", died ? 999 : l.cost.peak_mb / k_target_mb);
    }
    benchmark::Shutdown();
    return 0;
}

#include "kernel/text/ttf_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/folders.h"
#include "geometry/log.h"
#include "geometry/no_throw.h"
#include "kernel/database/operation_context.h"
#include "kernel/database/system_setting.h"
#include "kernel/display/draw_node.h"
#include "kernel/text/font_library.h"
#include "kernel/text/text_layout.h"
#include "kernel/text/text_layout_p.h"
#include "kernel/text/text_style.h"
#include "platform/font.h"
#include "platform/freetype_library.h"
#include "platform/path.h"
#include "platform/system.h"

using namespace text_placement;

namespace {

// A 64 pixel em is 4096 outline units; 1.444 drawing units of height per 4096 units.
constexpr double k_unit_scale = 0.0003525390625;
constexpr FT_UInt k_pixel_size = 64;
constexpr int k_conic_step_setting = 23;
constexpr int k_max_conic_steps = 64;
constexpr std::size_t k_path_size = 4096;

// The kernel's Chinese face names, as the ANSI code page writes them: 宋体 and 新宋体.
constexpr const char* k_simsun_faces[] = {"\xCB\xCE\xCC\xE5", "\xD0\xC2\xCB\xCE\xCC\xE5"};

// Texts may be laid out on several threads at once. The face paths, the open faces and their
// glyph caches below are shared by all of them, and FreeType lets one thread at a time use a
// face (and open or close faces of a library): they are all under this lock. A glyph once in a
// cache is never changed or dropped, so a text places its glyphs' points without the lock.
std::mutex g_faces_mutex;

// Created on first use and kept for the life of the process; one that memory failed is made
// again by the next text, never taken for a process without TrueType: std::bad_alloc. Under
// the faces' lock.
Platform_FreeType& freetype()
{
    static Platform_FreeType* library = nullptr;
    if (!library) library = platform_freetype_new();
    if (!library) throw std::bad_alloc();
    return *library;
}

// A regular file that can be read: anything else (a FIFO would stop FreeType's open) is no
// font. A file that could not be opened for lack of memory or descriptors is not a missing
// one (its text would take the default face): std::bad_alloc.
bool readable(const std::string& path)
{
    std::FILE* f = path.empty() ? nullptr : platform_fopen_regular(path.c_str());
    if (!f) {
        if (!path.empty() && (errno == ENOMEM || errno == EMFILE || errno == ENFILE)) throw std::bad_alloc();
        return false;
    }
    std::fclose(f);
    return true;
}

std::string ttf_path(const char* file)
{
    char path[k_path_size];
    return file && platform_ttf_file(file, path, sizeof path) > 0 ? std::string(path) : std::string();
}

// The face's file: SimSun for the two SimSun faces, else the library's own file (own is
// true); the default TrueType file when that cannot be read.
std::string find_face_path(const MB_Font_Library& lib, bool& own)
{
    const char* face = lib.name().ascii();
    const bool simsun = face && std::any_of(std::begin(k_simsun_faces), std::end(k_simsun_faces),
                                            [&](const char* n) { return std::strcmp(face, n) == 0; });
    std::string path = ttf_path(simsun ? "SimSun.ttc" : lib.file_name());
    own = readable(path);
    if (own) return path;
    char fallback[folder_buffer_size];
    return get_default_ttf_fname(fallback) ? ttf_path(fallback) : std::string();
}

// The folders font files are looked up in, as one key: naming them asks no file system.
std::string font_folders()
{
    char folder[k_path_size];
    std::string key;
    const UINT windows = GetWindowsDirectoryA(folder, sizeof folder);
    key.append(folder, windows < sizeof folder ? windows : 0);
    key += '\0';
    const UINT system = GetSystemDirectoryA(folder, sizeof folder);
    key.append(folder, system < sizeof folder ? system : 0);
    return key;
}

struct Face_File {
    std::string path;
    bool own = false;
    std::string folders;  // where the face's own file was not found
};

// The same, found once per face name and file name: the font files do not change while the
// kernel runs, and every text of a face would look them up again. A face whose own file was not
// found is looked up again once the folders are others (a host mends a wrong one), so only its
// texts name the folders each time.
const std::string& face_path(const MB_Font_Library& lib)
{
    static std::unordered_map<std::string, Face_File> paths;
    const char* face = lib.name().ascii();
    const char* file = lib.file_name();
    std::string key = face ? face : "";
    key += '\0';
    key += file ? file : "";
    auto it = paths.find(key);
    if (it != paths.end() && it->second.own) return it->second.path;
    std::string folders = font_folders();
    if (it != paths.end() && it->second.folders == folders) return it->second.path;
    Face_File found;
    found.path = find_face_path(lib, found.own);
    if (!found.own) found.folders = std::move(folders);
    if (it == paths.end()) it = paths.emplace(std::move(key), std::move(found)).first;
    else it->second = std::move(found);
    return it->second.path;
}

// One glyph as the face loads it at the pen's origin: its outline in 26.6 pixel units and
// its advance. The pen only moves the outline by whole units after the hinting, so a glyph is
// loaded once and placed by adding the pen to its points.
struct Glyph {
    bool loaded = false;
    bool outline = false;
    FT_Pos advance = 0;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
};

// An open face at the text size with the glyphs loaded so far, kept for the life of the
// process as the font files are.
struct Face_Cache {
    FT_Face face = nullptr;
    std::string path;
    std::unordered_map<char32_t, Glyph> glyphs;
};

// Glyphs kept per face at most; a text of more distinct characters loads the others each
// time.
constexpr std::size_t k_max_cached_glyphs = 1 << 16;

// Opens face 0 of the file at path at the text size into face; anything but Opened leaves
// none. A file that is not there, or that FreeType does not read as a scalable face, is no
// font, as before.
Platform_Face_Open open_sized(Platform_FreeType& ft, const std::string& path, FT_Face& face)
{
    face = nullptr;
    FT_Face raw = nullptr;
    Platform_Face_Open opened = readable(path) ? platform_freetype_open_face(ft, path.c_str(), 0, raw)
                                               : Platform_Face_Open::Not_A_Font;
    if (opened != Platform_Face_Open::Opened) return opened;
    std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> held(raw, FT_Done_Face);
    if (!FT_IS_SCALABLE(raw)) return Platform_Face_Open::Not_A_Font;
    const unsigned long refused = ft.refused;
    const FT_Error e = FT_Set_Pixel_Sizes(raw, 0, k_pixel_size);
    if (platform_freetype_short(ft, refused, e)) return Platform_Face_Open::Out_Of_Memory;
    if (e != 0) return Platform_Face_Open::Not_A_Font;
    face = held.release();
    return Platform_Face_Open::Opened;
}

// The open face of the file at path, null when it is no font. Only opened faces are kept: a
// face that memory failed (std::bad_alloc) is opened again by the next text.
Face_Cache* open_face(const std::string& path)
{
    static std::unordered_map<std::string, std::unique_ptr<Face_Cache>> faces;
    auto it = faces.find(path);
    if (it != faces.end()) return it->second.get();
    Platform_FreeType& ft = freetype();
    auto cache = std::make_unique<Face_Cache>();
    cache->path = path;
    // The entry is made first: a face once open is never left without its place.
    it = faces.emplace(path, nullptr).first;
    Platform_Face_Open opened = Platform_Face_Open::Not_A_Font;
    try {
        opened = open_sized(ft, path, cache->face);
    } catch (...) {
        faces.erase(it);
        throw;
    }
    if (opened != Platform_Face_Open::Opened) {
        faces.erase(it);
        if (opened == Platform_Face_Open::Out_Of_Memory) throw std::bad_alloc();
        return nullptr;
    }
    it->second = std::move(cache);
    return it->second.get();
}

// A glyph not loaded as the font file is broken, or loaded whole; memory that runs out on
// the way throws, and the glyph is loaded again the next time it is asked for. FreeType leaves
// a face whose load ran short of memory unfit for the next (it may follow a pointer it never
// got): the face is closed, and opened again for the next glyph; its glyphs stay. A glyph of
// more outline points than k_platform_max_glyph_points is not loaded either.
void load_glyph(Platform_FreeType& ft, Face_Cache& cache, char32_t cp, Glyph& g)
{
    if (!cache.face) {
        const Platform_Face_Open opened = open_sized(ft, cache.path, cache.face);
        if (opened == Platform_Face_Open::Out_Of_Memory) throw std::bad_alloc();
        // A file taken away meanwhile: its glyphs are those of a file that cannot give them.
        if (opened != Platform_Face_Open::Opened) return;
    }
    const FT_Face face = cache.face;
    FT_Set_Transform(face, nullptr, nullptr);
    const unsigned long refused = ft.refused;
    const FT_Error e = FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_DEFAULT);
    if (platform_freetype_short(ft, refused, e)) {
        FT_Done_Face(face);
        cache.face = nullptr;
        throw std::bad_alloc();
    }
    if (e != 0) return;
    const FT_GlyphSlot slot = face->glyph;
    const bool outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
    const FT_Outline& o = slot->outline;
    if (outline && static_cast<int>(o.n_points) > k_platform_max_glyph_points) {
        // Said once: the glyph is kept (as not loaded) with its face.
        message_out("A glyph of too many outline points is left out, in the font file", cache.path.c_str(), "", true);
        return;
    }
    g.loaded = true;
    g.advance = slot->advance.x;
    g.outline = outline;
    if (!g.outline) return;
    const int n = std::max<int>(o.n_points, 0), c = std::max<int>(o.n_contours, 0);
    g.points.assign(o.points, o.points + n);
    g.tags.assign(o.tags, o.tags + n);
    g.contours.assign(o.contours, o.contours + c);
}

struct Point2 {
    double x, y;
};

Point2 mid(Point2 a, Point2 b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// One contour of the glyph, from point first to point last, moved by the pen, as a closed
// polyline: lines between on-curve points, each quadratic arc in `steps` points ending on
// its end.
void walk_contour(const Glyph& g, const FT_Vector& pen, int first, int last, int steps, std::vector<Qe_Pt>& out)
{
    const auto at = [&](int i) { return Point2{double(g.points[i].x + pen.x), double(g.points[i].y + pen.y)}; };
    const auto on = [&](int i) { return (g.tags[i] & 1) != 0; };
    const auto add = [&](Point2 p) { out.emplace_back(p.x, p.y, 0.0); };

    if (on(first))
        add(at(first));
    else if (on(last))
        add(at(last));
    else
        add(mid(at(last), at(first)));
    for (int i = first; i <= last; ++i) {
        const int n = i == last ? first : i + 1;
        const int p = i == first ? last : i - 1;
        if (on(i)) {
            if (on(n)) add(at(n));
            continue;
        }
        const Point2 c = at(i);
        const Point2 p0 = on(p) ? at(p) : mid(at(p), c);
        const Point2 p2 = on(n) ? at(n) : mid(c, at(n));
        for (int k = 1; k <= steps; ++k) {
            const double u = double(k) / steps, v = 1.0 - u;
            add({v * v * p0.x + 2 * u * v * c.x + u * u * p2.x, v * v * p0.y + 2 * u * v * c.y + u * u * p2.y});
        }
    }
}

// The glyphs of the text's characters, in order, looked up (and loaded) under the faces' lock;
// a glyph the cache has no room for is loaded into a scratch glyph of the text's own (a text
// whose glyphs are all cached allocates no scratch). A glyph
// joins the cache whole, once loaded: memory that runs out on the way leaves no half of it.
void glyphs_of(Face_Cache& face, const std::u16string& text, std::vector<const Glyph*>& out,
               std::vector<std::unique_ptr<Glyph>>& scratch)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (const auto it = face.glyphs.find(cp); it != face.glyphs.end()) {
            out.push_back(&it->second);
            continue;
        }
        Glyph g;
        load_glyph(freetype(), face, cp, g);
        if (face.glyphs.size() < k_max_cached_glyphs)
            out.push_back(&face.glyphs.emplace(cp, std::move(g)).first->second);
        else
            out.push_back(scratch.emplace_back(std::make_unique<Glyph>(std::move(g))).get());
    }
}

// The contours of every glyph as point runs, the pen moved by each glyph's advance.
void walk_text(const std::vector<const Glyph*>& glyphs, int steps, Runs& out)
{
    FT_Vector pen{0, 0};
    for (const Glyph* glyph : glyphs) {
        const Glyph& g = *glyph;
        // A glyph that does not load adds nothing, not even its advance.
        if (!g.loaded) continue;
        if (g.outline) {
            int first = 0;
            const int n = static_cast<int>(g.points.size());
            for (short last : g.contours) {
                if (last < first || last >= n) break;
                const std::size_t before = out.points.size();
                walk_contour(g, pen, first, last, steps, out.points);
                out.counts.push_back(static_cast<mb_ulong>(out.points.size() - before));
                first = last + 1;
            }
        }
        pen.x += g.advance;
    }
}

void clear(MB_Draw_Lines_Sets* node, Qe_Rect* rect, const Qe_Pt& base)
{
    node->free();
    rect->set_rect(base, base);
}

}  // namespace

int mb_ttf_conic_steps()
{
    const long s = api_active_system_setting().get_long_val(k_conic_step_setting);
    return static_cast<int>(std::clamp(s, 1L, long{k_max_conic_steps}));
}

bool text_placement::lay_out_ttf(const char* text, const Qe_Pt& base_point, const MB_Text_Style* style,
                                 MB_Draw_Lines_Sets* node, Qe_Rect* rect)
{
    const Qe_Pt* base = &base_point;
    if (!text || !style || !node || !rect || !style->font_lib()) return false;
    const std::u16string units = mb_text_to_utf16(text);
    std::vector<const Glyph*> glyphs;
    std::vector<std::unique_ptr<Glyph>> scratch;
    bool opened = false;
    {
        const std::lock_guard lock(g_faces_mutex);
        if (Face_Cache* face = open_face(face_path(*style->font_lib()))) {
            opened = true;
            glyphs_of(*face, units, glyphs, scratch);
        }
    }
    if (!opened) {
        clear(node, rect, *base);
        return false;
    }

    Room room;
    Runs& r = room.runs();
    walk_text(glyphs, mb_ttf_conic_steps(), r);
    if (r.points.empty()) {
        clear(node, rect, *base);
        return false;
    }

    if (style->oblique_angle() > 0.0) {
        const double t = std::tan(style->oblique_angle());
        for (Qe_Pt& p : r.points) p = Qe_Pt(p.x() + p.y() * t, p.y(), p.z());
    }
    const double h = style->height();
    const double w = style->width_scale();
    // Scaled, turned by the angle about z and moved to the base point; written out, as this
    // runs over every point of every glyph.
    const double sx = h * w * k_unit_scale, sy = h * k_unit_scale;
    const double c = std::cos(style->angle()), s = std::sin(style->angle());
    for (Qe_Pt& p : r.points) {
        const double x = p.x() * sx, y = p.y() * sy;
        p = Qe_Pt(x * c - y * s + base->x(), x * s + y * c + base->y(), p.z() + base->z());
    }
    if (style->font_style() & MB_Text_Style::Vertical) move(r, -h * w * 0.5, -h);
    align_and_mirror(r, *base, style);
    store(r, node, rect);
    return true;
}

bool ttf_string_2_ptsets(const char* text, const Qe_Pt* base, const MB_Text_Style* style, MB_Draw_Lines_Sets* node,
                         Qe_Rect* rect)
{
    if (!base) return false;
    bool laid_out = false;
    if (mb_ran([&] { laid_out = lay_out_ttf(text, *base, style, node, rect); })) return laid_out;
    // Memory that ran out leaves what a face that does not open leaves.
    if (text && style && node && rect) clear(node, rect, *base);
    return false;
}

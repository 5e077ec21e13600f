/*
 * Reads a line type's declaration and pattern lines into a name, a description and a loop of
 * pattern nodes, then cuts polylines into dash runs from that loop. init_dec and init_data fill
 * the object from text. render_line_type first asks cuts whether to cut at all, then walks the
 * loop, calling get_point_of_pts for each non-zero element to move a cursor along the polyline,
 * and keeps only the pieces of positive elements. Copying, assignment and swap_state carry the
 * nodes along with the fields. Like name(text), they report a change of name through
 * MB_String::note_watched_change.
 */
#include "kernel/database/line_type.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "geometry/file_names.h"
#include "geometry/number_text.h"
#include "geometry/pt_list.h"
#include "geometry/pt_set.h"
#include "geometry/tolerance.h"
#include "kernel/database/mb_string.h"

namespace {

constexpr int k_line_size = 256;
// Size of the buffers for a shape element's name, its style and a parameter's text; longer text is
// cut to 19 characters.
constexpr int k_element_text_size = 20;
// Collinearity of a start point with a segment, as the pattern walk has always tested it.
constexpr double k_on_segment_tol = 1e-05;
// The pattern walk never takes more steps than this, whatever max_persize a host sets.
constexpr double k_max_steps = 1e7;

// Splits a copy of the line (cut to 255 characters) at commas; empty tokens are passed
// over, as the line formats have always been read.
std::vector<const char*> split_tokens(const char* line, char (&buffer)[k_line_size])
{
    mb_copy_name(buffer, sizeof buffer, line);
    // Each token points into buffer, not into line, so the vector is only usable while the
    // caller's buffer lives; both init functions declare that buffer beside the vector.
    std::vector<const char*> tokens;
    char* save = nullptr;
    for (char* t = strtok_r(buffer, ",", &save); t; t = strtok_r(nullptr, ",", &save)) tokens.push_back(t);
    return tokens;
}

double read_number(const char* text)
{
    return qe_read_double(text);
}

// The value of a "K=value" parameter: the number starting at the third character, taken
// from at most 19 characters.
double read_parameter(const char* token)
{
    // Fewer than two characters leave no value, so the parameter is 0; for "S=2.5" the first two
    // characters are skipped and "2.5" is read.
    if (std::strlen(token) < 2) return 0.0;
    char value[k_element_text_size];
    mb_copy_name(value, sizeof value, token + 2);
    return read_number(value);
}

bool ends_element(const char* token)
{
    const std::size_t n = std::strlen(token);
    // True when the last character is ']', as in "Y=-0.5]", which closes a shape or text element;
    // an empty token never closes one.
    return n > 0 && token[n - 1] == ']';
}

}  // namespace

MB_Linetype_Node::MB_Linetype_Node(double val, double scale, double rotang, double xoffset, double yoffset,
                                   short shape_flag, short complexshapecode)
    : m_val(val),
      m_complexshapecode(complexshapecode),
      m_scale(scale),
      m_rotang(rotang),
      m_xoffset(xoffset),
      m_yoffset(yoffset),
      m_shape_flag(shape_flag)
{
}

// m_prev and m_next keep their null defaults, so a copy can be added to another loop without
// touching the source's links.
MB_Linetype_Node::MB_Linetype_Node(const MB_Linetype_Node& other)
    : m_val(other.m_val),
      m_complexshapecode(other.m_complexshapecode),
      m_scale(other.m_scale),
      m_rotang(other.m_rotang),
      m_xoffset(other.m_xoffset),
      m_yoffset(other.m_yoffset),
      m_shape_flag(other.m_shape_flag),
      m_stroffset(other.m_stroffset),
      m_text_style(other.m_text_style),
      m_shape_char(other.m_shape_char)
{
}

MB_Linetype_Node::~MB_Linetype_Node() = default;

bool MB_Linetype_Node::init_font_char(const char* name)
{
    // Only the file extension is checked; a null name gives false and no shape is looked up.
    return name && is_file_ext(name, "shx");
}

MB_Linetype_Loop::~MB_Linetype_Loop()
{
    // clear deletes the nodes, so each node given to add must come from new and belong to no other
    // loop.
    clear();
}

int MB_Linetype_Loop::count() const
{
    int n = 0;
    // Stops when next is null (a single node, whose links are null) or when it would wrap back to
    // the head; an empty loop gives 0.
    for (MB_Linetype_Node* e = m_head; e; e = e->next()) {
        ++n;
        if (e->next() == m_head) break;
    }
    return n;
}

void MB_Linetype_Loop::add(MB_Linetype_Node* node)
{
    if (!node) return;
    if (!m_head) {
        m_head = node;
        node->prev(nullptr);
        node->next(nullptr);
        return;
    }
    // With one node the head's prev is null, so the head is also the last node. E.g. adding C to
    // A⇄B: last is B, so B→C, C→A and A.prev becomes C, which keeps the ring closed.
    MB_Linetype_Node* last = m_head->prev() ? m_head->prev() : m_head;
    node->prev(last);
    last->next(node);
    m_head->prev(node);
    node->next(m_head);
}

void MB_Linetype_Loop::clear()
{
    MB_Linetype_Node* e = m_head;
    while (e) {
        MB_Linetype_Node* next = e->next();
        delete e;
        // next is read before the delete because e is freed. The walk stops when next is the head
        // (wrapped) or null (a single node), so each node is deleted once.
        e = next == m_head ? nullptr : next;
    }
    m_head = nullptr;
}

void MB_Linetype_Loop::copy_from(const MB_Linetype_Loop& other)
{
    // Self-copy returns early because clear would delete the very nodes being read.
    if (&other == this) return;
    clear();
    // Walks other the way count does and appends copies, so the order is kept and the copy is
    // circular from two elements on.
    for (MB_Linetype_Node* e = other.m_head; e; e = e->next()) {
        add(new MB_Linetype_Node(*e));
        if (e->next() == other.m_head) break;
    }
}

void MB_Linetype_Loop::swap(MB_Linetype_Loop& other) noexcept
{
    // Only the heads trade; each ring's nodes link only each other, so each loop keeps a whole
    // ring.
    std::swap(m_head, other.m_head);
}

MB_Line_Type::MB_Line_Type() = default;

MB_Line_Type::MB_Line_Type(const MB_Line_Type& other)
    : MB_Attribute(other),
      m_index(other.m_index),
      m_pattern_length(other.m_pattern_length),
      m_scale(other.m_scale),
      m_max_persize(other.m_max_persize)
{
    std::memcpy(m_name, other.m_name, sizeof m_name);
    std::memcpy(m_desc, other.m_desc, sizeof m_desc);
    // copy_from gives the copy its own nodes, so destroying either line type leaves the other's
    // pattern intact.
    m_loop.copy_from(other.m_loop);
}

MB_Line_Type& MB_Line_Type::operator=(const MB_Line_Type& other)
{
    if (this == &other) return *this;
    MB_Attribute::operator=(other);
    m_index = other.m_index;
    // Compared before memcpy overwrites m_name; assigning an equal name leaves the counter
    // unchanged.
    if (std::strcmp(m_name, other.m_name) != 0) MB_String::note_watched_change();
    std::memcpy(m_name, other.m_name, sizeof m_name);
    std::memcpy(m_desc, other.m_desc, sizeof m_desc);
    m_pattern_length = other.m_pattern_length;
    m_scale = other.m_scale;
    m_max_persize = other.m_max_persize;
    // copy_from clears this loop first, so the old nodes are freed, not appended to.
    m_loop.copy_from(other.m_loop);
    return *this;
}

MB_Line_Type::~MB_Line_Type() = default;

bool MB_Line_Type::copy_to(MB_Object*& target)
{
    return mb_copy_value(*this, target);
}

bool MB_Line_Type::swap_state(MB_Object& other) noexcept
{
    return mb_swap_value<MB_Line_Type>(*this, other, [&](MB_Line_Type& t) {
        std::swap(m_index, t.m_index);
        // The names are compared before they trade; a swap between differently named line types is
        // counted once.
        if (std::strcmp(m_name, t.m_name) != 0) MB_String::note_watched_change();
        std::swap(m_name, t.m_name);
        std::swap(m_desc, t.m_desc);
        std::swap(m_pattern_length, t.m_pattern_length);
        std::swap(m_scale, t.m_scale);
        std::swap(m_max_persize, t.m_max_persize);
        m_loop.swap(t.m_loop);
    });
}

void MB_Line_Type::name(const char* text)
{
    char was[k_text_size];
    // The old name is kept so a change can be detected after mb_copy_name; setting the same name
    // counts nothing.
    std::memcpy(was, m_name, sizeof was);
    mb_copy_name(m_name, sizeof m_name, text);
    // The drawing's name index learns of it (it holds the name under its old key).
    if (std::strcmp(was, m_name) != 0) MB_String::note_watched_change();
}

void MB_Line_Type::desc(const char* text)
{
    mb_copy_name(m_desc, sizeof m_desc, text);
}

bool MB_Line_Type::init_dec(const char* line)
{
    char buffer[k_line_size];
    const std::vector<const char*> tokens = split_tokens(line, buffer);
    // A missing second token leaves the description as it was; an empty line changes nothing, yet
    // true is answered.
    if (tokens.size() > 0) name(tokens[0]);
    if (tokens.size() > 1) desc(tokens[1]);
    return true;
}

bool MB_Line_Type::init_data(const char* line)
{
    char buffer[k_line_size];
    // Nodes are appended to any already in the loop, but m_pattern_length is set from this line
    // alone, so a second call adds its elements to the first's while keeping only its own length.
    const std::vector<const char*> tokens = split_tokens(line, buffer);
    double length = 0.0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const char* t = tokens[i];
        // A token beginning with A is passed over wherever it stands. For "A,0.5,-0.25,0" the
        // nodes are 0.5, -0.25 and 0, and the pattern length is 0.75.
        if (t[0] == 'A') continue;
        if (t[0] != '[') {
            const double val = read_number(t);
            m_loop.add(new MB_Linetype_Node(val, 1.0, 0.0, 0.0, 0.0, 0, 0));
            length += std::fabs(val);
            continue;
        }
        // A shape or text element: its name, its style or file name, then parameters up to
        // the token that closes the bracket. Name and style are read but not kept.
        double s = 1.0, r = 0.0, x = 1.0, y = 1.0;
        char element_name[k_element_text_size];
        char style_name[k_element_text_size];
        mb_copy_name(element_name, sizeof element_name, t + 1);
        // A name token that itself ends in ']' closes the element at once; otherwise the next
        // token is always taken as the style, even if it is a parameter.
        bool closed = ends_element(t);
        if (!closed && i + 1 < tokens.size()) {
            mb_copy_name(style_name, sizeof style_name, tokens[++i]);
            closed = ends_element(tokens[i]);
        }
        // Parameters are matched by their first letter only, and other tokens are skipped. For
        // "[N,F,S=2,X=-1]" s is 2 and x is -1, while r and y keep 0 and 1. An unclosed bracket
        // takes every remaining token.
        while (!closed && i + 1 < tokens.size()) {
            const char* p = tokens[++i];
            switch (p[0]) {
            case 'R': case 'r': r = read_parameter(p); break;
            case 'S': case 's': s = read_parameter(p); break;
            case 'X': case 'x': x = read_parameter(p); break;
            case 'Y': case 'y': y = read_parameter(p); break;
            default: break;
            }
            closed = ends_element(p);
        }
        // Length 0 adds nothing to the pattern length and makes render_line_type draw the element
        // as a dot.
        m_loop.add(new MB_Linetype_Node(0.0, s, r, x, y, 1, 2));
    }
    m_pattern_length = length;
    return true;
}

bool MB_Line_Type::has_gap() const
{
    // Only the raw element values are checked, before any scale is applied.
    for (MB_Linetype_Node* e = m_loop.head(); e; e = e->next()) {
        if (e->val() < 0.0) return true;
        if (e->next() == m_loop.head()) break;
    }
    return false;
}

bool MB_Line_Type::get_point_of_pts(const Qe_Pt* pts, long n, const Qe_Pt& start, double length, Qe_Pt_List& out)
{
    if (!pts || n <= 0) return false;
    if (!has_gap()) {
        for (long i = 0; i < n; ++i) out.add_tail(pts[i]);
        return false;
    }
    // A piece stops being continued once a point equal to last within resabs is reached.
    const Qe_Pt& last = pts[n - 1];
    out.add_tail(start);
    double d = 0.0;
    for (long i = 0; i + 1 < n; ++i) {
        const Qe_Pt& a = pts[i];
        const Qe_Pt& b = pts[i + 1];
        // While d is 0 the walk is still looking for the segment that holds start: its bounding
        // box must contain start and the cross product must be under k_on_segment_tol. The cross
        // product grows with segment length, so long segments allow less sideways offset.
        if (d == 0.0) {
            const bool in_x = start.x() >= std::fmin(a.x(), b.x()) && start.x() <= std::fmax(a.x(), b.x());
            const bool in_y = start.y() >= std::fmin(a.y(), b.y()) && start.y() <= std::fmax(a.y(), b.y());
            const double cross = (start.x() - a.x()) * (b.y() - a.y()) - (b.x() - a.x()) * (start.y() - a.y());
            if (!(in_x && in_y && std::fabs(cross) < k_on_segment_tol)) continue;
            const Qe_Vec to_b = b - start;
            const double s = to_b.len();
            // The whole length fits on the start's segment, so the end is start moved length
            // toward b.
            if (length <= s) {
                const Qe_Pt end = start + normalise(to_b) * length;
                out.add_tail(end);
                if (!same_point(end, last, resabs)) return true;
            } else {
                out.add_tail(b);
                d = s;
                if (same_point(b, last, resabs)) return false;
            }
            continue;
        }
        // Each vertex is appended and its segment added to d. E.g. pts (0,0),(10,0),(20,0), start
        // (4,0), length 9: d is 6 at (10,0), then 16 at (20,0). Since 16 > 9, (20,0) is replaced
        // by itself moved 7 back toward (10,0), giving (13,0).
        if (d < length) {
            out.add_tail(b);
            d += (b - a).len();
        }
        if (d > length) {
            out.kill_tail();
            out.add_tail(b + normalise(a - b) * (d - length));
            return true;
        }
        // An exact landing on a vertex ends the piece there; more follows only if that vertex is
        // not the last point.
        if (d == length) return !same_point(b, last, resabs);
    }
    // Only the start in out means start lay on no segment, so false. Otherwise true, including
    // when the segments ran out before length was reached.
    return out.count() != 1;
}

bool MB_Line_Type::cuts(const Qe_Pt* pts, int n, double scale) const
{
    if (!pts || n <= 0) return false;
    double polyline = 0.0;
    for (int i = 0; i + 1 < n; ++i) polyline += (pts[i + 1] - pts[i]).len();
    const double c = scale * m_pattern_length;
    // Cuts only when the pattern has length, the polyline holds one scaled pattern, and polyline /
    // c is at most m_max_persize. The negated <= also turns a NaN ratio (zero polyline, zero
    // scale) into no cut. E.g. polyline 100, scale 2, pattern 5: c is 10 and the ratio 10 ≤ 100,
    // so it cuts.
    return !(m_pattern_length == 0.0 || c > polyline || !(polyline / c <= m_max_persize));
}

bool MB_Line_Type::render_line_type(const Qe_Pt* pts, int n, double scale, Qe_Pt_Sets& out)
{
    // No points frees out as well as answering false.
    if (!pts || n <= 0) {
        out.free();
        return false;
    }
    double polyline = 0.0;
    for (int i = 0; i + 1 < n; ++i) polyline += (pts[i + 1] - pts[i]).len();
    const double c = scale * m_pattern_length;
    // No cut: out holds a single run of all n points.
    if (!cuts(pts, n, scale)) {
        const mb_ulong count = static_cast<mb_ulong>(n);
        out.init(1, &count, pts);
        return false;
    }
    // The limit is the element count times one more than the whole repetitions. E.g. 4 elements,
    // polyline 100 and c 10 give trunc(11) × 4 = 44 steps.
    const int elements = m_loop.count();
    // Counted in integers: the bound is checked in double, where it cannot overflow.
    const long long limit = static_cast<long long>(std::fmin(elements * std::trunc(polyline / c + 1.0), k_max_steps));

    std::vector<mb_ulong> counts;
    std::vector<Qe_Pt> points;
    // keep flattens each run into counts and one shared points array: the counts[k] points of run
    // k follow those of run k - 1, as out.init reads them.
    auto keep = [&](const Qe_Pt_List& run) {
        counts.push_back(static_cast<mb_ulong>(run.count()));
        for (Qe_Pt_Node* p = run.head(); p; p = p->next()) points.push_back(*p);
    };
    Qe_Pt cursor = pts[0];
    long long steps = 0;
    // The loop is followed by next(); with one element next() is null, so a single-element pattern
    // is applied once.
    for (MB_Linetype_Node* e = m_loop.head(); e;) {
        const double l = e->val() * scale;
        // A zero length (a dot, or any shape or text element) is a one-point run at the cursor and
        // does not move it.
        if (l == 0.0) {
            Qe_Pt_List dot;
            dot.add_tail(cursor);
            keep(dot);
        } else {
            Qe_Pt_List piece;
            const bool more = get_point_of_pts(pts, n, cursor, std::fabs(l), piece);
            // The cursor moves for gaps as well as dashes, so the next element starts where this
            // one ended.
            if (piece.tail()) cursor = *piece.tail();
            if (l > 0.0) keep(piece);
            // Once the polyline's end is reached the walk stops, after keeping that final dash.
            if (!more) break;
        }
        if (++steps > limit) break;
        e = e->next();
    }
    // When no run was kept, for instance when every element walked was a gap, out is emptied and
    // true is still answered.
    if (counts.empty()) {
        out.free();
        return true;
    }
    out.init(static_cast<mb_ulong>(counts.size()), counts.data(), points.data());
    return true;
}

MB_Result MB_Line_Type::serialize(MB_File_IO&)
{
    // Nothing is written or read; all three stream calls report success.
    return MB_Result::Success;
}

MB_Result MB_Line_Type::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Line_Type::process(MB_File_IO&)
{
    return MB_Result::Success;
}

#pragma once

// MB_Trace_Text: a string written along a polyline path. The characters stand at equal
// distances along the path, each a single-line text run of its own turned to the path's
// direction where it stands. The stations come from dashing the path with a pattern of one
// period per spacing, so they follow the path's length around its corners. The runs are
// made again on every build_draw. Path texts have no stream form.
//
// att 4 fits the text to the whole path (an open path ends on its last character, a closed
// one spaces the characters a whole share apart); any other att spaces them by space, and
// is_loop then repeats the text until the path is full. A spacing that gives no usable
// pattern (an empty text, one character fitted to an open path, a space of 0 or less)
// places only the first character, at the first path point.

#include <string>

#include "geometry/point.h"
#include "geometry/pt_set.h"
#include "kernel/text/run_text.h"

class DRAKMERE_API MB_Trace_Text : public MB_Run_Text {
public:
    MB_Trace_Text();
    // Every value and the path; the copy has no runs until its next build_draw.
    MB_Trace_Text(const MB_Trace_Text& other) = default;
    MB_Trace_Text& operator=(const MB_Trace_Text& other) = default;
    ~MB_Trace_Text() override;

    MB_ID object_id() const override { return ID_TRACE_TEXT; }
    // A null target becomes a new path text; a path-text target takes every value and the
    // path (what an undo backup needs); other targets are refused.
    bool copy_to(MB_Object*& target) override;
    bool swap_state(MB_Object& other) noexcept override;

    // Points −1 and −2 the first and last path point; reals −116 space, −115 the first
    // run's oblique angle (1.0 without runs), −113 width scale, −112 height; ints −211 att,
    // −204 the number of path points; strings −301 the text, −303 and −307 the first run's
    // font and big font. Setting −115 slants the present runs only (the next build makes
    // them anew); setting −301 takes effect only once runs exist, and also goes to the
    // drawable's handler. Setters record first.
    Qe_Pt get_point(int key) override;
    double get_real(int key) override;
    long get_int(int key) override;
    void set_real(long key, double value) override;
    void set_string(long key, const char* value) override;

    void build_draw() override;
    // Every run takes this entity's display state first.
    void draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t) override;
    // Moves every path point; recorded first. The runs follow at the next build_draw.
    void translate(const Qe_Tran& t, short mode) override;

    const char* style_name() const { return m_style_name.c_str(); }
    void style_name(const char* name) { m_style_name = name ? name : ""; }
    bool backword() const { return m_backword; }
    void backword(bool on) { m_backword = on; }
    bool is_loop() const { return m_is_loop; }
    void is_loop(bool on) { m_is_loop = on; }
    // Kept and copied; the layout does not read it.
    double offset() const { return m_offset; }
    void offset(double d) { m_offset = d; }
    Qe_Pt_Set& pt_set() { return m_pt_set; }
    const Qe_Pt_Set& pt_set() const { return m_pt_set; }
    void pt_set(const Qe_Pt_Set& path) { m_pt_set = path; }

private:
    void copy_values(const MB_Trace_Text& from);
    // A run of the character at p, turned to angle (radians, before rotate180).
    void add_run(const std::string& character, const Qe_Pt& p, double angle);

    std::string m_style_name;
    bool m_backword = false;
    double m_offset = 0.0;
    bool m_is_loop = false;
    Qe_Pt_Set m_pt_set;
};

#pragma once

// MB_Arc_Text: a string written along a circular arc. Every character becomes a single-line
// text run of its own, placed on the arc and turned to it; the runs are made again on every
// build_draw. Arc texts have no stream form: their record operations write and read nothing.
//
// Placement modes (att), with a the start of the usable arc (start angle plus the right
// offset) and b its end (end angle less the left offset):
//   1  from b clockwise, each character standing on the arc at its angle;
//   8  as 1, the text centred on the middle of the arc;
//   2  from a anticlockwise (with rotate180: from the end angle clockwise), the first
//      character at that end; characters read clockwise, so the text reads in order
//      towards a when it is given reversed (reverse), as this mode is used;
//   4  the characters spread evenly from b to a.
// rotate180 turns every character half a turn and walks the other way. Any other mode, and
// an arc that cannot carry text (no radius, a base-line radius of 0 or less, angles or
// offsets that are not finite), leaves the runs unplaced at the origin.

#include <string>

#include "geometry/point.h"
#include "kernel/text/run_text.h"

class MB_Drawing;

class DRAKMERE_API MB_Arc_Text : public MB_Run_Text {
public:
    MB_Arc_Text();
    MB_Arc_Text(const Qe_Pt& centre, double start_angle, double end_angle, double radius, const char* style_name,
                const char* text);
    // Every value; the copy has no runs until its next build_draw.
    MB_Arc_Text(const MB_Arc_Text& other) = default;
    MB_Arc_Text& operator=(const MB_Arc_Text& other) = default;
    ~MB_Arc_Text() override;

    MB_ID object_id() const override { return ID_ARC_TEXT; }
    // A null target becomes a new arc text; an arc-text target takes every value; other
    // targets are refused.
    bool copy_to(MB_Object*& target) override;
    bool swap_state(MB_Object& other) noexcept override;

    // Point −3 the centre; reals −120 and −121 the angles, −103 the radius, −119 arc
    // offset, −118 right offset, −117 left offset, −116 space, −115 the first run's oblique
    // angle (1.0 without runs), −113 width scale, −112 height; int −211 att; strings −301
    // the text, −303 and −307 the first run's font and big font. Setters record first.
    Qe_Pt get_point(int key) override;
    double get_real(int key) override;
    long get_int(int key) override;
    void set_real(long key, double value) override;
    void set_int(long key, long value) override;
    void set_string(long key, const char* value) override;

    // Makes the runs, gives them the style, height and width scale, places them; the
    // rectangle is their union (collapsed on the centre without runs).
    void build_draw() override;
    void draw_ttf(HDC, Qe_Tran&) {}
    void text_2_ptsets() {}
    bool ttf_to_lines(MB_Drawing*) { return true; }
    // Moves the centre only; recorded first.
    void translate(const Qe_Tran& t, short mode) override;
    void get_pt_and_angle(int, Qe_Pt&, double&) {}

    // Every run takes the drawing's style of that name (the shared default without a
    // drawing), then the entity's height and width scale, and is laid out again.
    void init_text_style(MB_Drawing* drawing, const char* name);

    double radius() const { return m_radius; }
    void radius(double r) { m_radius = r; }
    const Qe_Pt& center_pos() const { return m_center_pos; }
    void center_pos(const Qe_Pt& p) { m_center_pos = p; }
    const char* text_name() const { return m_text_name.c_str(); }
    void text_name(const char* name) { m_text_name = name ? name : ""; }
    double start_angle() const { return m_start_angle; }
    void start_angle(double a) { m_start_angle = a; }
    double end_angle() const { return m_end_angle; }
    void end_angle(double a) { m_end_angle = a; }
    bool reverse() const { return m_reverse; }
    void reverse(bool on) { m_reverse = on; }
    bool outside() const { return m_outside; }
    void outside(bool on) { m_outside = on; }
    double arc_offset() const { return m_arc_offset; }
    void arc_offset(double d) { m_arc_offset = d; }
    double left_offset() const { return m_left_offset; }
    void left_offset(double d) { m_left_offset = d; }
    double right_offset() const { return m_right_offset; }
    void right_offset(double d) { m_right_offset = d; }

private:
    void copy_values(const MB_Arc_Text& from);
    // One run per character, in reverse order when reverse is set.
    void deal_string();
    // False when the arc cannot carry the runs: they stay where they are.
    bool set_pt_and_angle();

    double m_start_angle = 0.0;
    double m_end_angle = 0.0;
    double m_radius = 0.0;
    Qe_Pt m_center_pos;
    std::string m_text_name;
    bool m_reverse = false;
    bool m_outside = true;
    double m_arc_offset = 0.0;
    double m_left_offset = 0.0;
    double m_right_offset = 0.0;
};

#pragma once

// MB_Run_Text: what the texts written as one single-line text run per character share (arc
// texts along a circular arc, path texts along a polyline): the runs, made again on every
// build_draw and owned as working objects; the text; each run's height and width scale; the
// spacing, placement mode and half turn; no stream form; font keys answered from the first
// run; picks and drawing through the runs.

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/drawable.h"
#include "kernel/text/text.h"

class DRAKMERE_API MB_Run_Text : public MB_Drawable {
public:
    using Run_List = std::vector<std::unique_ptr<MB_Text>>;

    ~MB_Run_Text() override;

    MB_Type object_type() const override { return TYPE_TEXT; }
    // Nothing is written or read: success.
    MB_Result serialize(MB_File_IO& file) override;
    MB_Result materialize(const MB_Opcode& opcode, MB_File_IO& file) override;
    MB_Result process(MB_File_IO& file) override;

    // −301 the text, −303 and −307 the first run's font and big font; others the drawable's.
    const char* get_string(int key) override;
    // True as soon as a run is picked.
    char pick(const Qe_Pt& at, Qe_Pt_List& hits, double tolerance, Qe_Pt& nearest, int& kind, int& extra) override;
    void draw_key_point(HDC, Qe_Qdc&, const Qe_Tran&) override {}
    void draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t) override;

    const char* str() const { return m_str.c_str(); }
    void str(const char* text) { m_str = text ? text : ""; }
    bool rotate180() const { return m_rotate180; }
    void rotate180(bool on) { m_rotate180 = on; }
    unsigned long att() const { return m_att; }
    void att(unsigned long a) { m_att = a; }
    double space() const { return m_space; }
    void space(double d) { m_space = d; }
    double height() const { return m_height; }
    void height(double h) { m_height = h; }
    double width_scale() const { return m_width_scale; }
    void width_scale(double w) { m_width_scale = w; }
    const Run_List& text_list() const { return m_text_list; }

protected:
    MB_Run_Text() = default;
    // Every value; the copy has no runs until its next build_draw.
    MB_Run_Text(const MB_Run_Text& other);
    // Every value; the runs are released.
    MB_Run_Text& operator=(const MB_Run_Text& other);
    void copy_run_values(const MB_Run_Text& from);
    // Trades what copy_run_values gives, without allocating; the runs stay.
    void swap_run_values(MB_Run_Text& other) noexcept;

    Run_List m_text_list;
    std::string m_str;
    double m_space = 0.0;
    bool m_rotate180 = false;
    unsigned long m_att = 4;
    double m_height = 0.425;
    double m_width_scale = 1.0;
};

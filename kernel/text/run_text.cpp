/*
 * Gives the texts made of one run per character their common behaviour. Copying and swapping move
 * the run values but leave the run list alone, and the stream form is empty. Font lookups, picks
 * and drawing are answered by walking the runs in m_text_list in order.
 */
#include "kernel/text/run_text.h"

#include <utility>

#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/text/text_runs_p.h"

namespace {
enum : int {
    Key_Font = -303,
    Key_Big_Font = -307,
};
}  // namespace

MB_Run_Text::MB_Run_Text(const MB_Run_Text& other) : MB_Drawable(other)
{
    // m_text_list is not in the initializer list, so the copy starts with no runs and makes them
    // on its next build_draw.
    copy_run_values(other);
}

MB_Run_Text& MB_Run_Text::operator=(const MB_Run_Text& other)
{
    if (this == &other) return *this;
    MB_Drawable::operator=(other);
    copy_run_values(other);
    // The old runs were made from the previous values, so they are dropped; the next build_draw
    // makes new ones.
    text_runs::clear(m_text_list);
    return *this;
}

MB_Run_Text::~MB_Run_Text()
{
    text_runs::clear(m_text_list);
}

void MB_Run_Text::copy_run_values(const MB_Run_Text& from)
{
    m_str = from.m_str;
    m_space = from.m_space;
    m_rotate180 = from.m_rotate180;
    m_att = from.m_att;
    m_height = from.m_height;
    m_width_scale = from.m_width_scale;
}

void MB_Run_Text::swap_run_values(MB_Run_Text& other) noexcept
{
    m_str.swap(other.m_str);
    std::swap(m_space, other.m_space);
    std::swap(m_rotate180, other.m_rotate180);
    std::swap(m_att, other.m_att);
    std::swap(m_height, other.m_height);
    std::swap(m_width_scale, other.m_width_scale);
}

MB_Result MB_Run_Text::serialize(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Run_Text::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Run_Text::process(MB_File_IO& file)
{
    // Only the shared entity processing is done here; serialize and materialize write and read
    // nothing for this kind.
    return mb_process_entity(*this, file);
}

const char* MB_Run_Text::get_string(int key)
{
    if (key == mb_key::Text) return str();
    // While there are no runs, the font keys fall through to the drawable's answer.
    if ((key == Key_Font || key == Key_Big_Font) && !m_text_list.empty())
        return text_runs::first_run_font_name(m_text_list, key == Key_Big_Font);
    return MB_Drawable::get_string(key);
}

char MB_Run_Text::pick(const Qe_Pt& at, Qe_Pt_List& hits, double tol, Qe_Pt& nearest, int& kind, int& extra)
{
    for (const auto& run : m_text_list)
        if (run->pick(at, hits, tol, nearest, kind, extra)) return 1;
    return 0;
}

void MB_Run_Text::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    for (const auto& run : m_text_list) run->draw(hdc, qdc, t);
}

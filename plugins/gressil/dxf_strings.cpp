#include "plugins/gressil/dxf_strings.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Drakmere.h"
#include "geometry/thread_scratch.h"
#include "platform/codepage.h"

namespace {

bool double_byte_code_page(unsigned cp)
{
    return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

// The bytes of a character in the code page (one, or a lead and a trail byte, in the low
// bytes of the result); 0 when the code page lacks it, or holds it in a form a reader of
// that code page does not decode (the single byte 0x80 of CP936 is no GBK). Each thread keeps
// what it has looked up: the conversion opens a converter every call. The cache is held without
// a destructor of its own, whose first use in a thread could abort for want of memory.
struct Encoded_Cache {
    unsigned cp = 0;
    std::unordered_map<char16_t, unsigned> map;
};

unsigned encoded(unsigned cp, char16_t c)
{
    thread_local Encoded_Cache* t_cache = nullptr;
    Encoded_Cache& held = thread_scratch(t_cache);
    unsigned& cache_cp = held.cp;
    std::unordered_map<char16_t, unsigned>& cache = held.map;
    if (cache_cp != cp) {
        cache.clear();
        cache_cp = cp;
    }
    if (auto it = cache.find(c); it != cache.end()) return it->second;
    char bytes[8] = {};
    BOOL lost = 0;
    const WCHAR unit = static_cast<WCHAR>(c);
    const int n = WideCharToMultiByte(cp, 0, &unit, 1, bytes, static_cast<int>(sizeof bytes), nullptr, &lost);
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    unsigned value = 0;
    if (!lost && n == 2 && dxf_lead_byte(cp, b0) && b1 >= 0x40 && b1 != 0x7F)
        value = (unsigned(b0) << 8) | b1;
    else if (!lost && n == 1 && b0 >= 0x80 && (!double_byte_code_page(cp) || (cp == 932 && b0 >= 0xA1 && b0 <= 0xDF)))
        value = b0;
    cache.emplace(c, value);
    return value;
}

// Appends c when the file can hold it as it is: printable ASCII, a control character as a
// blank, a character of the code page as its bytes; false for any other.
bool append_plain(std::string& out, char32_t c, unsigned cp)
{
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
        return true;
    }
    if (c < 0x20 || c == 0x7F) {
        out += ' ';
        return true;
    }
    if (cp != 0 && c <= 0xFFFF) {
        if (const unsigned b = encoded(cp, static_cast<char16_t>(c))) {
            if (b > 0xFF) out += static_cast<char>(b >> 8);
            out += static_cast<char>(b & 0xFF);
            return true;
        }
    }
    return false;
}

// A character of a text: as it is, else as \U+XXXX, which has four digits in readers: one
// beyond U+FFFF, which no code of theirs holds, is the replacement character.
void append_code_point(std::string& out, char32_t c, unsigned cp)
{
    if (append_plain(out, c, cp)) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(c <= 0xFFFF ? c : 0xFFFD));
    out += buf;
}

// A character of a text value: a caret and a backslash as readers show them.
void append_text_char(std::string& out, char32_t c, unsigned cp)
{
    if (c == U'^')
        out += "^ ";
    else if (c == U'\\')
        out += "\\U+005C";  // the caller knows what follows: this one may start a code
    else
        append_code_point(out, c, cp);
}

int hex_value(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The code point of units[i] (a surrogate pair taken whole, a lone surrogate as U+FFFD); i is
// left on the last unit read.
char32_t code_point_at(const char16_t* units, int n, int& i)
{
    const char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        ++i;
        return 0x10000 + ((c - 0xD800) << 10) + (units[i] - 0xDC00);
    }
    return c >= 0xD800 && c < 0xE000 ? 0xFFFD : c;
}

// Appends the code at units[i] when it is \U+XXXX or \u+XXXX (i left on its last unit);
// false otherwise. A character the code page holds goes out as its bytes, as the kernel
// reads the code as that character.
bool append_unicode_code(std::string& out, const char16_t* units, int n, int& i, unsigned cp)
{
    if (i + 6 >= n || (units[i + 1] != u'U' && units[i + 1] != u'u') || units[i + 2] != u'+') return false;
    char buf[8] = "\\U+";
    char32_t c = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(units[i + 3 + k]);
        if (v < 0) return false;
        buf[3 + k] = "0123456789ABCDEF"[v];
        c = c * 16 + static_cast<char32_t>(v);
    }
    if (cp != 0 && c >= 0x80 && !(c >= 0xD800 && c < 0xE000) && encoded(cp, static_cast<char16_t>(c)))
        append_code_point(out, c, cp);
    else
        out.append(buf, 7);
    i += 6;
    return true;
}

// Appends the character of the code at units[i] when it is \M+nXXXX or \m+nXXXX, the
// double-byte code XXXX of the ANSI code page as the kernel's texts read it (i left on its last
// unit); false otherwise.
bool append_double_byte_code(std::string& out, const char16_t* units, int n, int& i, unsigned cp)
{
    if (i + 7 >= n || (units[i + 1] != u'M' && units[i + 1] != u'm') || units[i + 2] != u'+' || units[i + 3] < 0x20 ||
        units[i + 3] >= 0x7F)
        return false;
    char code[9] = {};
    for (int k = 0; k < 8; ++k) {
        if (k >= 4 && hex_value(units[i + k]) < 0) return false;
        code[k] = static_cast<char>(units[i + k]);
    }
    const std::u16string wide = mb_text_to_utf16(code);
    if (wide.empty()) return false;
    // A backslash or a caret it stands for is a character, as one of the text is.
    for (int k = 0; k < static_cast<int>(wide.size()); ++k)
        append_text_char(out, code_point_at(wide.data(), static_cast<int>(wide.size()), k), cp);
    i += 7;
    return true;
}

}  // namespace

unsigned dxf_code_page()
{
    const unsigned cp = GetACP();
    const bool named = cp == 874 || double_byte_code_page(cp) || (cp >= 1250 && cp <= 1258);
    return named ? cp : 0;
}

std::string dxf_code_page_name(unsigned code_page)
{
    return "ANSI_" + std::to_string(code_page == 0 ? 1252 : code_page);
}

bool dxf_lead_byte(unsigned code_page, unsigned char b)
{
    if (code_page == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return double_byte_code_page(code_page) && b >= 0x81 && b <= 0xFE;
}

std::u16string_view dxf_units(const MB_String& s)
{
    const char16_t* units = s.unicode();
    int n = 0;
    while (units && n < s.length() && units[n]) ++n;
    return std::u16string_view(units ? units : u"", static_cast<std::size_t>(n));
}

std::string dxf_escape(const char16_t* units, int n, unsigned code_page)
{
    std::string out;
    if (!units) return out;
    for (int i = 0; i < n; ++i) {
        if (units[i] == u'\\') {
            if (append_unicode_code(out, units, n, i, code_page) || append_double_byte_code(out, units, n, i, code_page))
                continue;
            // Readers decode \U+ and \M+ after a backslash, whatever follows them: only such
            // a backslash is escaped, any other they show as it is.
            const bool starts_code = i + 2 < n && units[i + 2] == u'+' &&
                                     (units[i + 1] == u'U' || units[i + 1] == u'u' || units[i + 1] == u'M' ||
                                      units[i + 1] == u'm');
            out += starts_code ? "\\U+005C" : "\\";
            continue;
        }
        append_text_char(out, code_point_at(units, n, i), code_page);
    }
    return out;
}

std::string dxf_table_name(const char16_t* units, int n, std::string_view fallback, unsigned code_page)
{
    // No backslash in a name: readers take a name with one for damage (and do not decode
    // codes there), so a character the code page lacks is written as its code point, U+XXXX.
    std::string out;
    for (int i = 0; units && i < n; ++i) {
        const char32_t c = code_point_at(units, n, i);
        if (c < 0x80 && c != 0 && std::strchr("<>/\\\":;?*|=`", static_cast<char>(c))) {
            out += '_';
        } else if (!append_plain(out, c, code_page)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    out = dxf_name_prefix(out, k_dxf_name_bytes, code_page);
    while (!out.empty() && out.front() == ' ') out.front() = '_';
    // A blank at the end is a byte of its own: a trail byte is never one.
    while (!out.empty() && out.back() == ' ') out.back() = '_';
    return out.empty() ? std::string(fallback) : out;
}

std::string dxf_name_prefix(std::string_view name, std::size_t bytes, unsigned code_page)
{
    std::size_t end = 0;
    while (end < name.size()) {
        const std::size_t step = dxf_lead_byte(code_page, static_cast<unsigned char>(name[end])) ? 2 : 1;
        if (end + step > bytes || end + step > name.size()) break;
        end += step;
    }
    return std::string(name.substr(0, end));
}

std::string dxf_table_name(const MB_String& name, std::string_view fallback, unsigned code_page)
{
    const std::u16string_view units = dxf_units(name);
    return dxf_table_name(units.data(), static_cast<int>(units.size()), fallback, code_page);
}

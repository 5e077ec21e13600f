#pragma once

// Names and texts as a DXF file holds them: in the bytes of the file's code page
// ($DWGCODEPAGE), which is the kernel's own ANSI code page where DXF has a name for it, with
// \U+XXXX only for the characters that code page cannot hold. Readers decode the file's bytes
// first and its codes after, so a trail byte that looks like a backslash or a brace stays part
// of its character.

#include <cstddef>
#include <string>
#include <string_view>

class MB_String;

// The code page the file is written in: the kernel's ANSI code page when DXF names it
// (ANSI_874, 932, 936, 949, 950, 1250 to 1258), else 0: ASCII, every other character as
// \U+XXXX.
unsigned dxf_code_page();
// Its $DWGCODEPAGE value: "ANSI_936"; "ANSI_1252" for 0.
std::string dxf_code_page_name(unsigned code_page);

// The units of a kernel string up to its first NUL: widened 8-bit text is NUL-padded up to
// its byte count, which is not its count of units.
std::u16string_view dxf_units(const MB_String& s);

// A text value for DXF: printable ASCII stays, a character the code page holds is its bytes
// there, every other character becomes \U+XXXX; control characters become blanks. UTF-16
// input is given as units; a surrogate pair becomes one code point, and one beyond U+FFFF,
// which readers' four-digit codes cannot hold, is written as U+FFFD, as a lone surrogate is.
// A caret is written "^ ": readers take a caret and the character after it for a control
// character. A backslash that starts a code the kernel's texts read as one character (\U+ or
// \u+ and four hexadecimal digits) is written as that code in the form readers decode (\U+
// and upper-case digits), and so is \M+nXXXX (a double-byte code of the ANSI code page, with
// four hexadecimal digits) as its character; any other backslash that readers would take for
// the start of a code (\U+, \M+, in either case) is written as \U+005C, and the rest as they
// are.
std::string dxf_escape(const char16_t* units, int n, unsigned code_page);
// The same for a table entry's name, where a caret is a character and no backslash may be:
// the characters DXF forbids in names (<>/\":;?*|=`), backslashes among them, and blanks at
// either end become '_', a character the code page lacks is written U+XXXX (its code point),
// the name is cut to DXF's k_dxf_name_bytes, and an empty name becomes the fallback.
std::string dxf_table_name(const char16_t* units, int n, std::string_view fallback, unsigned code_page);
std::string dxf_table_name(const MB_String& name, std::string_view fallback, unsigned code_page);

// The longest name DXF's tables take, in bytes.
constexpr std::size_t k_dxf_name_bytes = 255;
// The longest prefix of a name in the code page of at most that many bytes that ends on a
// whole character.
std::string dxf_name_prefix(std::string_view name, std::size_t bytes, unsigned code_page);

// Whether byte b of a string in the code page starts a character of two bytes.
bool dxf_lead_byte(unsigned code_page, unsigned char b);

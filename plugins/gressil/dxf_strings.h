#pragma once

// Names and texts as a DXF file holds them: in the bytes of the file's code page
// ($DWGCODEPAGE), which is the kernel's own ANSI code page where DXF has a name for it, with
// \U+XXXX only for the characters that code page cannot hold. Readers decode the file's bytes
// first and its codes after, so a trail byte that looks like a backslash or a brace stays part
// of its character.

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

// A name or a text value for DXF: printable ASCII stays, a character the code page holds is
// its bytes there, every other character becomes \U+XXXX; control characters become blanks.
// UTF-16 input is given as units; a surrogate pair becomes one code point, which beyond
// U+FFFF is written with as many hexadecimal digits as it needs, and a lone surrogate becomes
// U+FFFD. A caret is written "^ ": readers take a caret and the character after it for a
// control character. A backslash that starts a code the kernel's texts read as one character
// (\U+ or \u+ and four hexadecimal digits) is written as that code in the form readers decode
// (\U+ and upper-case digits), and so is \M+nXXXX (a double-byte code of the ANSI code page,
// with four hexadecimal digits) as its character; any other backslash is written as \U+005C,
// so that readers show it and never take what follows for a code.
std::string dxf_escape(const char16_t* units, int n, unsigned code_page);
// The same for a table entry's name, where a caret is a character: the characters DXF forbids
// in names (<>/\":;?*|=`), backslashes among them, and blanks at either end become '_', and an
// empty name becomes the fallback. Only the escapes of characters beyond the code page hold a
// backslash.
std::string dxf_table_name(const char16_t* units, int n, std::string_view fallback, unsigned code_page);
std::string dxf_table_name(const MB_String& name, std::string_view fallback, unsigned code_page);

// Whether byte b of a string in the code page starts a character of two bytes.
bool dxf_lead_byte(unsigned code_page, unsigned char b);

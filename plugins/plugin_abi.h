#pragma once

// The binary interface between the converter and its outside import and export libraries.
// The converter loads each library at run time from the kernel's folder and looks up its one
// entry point by name, so the names and signatures below are the whole contract. Both entry
// points take the file path as 8-bit text in the ANSI code page, reach the drawing through the
// kernel's active operation, and return 1 when they did their job, 0 otherwise. No exception
// may leave an entry point.

#define PLOTWANE_PLUGIN_API extern "C" __attribute__((visibility("default")))

// File names of the two libraries in the kernel's folder.
inline constexpr char k_import_library_name[] = "Mondrik.so";
inline constexpr char k_export_library_name[] = "Gressil.so";

// Names of the entry points.
inline constexpr char k_import_entry_name[] = "import_dwf2006";
inline constexpr char k_export_entry_name[] = "export_acad_file";

// Fills the active operation's drawing from the source file. The converter passes 0.
using import_dwf2006_fn = int (*)(const char* source, int mode);
// Writes the active operation's drawing to the target file. The converter passes 0 and 23.
using export_acad_file_fn = int (*)(const char* target, int mode, int version);

PLOTWANE_PLUGIN_API int import_dwf2006(const char* source, int mode);
PLOTWANE_PLUGIN_API int export_acad_file(const char* target, int mode, int version);

// What the export finds. An export library that declares nothing gets the drawing as the
// converter's own road leaves it: every entity laid out (build_draw: display nodes, edge
// points), the view fitted, and, with text explosion, every single-line text (MB_Text) of the
// entity list that has a display node replaced by its outline chains and, for a filled font,
// a "_SOLID" hatch, appended text by text at the tail of the list; the texts are deleted.
//
// An export library may ask for a faster hand-over by exporting k_export_hand_over_name, a
// constant unsigned with k_export_reads_trailing set. It then finds every entity laid out only
// as far as its rectangle (build_extent: rectangle and hidden flag; no display node and no
// edge points, so it lays out what it draws from those itself), and the exploded texts not in
// the list: their chains and hatches come after it from the drawing's trailing source
// (MB_Drawing::trailing_entities, kernel/database/entity_source.h), which it must read after
// the entity list. Other bits are ignored.
inline constexpr char k_export_hand_over_name[] = "export_acad_file_hand_over";
inline constexpr unsigned k_export_reads_trailing = 1u;
PLOTWANE_PLUGIN_API const unsigned export_acad_file_hand_over;

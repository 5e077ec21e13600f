#pragma once

// Entities a drawing gives out after its entity list, made only when asked for. A host that
// makes a great many entities for one pass over the drawing alone (the conversion road's
// exploded texts, written once and never drawn) hands them out a few at a time, in their
// order, instead of holding every one of them in the list until the pass ends. A pass that
// walks the entity list and then the source sees what it would see had the entities been
// appended at the list's tail.
//
// A pass that only reads them (an export) may take them through a reader instead: the source
// then need not make the chains and solid fills that are most of what it gives. It hands
// over their points with an entity of their kind that carries the rest of what they are
// (colour, layer and every other property), and what the reader writes of them is what it
// would write of the entities themselves.

#include <cstddef>

#include "geometry/rect.h"
#include "kernel/drakmere_api.h"

class MB_Drawable;
class MB_Object_List;
class Qe_Pt;

class DRAKMERE_API MB_Entity_Reader {
public:
    MB_Entity_Reader() = default;
    MB_Entity_Reader(const MB_Entity_Reader&) = delete;
    MB_Entity_Reader& operator=(const MB_Entity_Reader&) = delete;
    virtual ~MB_Entity_Reader();

    // An entity, laid out as far as its rectangle; the source keeps it.
    virtual void entity(MB_Drawable& d) = 0;
    // An open chain (MB_Lines) through the n points (two or more), its properties those of
    // like, a chain without points.
    virtual void chain(MB_Drawable& like, const Qe_Pt* points, int n) = 0;
    // A solid hatch ("_SOLID", MB_Hatch) of `loops` loops, each a ring of three or more finite
    // points that does not repeat its first one at its end: loop k is points [ends[k − 1],
    // ends[k]), the first from 0. Its properties are those of like, a hatch without loops.
    virtual void solid_fill(MB_Drawable& like, const Qe_Pt* points, const std::size_t* ends, std::size_t loops) = 0;
};

class DRAKMERE_API MB_Entity_Source {
public:
    MB_Entity_Source() = default;
    MB_Entity_Source(const MB_Entity_Source&) = delete;
    MB_Entity_Source& operator=(const MB_Entity_Source&) = delete;
    virtual ~MB_Entity_Source();

    // The union of the rectangles of the entities it gives out, before or after they are
    // given, whose corners are finite (an entity whose rectangle is not finite counts for
    // nothing); false, out unchanged, when there is none.
    [[nodiscard]] virtual bool extents(Qe_Rect& out) const = 0;
    // Appends the next entities, in their order and laid out as far as their rectangles, at
    // the tail of list, which the caller owns with them from then on; false, appending
    // nothing, when no entity is left. The caller deletes what it took before asking again,
    // so that their memory serves the next ones.
    [[nodiscard]] virtual bool next(MB_Object_List& list) = 0;
    // The same entities to a reader, in the same order and as many at a time; false, giving
    // nothing, when none is left. By default they are made as next(list) makes them, each is
    // given to reader.entity() and then deleted.
    [[nodiscard]] virtual bool next(MB_Entity_Reader& reader);
};

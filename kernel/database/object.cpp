/*
 * Base behaviour shared by every drawing object. Construction reports the object to the undo
 * record, and destruction clears any undo steps that still name it. lose and lose_member take an
 * object out of its list and delete it unless the record kept it. The keyed getters and setters,
 * cloning and state trading have default versions that give neutral values or do nothing.
 */
#include "kernel/database/object.h"

#include "kernel/database/object_list.h"
#include "kernel/database/operation_context.h"

MB_Object::MB_Object()
{
    create_cmd();
}

MB_Object::MB_Object(const MB_Object& other) : m_next(other.m_next), m_prev(other.m_prev) {}

MB_Object& MB_Object::operator=(const MB_Object&)
{
    return *this;
}

MB_Object::~MB_Object()
{
    if (m_undo_refs > 0) api_rec_forget(this);
}

void MB_Object::lose(MB_Object_List& list)
{
    // delete_cmd runs before the unlink, so the deletion step already names the object when the
    // list reports it leaving, and undo can put it back where it was.
    const bool held = delete_cmd();
    list.remove(this);
    // Also when recording: a creation cancelled within the same command leaves nothing
    // that would ever free the object.
    if (!held) delete this;
}

void MB_Object::lose_member(MB_Object_List& list)
{
    const bool held = delete_cmd();
    list.remove_member(this);
    if (!held) delete this;
}

MB_Result MB_Object::skip_operand(const MB_Opcode& opcode, MB_File_IO& file)
{
    // The base skips an operand by reading it as materialize would, so the stream advances past
    // the same bytes.
    return materialize(opcode, file);
}

bool MB_Object::copy_to(MB_Object*&)
{
    return true;
}

void MB_Object::prepare_swap(MB_Object&) {}

bool MB_Object::swap_state(MB_Object&) noexcept
{
    return false;
}

Qe_Pt MB_Object::get_point(int)
{
    return Qe_Pt();
}

double MB_Object::get_real(int)
{
    return 0.0;
}

long MB_Object::get_int(int)
{
    return 0;
}

const char* MB_Object::get_string(int)
{
    return nullptr;
}

void MB_Object::set_real(long, double) {}
void MB_Object::set_int(long, long) {}
void MB_Object::set_point(long, const Qe_Pt&) {}
void MB_Object::set_string(long, const char*) {}

bool MB_Object::is_drawable() const
{
    // The drawables are TYPE_GEOMETRY to TYPE_REFERENCE: TYPE_TEXT (7) counts, TYPE_FRAMING (5)
    // does not.
    const MB_Type t = object_type();
    return t >= TYPE_GEOMETRY && t <= TYPE_REFERENCE;
}

void MB_Object::create_cmd()
{
    api_rec_create(this);
}

bool MB_Object::delete_cmd()
{
    return api_rec_delete(this);
}

void MB_Object::modify_cmd()
{
    api_rec_modify(this);
}

MB_Attribute::~MB_Attribute() = default;

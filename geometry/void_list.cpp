/*
 * Implements the doubly linked list behind Qe_Void_List: the list keeps head and tail pointers,
 * and each node links to both neighbours. Every add, insert and unlink updates both link
 * directions and both ends together, so head and tail are either both null or both set. Index
 * operations go through node_at, which walks from the head. Copies build fresh nodes through
 * append, and clear deletes only nodes, never the items they point at.
 */
#include "geometry/void_list.h"

#include <utility>

Qe_Void_List::Qe_Void_List(const Qe_Void_List& other) { append(other); }

Qe_Void_List& Qe_Void_List::operator=(const Qe_Void_List& other)
{
    // copy clears this list and then appends other's items; the guard stops a self-assignment from
    // emptying its own source.
    if (this != &other) other.copy(*this);
    return *this;
}

Qe_Void_List::~Qe_Void_List() { clear(); }

void Qe_Void_List::swap(Qe_Void_List& other) noexcept
{
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
}

void Qe_Void_List::clear()
{
    Qe_Void_Node* n = m_head;
    while (n) {
        // The successor is read first because the node's memory is gone after delete.
        Qe_Void_Node* next = n->next();
        delete n;
        n = next;
    }
    m_head = m_tail = nullptr;
}

int Qe_Void_List::count() const
{
    int c = 0;
    for (Qe_Void_Node* n = m_head; n; n = n->next()) ++c;
    return c;
}

void* Qe_Void_List::first() const { return m_head ? m_head->entity() : nullptr; }

void* Qe_Void_List::last() const { return m_tail ? m_tail->entity() : nullptr; }

// A negative i gives null, and so does any i of count or more: for three nodes, i = 3 steps past
// the tail to null.
Qe_Void_Node* Qe_Void_List::node_at(int i) const
{
    if (i < 0) return nullptr;
    Qe_Void_Node* n = m_head;
    while (n && i-- > 0) n = n->next();
    return n;
}

void* Qe_Void_List::get(int i) const
{
    Qe_Void_Node* n = node_at(i);
    return n ? n->entity() : nullptr;
}

bool Qe_Void_List::contains(void* p) const { return find(p) >= 0; }

int Qe_Void_List::find(void* p) const
{
    int i = 0;
    for (Qe_Void_Node* n = m_head; n; n = n->next(), ++i)
        if (n->entity() == p) return i;
    return -1;
}

bool Qe_Void_List::add(void* p)
{
    auto* n = new Qe_Void_Node(p);
    // A null tail means an empty list, since head and tail are always set and cleared together.
    if (!m_tail) {
        m_head = m_tail = n;
    } else {
        n->previous(m_tail);
        m_tail->next(n);
        m_tail = n;
    }
    return true;
}

Qe_Void_Node* Qe_Void_List::take_head() noexcept
{
    Qe_Void_Node* n = m_head;
    if (!n) return nullptr;
    m_head = n->next();
    if (m_head)
        m_head->previous(nullptr);
    else
        m_tail = nullptr;
    // The taken node keeps no link into the list; its previous link is already null because it was
    // the head.
    n->next(nullptr);
    return n;
}

void Qe_Void_List::append_node(Qe_Void_Node* node, void* p) noexcept
{
    node->entity(p);
    // Both links are reset, so links left over from another list cannot survive here.
    node->next(nullptr);
    node->previous(m_tail);
    if (m_tail)
        m_tail->next(node);
    else
        m_head = node;
    m_tail = node;
}

bool Qe_Void_List::addHead(void* p)
{
    auto* n = new Qe_Void_Node(p);
    if (!m_head) {
        m_head = m_tail = n;
    } else {
        n->next(m_head);
        m_head->previous(n);
        m_head = n;
    }
    return true;
}

bool Qe_Void_List::addIfAbsent(void* p)
{
    if (contains(p)) return false;
    return add(p);
}

bool Qe_Void_List::insert(void* p, int i)
{
    Qe_Void_Node* at = node_at(i);
    // Because node_at gives null for negative indices too, insert(p, -1) appends, as does
    // insert(p, count()).
    if (!at) return add(p);  // past the end, or an empty list
    return insert(p, at);
}

bool Qe_Void_List::insert(void* p, Qe_Void_Node* before)
{
    if (!before) return add(p);
    auto* n = new Qe_Void_Node(p);
    Qe_Void_Node* prev = before->previous();
    n->next(before);
    n->previous(prev);
    before->previous(n);
    // The new node takes before's place; only when before was the head does m_head move, and
    // m_tail never changes because before still follows the new node.
    if (prev)
        prev->next(n);
    else
        m_head = n;
    return true;
}

bool Qe_Void_List::put(void* p, int i)
{
    Qe_Void_Node* at = node_at(i);
    // As with insert, a negative or past-the-end index appends instead of replacing.
    if (!at) return add(p);
    at->entity(p);
    return true;
}

void Qe_Void_List::unlink(Qe_Void_Node* node)
{
    Qe_Void_Node* prev = node->previous();
    Qe_Void_Node* next = node->next();
    if (prev)
        prev->next(next);
    else
        m_head = next;
    if (next)
        next->previous(prev);
    else
        m_tail = prev;
    delete node;
}

bool Qe_Void_List::removeAt(int i)
{
    Qe_Void_Node* at = node_at(i);
    if (!at) return false;
    unlink(at);
    return true;
}

bool Qe_Void_List::removeValue(void* p)
{
    // Only the first match is removed; returning straight away also avoids reading n->next() from
    // a node that unlink has just deleted.
    for (Qe_Void_Node* n = m_head; n; n = n->next())
        if (n->entity() == p) {
            unlink(n);
            return true;
        }
    return false;
}

Qe_Void_Node* Qe_Void_List::remove_node(Qe_Void_Node* node)
{
    if (!node) return nullptr;
    // The successor is read before unlink deletes the node.
    Qe_Void_Node* next = node->next();
    unlink(node);
    return next;
}

void Qe_Void_List::copy(Qe_Void_List& dest) const
{
    if (&dest == this) return;
    dest.clear();
    dest.append(*this);
}

void Qe_Void_List::append(const Qe_Void_List& src)
{
    // Walk src up to its current tail, so appending a list to itself ends.
    Qe_Void_Node* last = src.m_tail;
    for (Qe_Void_Node* n = src.m_head; n; n = n->next()) {
        add(n->entity());
        if (n == last) break;
    }
}

void Qe_Void_List::reverse()
{
    // The copy supplies the items tail-first while this list is rebuilt, so reversing briefly
    // allocates a second chain.
    Qe_Void_List items(*this);
    clear();
    for (Qe_Void_Node* n = items.m_tail; n; n = n->previous()) add(n->entity());
}

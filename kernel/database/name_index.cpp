#include "kernel/database/name_index_p.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "kernel/database/mb_string.h"
#include "kernel/database/object.h"

namespace {

// The key of an entry without an 8-bit name; no name folds to it (it holds a NUL byte).
const std::string k_unnamed(1, '\0');

}  // namespace

MB_Name_Index::MB_Name_Index(MB_Object_List& list, Name_Of name_of, Name_String_Of name_string_of)
    : m_list(list), m_name_of(name_of), m_name_string_of(name_string_of)
{
    m_list.observer(this);
}

MB_Name_Index::~MB_Name_Index()
{
    if (m_list.observer() == this) m_list.observer(nullptr);
}

namespace {

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

std::size_t MB_Name_Index::Folded_Hash::operator()(std::string_view name) const
{
    // FNV-1a over the folded bytes.
    std::size_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(folded(c))) * 1099511628211ull;
    return h;
}

bool MB_Name_Index::Folded_Equal::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

std::string MB_Name_Index::key(const char* name)
{
    if (!name) return k_unnamed;
    // ASCII case only: bytes of multi-byte text compare exactly, whatever the locale.
    std::string k(name);
    for (char& c : k) c = folded(c);
    return k;
}

void MB_Name_Index::watch(MB_Object* obj, bool on)
{
    if (!m_name_string_of) return;
    if (MB_String* name = m_name_string_of(obj)) name->watched(on);
}

void MB_Name_Index::linked(MB_Object* obj)
{
    m_last = nullptr;
    // While dirty, the rebuild that comes first watches every member.
    if (m_dirty) return;
    watch(obj, true);
    // The object is in the list already: an index that cannot get the memory to take it in
    // is rebuilt at its next lookup instead of failing the link after the fact.
    try {
        std::string k = key(m_name_of(obj));
        auto [it, added] = m_key_of.try_emplace(obj, k);
        if (!added) {
            // Linked again without leaving: the list's chain was rebuilt around it.
            m_dirty = true;
            return;
        }
        m_by_key[std::move(k)].push_back(obj);
    } catch (const std::bad_alloc&) {
        m_dirty = true;
    }
}

void MB_Name_Index::unlinking(MB_Object* obj)
{
    m_last = nullptr;
    if (m_dirty) return;
    watch(obj, false);
    auto it = m_key_of.find(obj);
    if (it == m_key_of.end()) return;
    auto entries = m_by_key.find(it->second);
    if (entries != m_by_key.end()) {
        std::vector<MB_Object*>& v = entries->second;
        v.erase(std::find(v.begin(), v.end(), obj));
        if (v.empty()) m_by_key.erase(entries);
    }
    m_key_of.erase(it);
}

void MB_Name_Index::rebuild()
{
    m_by_key.clear();
    m_key_of.clear();
    m_dirty = false;
    m_last = nullptr;
    // Read before the names are: a change made meanwhile is seen by the next lookup.
    m_built_at = MB_String::watched_changes();
    for (MB_Object* o = m_list.get_head(); o; o = o->next()) linked(o);
}

bool MB_Name_Index::still_named(const std::vector<MB_Object*>& entries, const std::string& k)
{
    for (MB_Object* o : entries) {
        const char* name = m_name_of(o);
        if (!name ? k != k_unnamed : !Folded_Equal()(name, k)) return false;
    }
    return true;
}

MB_Object* MB_Name_Index::find(const char* name, bool exact)
{
    if (!name) return nullptr;
    // A member renamed in place is under its old key, and may now come before the entry of
    // its new name: what was indexed before the change is not trusted.
    if (m_built_at != MB_String::watched_changes()) m_dirty = true;
    // A drawing's entities name their layer one after another, mostly the one before: the
    // entry found last answers again while no member joined, left or was renamed and it is
    // still named as asked. The first of its key answers an exact lookup of its name too;
    // the first of a name does not answer a lookup by its key.
    if (m_last && !m_dirty && (exact || !m_last_exact))
        if (const char* now = m_name_of(m_last); now && std::strcmp(now, name) == 0) return m_last;
    MB_Object* found = find_indexed(name, exact);
    m_last = found;
    m_last_exact = exact;
    return found;
}

MB_Object* MB_Name_Index::find_indexed(const char* name, bool exact)
{
    const std::string_view looked_up(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_dirty) rebuild();
        auto it = m_by_key.find(looked_up);
        if (it == m_by_key.end()) return nullptr;
        // The usual case, one entry named as asked, byte for byte: its name gives the key
        // the name was found under, so it is still named so.
        if (it->second.size() == 1) {
            MB_Object* only = it->second.front();
            const char* now = m_name_of(only);
            if (now && std::strcmp(now, name) == 0) return only;
        }
        if (!still_named(it->second, it->first)) {
            m_dirty = true;
            continue;
        }
        // The usual case, one entry of the name: no set to build.
        if (it->second.size() == 1) {
            MB_Object* only = it->second.front();
            return !exact || std::strcmp(m_name_of(only), name) == 0 ? only : nullptr;
        }
        std::unordered_set<const MB_Object*> matching;
        for (MB_Object* o : it->second)
            if (!exact || std::strcmp(m_name_of(o), name) == 0) matching.insert(o);
        if (matching.empty()) return nullptr;
        if (matching.size() == 1) return const_cast<MB_Object*>(*matching.begin());
        // Several entries of one name: the first in list order.
        for (MB_Object* o = m_list.get_head(); o; o = o->next())
            if (matching.count(o)) return o;
        m_dirty = true;  // the chain no longer holds what was indexed
    }
    return nullptr;
}

bool MB_Name_Index::contains(const MB_Object* obj)
{
    if (m_dirty) rebuild();
    return obj && m_key_of.count(obj) != 0;
}

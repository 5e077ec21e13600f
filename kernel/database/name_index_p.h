#pragma once

// A name index over one of the drawing's table lists (layers, blocks, line types, text
// styles), kept in step with the list through its observer hooks, so that resolving a
// name while a large drawing loads is not a walk of the whole table. A name may also be
// set in place, with no word to the list: the index watches its members' names
// (MB_String::watched) and is built again after any watched name changed.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/database/object_list.h"

class MB_String;

class MB_Name_Index final : public MB_List_Observer {
public:
    // The 8-bit name of an entry, null for one without.
    using Name_Of = const char* (*)(MB_Object*);
    // The string that holds an entry's name, to be watched; null for entries that count
    // the changes of their names themselves (MB_String::note_watched_change).
    using Name_String_Of = MB_String* (*)(MB_Object*);

    MB_Name_Index(MB_Object_List& list, Name_Of name_of, Name_String_Of name_string_of);
    ~MB_Name_Index() override;
    MB_Name_Index(const MB_Name_Index&) = delete;
    MB_Name_Index& operator=(const MB_Name_Index&) = delete;

    void linked(MB_Object* obj) override;
    void unlinking(MB_Object* obj) override;
    void changed() override
    {
        m_dirty = true;
        m_last = nullptr;
    }

    // The first entry in list order whose name equals name ignoring ASCII case, or, with
    // exact, byte for byte; null when none or for a null name. One thread at a time: a lookup
    // may rebuild the index and keeps what it found.
    MB_Object* find(const char* name, bool exact);
    // True when obj is a member of the list.
    bool contains(const MB_Object* obj);

private:
    // Keys are names with ASCII letters folded to lower case; a name is looked up as it
    // stands, folded as it is hashed and compared, so that a lookup allocates nothing.
    struct Folded_Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct Folded_Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    static std::string key(const char* name);
    void rebuild();
    void watch(MB_Object* obj, bool on);
    MB_Object* find_indexed(const char* name, bool exact);
    // Candidates whose name still gives key; false when an entry was renamed in place
    // since it was indexed (then the index is rebuilt).
    bool still_named(const std::vector<MB_Object*>& entries, const std::string& key);

    MB_Object_List& m_list;
    Name_Of m_name_of;
    Name_String_Of m_name_string_of;
    bool m_dirty = true;
    // MB_String::watched_changes() when the index was built: any change since may have
    // renamed a member.
    unsigned long m_built_at = 0;
    // Entries by their case-folded name, and each member with the key it was indexed
    // under (entries without an 8-bit name are members under no key).
    std::unordered_map<std::string, std::vector<MB_Object*>, Folded_Hash, Folded_Equal> m_by_key;
    std::unordered_map<const MB_Object*, std::string> m_key_of;
    // What find gave last, and whether it was asked for exactly.
    MB_Object* m_last = nullptr;
    bool m_last_exact = false;
};

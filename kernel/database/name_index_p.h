#pragma once

// A name index over one of the drawing's table lists (layers, blocks, line types, text
// styles), kept in step with the list through its observer hooks, so that resolving a
// name while a large drawing loads is not a walk of the whole table.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/database/object_list.h"

class MB_Name_Index final : public MB_List_Observer {
public:
    // The 8-bit name of an entry, null for one without.
    using Name_Of = const char* (*)(MB_Object*);

    MB_Name_Index(MB_Object_List& list, Name_Of name_of);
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
    MB_Object* find_indexed(const char* name, bool exact);
    // Candidates whose name still gives key; false when an entry was renamed in place
    // since it was indexed (then the index is rebuilt).
    bool still_named(const std::vector<MB_Object*>& entries, const std::string& key);

    MB_Object_List& m_list;
    Name_Of m_name_of;
    bool m_dirty = true;
    // Entries by their case-folded name, and each member with the key it was indexed
    // under (entries without an 8-bit name are members under no key).
    std::unordered_map<std::string, std::vector<MB_Object*>, Folded_Hash, Folded_Equal> m_by_key;
    std::unordered_map<const MB_Object*, std::string> m_key_of;
    // What find gave last: for which name, asked exactly or not, and the entry's name then.
    MB_Object* m_last = nullptr;
    std::string m_last_asked;
    std::string m_last_named;
    bool m_last_exact = false;
};

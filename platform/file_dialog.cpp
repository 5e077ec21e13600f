/*
 * Answers the open and save file dialogs through a callback the program installs, copying the path
 * it returns into the caller's buffer; with no callback, no answer or no room, the call returns
 * FALSE.
 */
#include "platform/file_dialog.h"
#include "platform/win_macros.h"

#include <cstring>
#include <mutex>


namespace {

struct State {
    std::mutex mutex;
    platform_file_dialog_hook hook = nullptr;
    void* user = nullptr;
};

State& state()
{
    // Allocated once and never freed, so it is still usable from static destructors.
    static State* s = new State;
    return *s;
}

BOOL run_dialog(LPOPENFILENAMEA record, BOOL open)
{
    if (!record || !record->lpstrFile || record->nMaxFile == 0) return FALSE;
    platform_file_dialog_hook hook;
    void* user;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        hook = s.hook;
        user = s.user;
    }
    const char* answer = hook ? hook(user, open, record) : nullptr;
    if (!answer) return FALSE;
    const std::size_t n = std::strlen(answer);
    // The terminator must fit too: nMaxFile 260 takes at most 259 characters.
    if (n >= record->nMaxFile) return FALSE;
    std::memcpy(record->lpstrFile, answer, n + 1);
    return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA record)
{
    return run_dialog(record, TRUE);
}

BOOL GetSaveFileNameA(LPOPENFILENAMEA record)
{
    return run_dialog(record, FALSE);
}

void platform_set_file_dialog_hook(platform_file_dialog_hook hook, void* user)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.hook = hook;
    s.user = hook ? user : nullptr;
}

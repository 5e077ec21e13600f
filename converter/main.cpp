// plotwane: with no arguments and a display it opens the conversion dialog as a window
// (converter/window_host.h, in a part loaded only then). Otherwise it is the terminal front
// end of the dialog: it fills the dialog's two path fields from the command line, presses "&Convert" and drives the dialog's timer every 100 ms
// until the conversion has ended. On a terminal the status line (spinner, counter, elapsed
// time) is rewritten on each tick; otherwise nothing is printed until the end. Message boxes
// become one line on stderr each, in the terminal's character set; a question (a box of more
// than one button) is answered with its default button and not printed, so that one failure
// is one line. SIGINT, SIGTERM and SIGHUP (unless the program was started to ignore them)
// remove every temporary file, say so in one line and end the program with 130, 143 or 129
// (one that came while the program started is held until then, and ends it before anything
// is written);
// SIGXFSZ is ignored, so that a file-size limit fails the write (exit 1) instead of killing
// the program. Exit status: 0 converted, 1 failed, 2 usage error.

#include <dlfcn.h>
#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Drakmere.h"
#include "converter/converter_dialog.h"
#include "converter/road.h"
#include "converter/window_part.h"
#include "platform/codepage.h"
#include "platform/message_box.h"

namespace {

// The signal that asked the program to stop; 0 for none.
volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int signal)
{
    g_interrupted = signal;
}

constexpr char k_msg_interrupted[] = "the conversion was interrupted";

// The signals that stop a conversion.
void add_stop_signals(sigset_t& set)
{
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
}

// The signals that stop a conversion are held back from before the libraries' initialisers
// until the handler is set: one that comes meanwhile waits, instead of ending the program by
// the default action with no line. The mask and what waits outlive the restart for the
// malloc tunable, whose start and loading of the libraries took seconds on a busy host. The
// system call itself: no sanitizer's runtime is ready this early to intercept the library's.
void hold_stop_signals(int, char**, char**)
{
    sigset_t set;
    add_stop_signals(set);
    (void)::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, nullptr, _NSIG / 8);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*g_hold_stop_signals)(int, char**, char**) = hold_stop_signals;

// The held signals let through: to the handler in the terminal converter (unless the program
// was started to ignore them: nohup, a job in the background of a script), to their default
// action in the window, as before they were held.
void release_stop_signals(bool handled)
{
    sigset_t set;
    add_stop_signals(set);
    if (handled) {
        struct sigaction action{};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction before{};
            if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
            ::sigaction(signal, &action, nullptr);
        }
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void print_usage(std::FILE* out)
{
    std::fputs("usage: plotwane [--no-explode-text] SOURCE [TARGET]\n"
               "       plotwane            (with a display: opens the conversion window)\n"
               "Converts a drawing into a DXF file (AutoCAD 2004). The import library reads native\n"
               ".vkt drawings; TARGET defaults to SOURCE with the extension .dxf.\n"
               "  --no-explode-text   keep texts as texts instead of turning them into outlines\n"
               "Exit status: 0 converted, 1 conversion failed, 2 usage error; stopped by a signal:\n"
               "  130 interrupted (^C), 143 terminated (SIGTERM), 129 the terminal closed (SIGHUP).\n",
               out);
}

std::string terminal_text(const char* ansi)
{
    std::vector<char> out(std::strlen(ansi) * 4 + 4);
    if (platform_ansi_to_terminal(ansi, out.data(), static_cast<int>(out.size())) == 0 && *ansi) return ansi;
    return out.data();
}

class Terminal_Host : public Converter_Host {
public:
    explicit Terminal_Host(bool on_terminal) : m_on_terminal(on_terminal) {}

    void set_text(int control, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_texts[control] = text;
    }
    std::string get_text(int control) override
    {
        std::lock_guard lock(m_mutex);
        return m_texts[control];
    }
    void enable(int, bool) override {}
    int message_box(const char* text, const char* caption, unsigned type) override
    {
        // Nobody can answer a question here; what it leads to, a failure or not, says enough.
        if ((type & 0xF) == MB_OK) print_line(caption, text);
        return platform_message_box_default_button(type);
    }
    // "caption: text" on stderr, the texts in the ANSI code page.
    // Short of memory to convert them, the texts go out as they are: the line is still said.
    void print_line(const char* caption, const char* text)
    {
        std::lock_guard lock(m_mutex);
        clear_status_locked();
        try {
            std::fprintf(stderr, "%s: %s\n", terminal_text(caption).c_str(), road_box_text(text, terminal_text).c_str());
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s: %s\n", caption, text);
        }
        std::fflush(stderr);
    }
    bool choose_open_file(const char*, const char*, const char*, std::string&) override { return false; }
    bool run_setting_dialog(bool&) override { return false; }
    void set_timer(int, unsigned) override {}
    long long now_seconds() override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void conversion_finished() override
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_wake.notify_all();
    }
    void end_process(int status) override
    {
        clear_status();
        platform_remove_temp_files();
        flush_standard_streams();
        ::_exit(status);
    }

    // Sleeps one timer period, or less when the conversion ends meanwhile.
    void wait_tick()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(k_progress_timer_ms), [this] { return m_finished; });
    }

    void show_status()
    {
        if (!m_on_terminal) return;
        std::lock_guard lock(m_mutex);
        // Looked up, not inserted: a tick that could not set its texts allocates nothing here.
        const auto status = m_texts.find(IDC_STATUS);
        const auto times = m_texts.find(IDC_TIMES);
        if (status == m_texts.end() || times == m_texts.end()) return;
        std::fprintf(stderr, "\r\033[K%s  %s", status->second.c_str(), times->second.c_str());
        std::fflush(stderr);
        m_status_shown = true;
    }
    void clear_status()
    {
        std::lock_guard lock(m_mutex);
        clear_status_locked();
    }

private:
    void clear_status_locked()
    {
        if (!m_status_shown) return;
        std::fputs("\r\033[K", stderr);
        m_status_shown = false;
    }

    const bool m_on_terminal;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<int, std::string> m_texts;
    bool m_finished = false;
    bool m_status_shown = false;
};

// The text explosion makes and frees thousands of small blocks per text: with malloc's
// per-thread cache of 7 blocks per size, most of them went through the bins, merged and split
// again, twice the time of the explosion itself; the cache keeps 4096. The cache's size is a
// tunable of glibc, read only at start-up: so the program starts itself once more with the
// tunable added. The restart costs a start of the program, more than a small drawing gains: it
// is made for a source of k_restart_bytes and more, and for the window, whose drawings are not
// known yet. The program starts its own file again under the name it was given, so that it
// keeps its name for ps and pkill. Should the restart fail, it goes on as it is.
//
// The heap is left in pages of 4 KB. With malloc's huge-page tunable the import faulted a
// little less on a host that had memory at hand, but where a virtual machine's host had taken
// back its free memory, each 2 MB page took the host several milliseconds to give, and the
// conversion of a million entities twice as long.
constexpr long long k_restart_bytes = 1 << 20;

void restart_with_tunables(char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.tcache_count")) return;
    char self[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0) return;
    self[length] = '\0';
    const char* ours = "glibc.malloc.tcache_count=4096";
    const std::string value = tunables && *tunables ? std::string(tunables) + ":" + ours : std::string(ours);
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    ::execv(self, argv);
    // Not restarted: leave the environment as it was for anything started later.
    if (tunables)
        ::setenv("GLIBC_TUNABLES", tunables, 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

// The window lives in a part of its own, loaded only when a window is to open, so that a
// conversion in a terminal starts without the toolkit and X11. The window's exit status; -1
// when the part cannot be loaded (said on stderr), -2 when no display can be opened.
int run_window_part()
{
    // Beside the kernel's libraries, where it is built and installed; by name through the
    // program's run path should that not tell (a sanitizer's dlopen does not read it).
    std::string path = k_window_part_file;
    Dl_info kernel{};
    if (::dladdr(reinterpret_cast<void*>(&store_explode_text), &kernel) != 0 && kernel.dli_fname) {
        const std::string library = kernel.dli_fname;
        if (const std::size_t slash = library.rfind('/'); slash != std::string::npos)
            path = library.substr(0, slash + 1) + k_window_part_file;
    }
    void* part = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!part) {
        char self[PATH_MAX + 1];
        const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
        if (length > 0) {
            const std::string program(self, static_cast<std::size_t>(length));
            const std::string beside = program.substr(0, program.rfind('/') + 1) + "../lib/" + k_window_part_file;
            part = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (!part) part = ::dlopen(k_window_part_file, RTLD_NOW | RTLD_LOCAL);
    if (!part) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "plotwane: the conversion window cannot be loaded: %s\n", why ? why : k_window_part_file);
        return -1;
    }
    auto entry = reinterpret_cast<Window_Part_Main>(::dlsym(part, k_window_part_entry));
    if (!entry) {
        std::fprintf(stderr, "plotwane: the conversion window cannot be loaded: %s has no %s\n", k_window_part_file,
                     k_window_part_entry);
        return -1;
    }
    int status = 0;
    return entry(&status) ? status : -2;
}

int run_program(int argc, char** argv);

}  // namespace

int main(int argc, char** argv)
{
    // The program's own strings (its arguments, the paths) may not get memory either: that is
    // one line and exit 1 as any other lack of it, never an abort.
    try {
        return run_program(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: %s\n", k_road_caption, k_reason_out_of_memory);
        return 1;
    }
}

namespace {

int run_program(int argc, char** argv)
{
    // Before anything else of the program runs: a large source, or the window.
    if (argc == 1) {
        restart_with_tunables(argv);
    } else {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--") {
                if (i + 1 < argc) {
                    struct stat source{};
                    if (::stat(argv[i + 1], &source) == 0 && source.st_size >= k_restart_bytes)
                        restart_with_tunables(argv);
                }
                break;
            }
            if (arg.size() > 1 && arg[0] == '-') continue;
            struct stat source{};
            if (::stat(argv[i], &source) == 0 && source.st_size >= k_restart_bytes) restart_with_tunables(argv);
            break;
        }
    }
    // A closed terminal (SIGHUP) stops the conversion as ^C does.
    release_stop_signals(argc != 1);
    // Messages go out in the terminal's character set, which the locale names.
    std::setlocale(LC_CTYPE, "");
    // A file-size limit makes a write fail (EFBIG), which the export handles like a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    if (argc == 1) {
        // The window's conversion runs on the dialog's worker thread and allocates millions
        // of small objects. A thread's own malloc arena grows by the page, one mprotect each;
        // the main arena grows by brk with padding: the whole process keeps to the main arena.
        ::mallopt(M_ARENA_MAX, 1);
        // Without $DISPLAY no window can open: the toolkit is not loaded to find that out.
        if (const char* display = std::getenv("DISPLAY"); display && *display) {
            const int status = run_window_part();
            if (status >= 0) return status;
            // Asked for the window on a desktop that cannot be reached: say so before the usage.
            if (status == -2)
                std::fprintf(stderr, "%s: cannot open display \"%s\" for the conversion window\n", k_road_caption,
                             display);
        }
    }
    bool explode_text = true;
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_done && (arg == "--help" || arg == "-h")) {
            print_usage(stdout);
            return 0;
        }
        if (!options_done && arg == "--no-explode-text") {
            explode_text = false;
        } else if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", k_road_caption, arg.c_str());
            print_usage(stderr);
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() || paths.size() > 2 || paths[0].empty() || (paths.size() == 2 && paths[1].empty())) {
        print_usage(stderr);
        return 2;
    }
    const std::string source = paths[0];
    const std::string target = paths.size() == 2 ? paths[1] : default_target_path(source);

    store_explode_text(explode_text ? 1 : 0);
    // The process ends after this one conversion: its drawing is not taken apart first.
    set_road_leaves_drawing(true);
    Terminal_Host host(::isatty(STDERR_FILENO) == 1);
    // Stopped before the conversion began: nothing is written.
    if (const int signal = g_interrupted) {
        host.print_line(k_road_caption, k_msg_interrupted);
        host.end_process(128 + signal);
    }
    bool ok = false;
    {
        ConverterDialog dialog(host);
        host.set_text(IDC_SOURCE_PATH, source);
        host.set_text(IDC_TARGET_PATH, target);
        // The conversion runs on this thread, whose heap is the main arena that grows by brk
        // with padding (and that the road warms); the threads the road starts allocate from
        // an arena for each core besides (two at least), instead of all waiting for the main
        // one's lock. With two arenas for all of them the text explosion took half as long
        // again, waiting on their locks; one for each thread, more than the cores, only held
        // more memory. The progress and the interrupts are seen to by a thread of its own.
        ::mallopt(M_ARENA_MAX, static_cast<int>(1 + std::max(2u, std::thread::hardware_concurrency())));
        auto progress = [&] {
            while (dialog.converting()) {
                host.wait_tick();
                // A conversion that ended meanwhile has put its target in place or failed:
                // that is what the program reports, not the interrupt that came too late.
                if (const int signal = g_interrupted; signal && dialog.converting()) {
                    // The conversion runs on meanwhile: the host removes what it wrote and
                    // ends the process here.
                    host.print_line(k_road_caption, k_msg_interrupted);
                    host.end_process(128 + signal);
                }
                dialog.OnTimer();
                if (dialog.converting()) host.show_status();
            }
        };
        std::thread progress_thread;
        ok = dialog.convert_here([&] {
            try {
                progress_thread = std::thread(progress);
                return true;
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
            return false;
        });
        if (progress_thread.joinable()) progress_thread.join();
        dialog.OnTimer();
    }
    host.clear_status();
    if (ok) std::printf("%s\n", target.c_str());
    return ok ? 0 : 1;
}

}  // namespace

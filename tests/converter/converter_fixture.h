#pragma once

// Shared pieces of the converter tests: a work folder under the build folder that is also the
// current folder (jxb.log is written there), a kernel folder assembled from chosen import and
// export libraries, and a catcher of message boxes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/other_user.h"
#include "common/scratch_dir.h"

namespace converter_test {

namespace fs = std::filesystem;

// Where the test libraries were built: <dir>/<kind>/Mondrik.so and Gressil.so.
inline fs::path plugin_build_dir()
{
    return CONVERTER_TEST_PLUGIN_DIR;
}

// The real libraries, beside libDrakmere.so.
inline fs::path real_kernel_dir()
{
    return CONVERTER_KERNEL_DIR;
}

inline std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder under the build folder (or under parent), current while it lives.
class Work_Dir {
public:
    explicit Work_Dir(const std::string& name, const fs::path& parent = CONVERTER_TEST_WORK_DIR)
    {
        path_ = parent / name;
        std::error_code ec;
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~Work_Dir()
    {
        std::error_code ec;
        fs::current_path(previous_, ec);
    }
    Work_Dir(const Work_Dir&) = delete;
    Work_Dir& operator=(const Work_Dir&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
    fs::path previous_;
};

// What a kernel folder holds in place of each library. Truncated: a copy of the real one cut
// to its first 3,000 bytes.
enum class Lib { None, Probe, Fail, Throw, No_Entry, Interrupt, Probe_Fast, Mixed, Not_Elf, Real, Truncated };

inline const char* kind_dir(Lib lib)
{
    switch (lib) {
    case Lib::Probe: return "probe";
    case Lib::Fail: return "fail";
    case Lib::Throw: return "throw";
    case Lib::No_Entry: return "no_entry";
    case Lib::Interrupt: return "interrupt";
    case Lib::Probe_Fast: return "probe_fast";
    case Lib::Mixed: return "mixed";
    default: return "";
    }
}

// Fills folder with the import and export library of the chosen kinds.
inline void assemble_kernel_dir(const fs::path& folder, Lib import, Lib exporter)
{
    fs::create_directories(folder);
    const std::pair<Lib, const char*> libs[] = {{import, "Mondrik.so"}, {exporter, "Gressil.so"}};
    for (const auto& [lib, name] : libs) {
        const fs::path to = folder / name;
        if (lib == Lib::None) continue;
        if (lib == Lib::Not_Elf) {
            write_file(to, "this is not a shared object\n");
        } else if (lib == Lib::Real) {
            fs::copy_file(real_kernel_dir() / name, to, fs::copy_options::overwrite_existing);
        } else if (lib == Lib::Truncated) {
            write_file(to, read_file(real_kernel_dir() / name).substr(0, 3000));
        } else {
            fs::copy_file(plugin_build_dir() / kind_dir(lib) / name, to, fs::copy_options::overwrite_existing);
        }
    }
}

// A work folder holding a kernel folder of the chosen import and export libraries, from
// which the road loads them while it lives.
class Kernel_Work_Dir : public Work_Dir {
public:
    Kernel_Work_Dir(const std::string& name, Lib import, Lib exporter)
        : Work_Dir(name), kernel_("PLATFORM_KERNEL_DIR", assembled(path(), import, exporter).c_str())
    {
    }

private:
    static std::string assembled(const fs::path& work, Lib import, Lib exporter)
    {
        assemble_kernel_dir(work / "kernel", import, exporter);
        return (work / "kernel").string();
    }
    Scoped_Env kernel_;
};

inline std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What plotwane did when run as a program.
struct Program_Run {
    int status = -1;
    std::string out, err;
};

// Runs plotwane in the current folder through the shell (args are shell words), with stdin,
// stdout and stderr redirected to files; env holds further env(1) arguments ("-u NAME",
// "NAME=value"), and prefix goes before the whole command (a ulimit, say); program is the
// plotwane to run.
inline Program_Run run_plotwane(const std::string& args, const std::string& env = "", const std::string& prefix = "",
                                const std::string& program = PLOTWANE_BIN)
{
    const std::string cmd = prefix + "env -u PLATFORM_KERNEL_DIR " + env + " " + shell_quote(program) + " " +
                            args + " </dev/null >plotwane.out 2>plotwane.err";
    const int raw = std::system(cmd.c_str());
    Program_Run r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file("plotwane.out");
    r.err = read_file("plotwane.err");
    return r;
}

// The plotwane for a test that limits the address space: this build's, or in a build with the
// address sanitizer, which reserves more address space than such a limit allows, the one
// FENDRAL_UNSANITIZED_PLOTWANE names (CI builds one); empty when there is none.
inline std::string plotwane_for_address_limits()
{
#ifdef __SANITIZE_ADDRESS__
    const char* unsanitized = std::getenv("FENDRAL_UNSANITIZED_PLOTWANE");
    return unsanitized ? unsanitized : "";
#else
    return PLOTWANE_BIN;
#endif
}

inline const char* k_no_plotwane_for_address_limits =
    "the address sanitizer reserves more address space than the limit allows, and FENDRAL_UNSANITIZED_PLOTWANE "
    "names no plotwane built without it";

// Where a user other than root (or root bound by modes) runs plotwane and works: the build
// folder when that user reaches the program and the work folders there; otherwise a copy of the
// program with its libraries, plug-ins and fonts, and a folder for work, in a scratch folder
// under the system's temporary folder, made once per test executable and removed at its end.
class Other_User_Area {
public:
    // The area for the user a command after prefix runs as (other_user.h); nullptr, with why,
    // when that user can be given none.
    static const Other_User_Area* for_prefix(const std::string& prefix, std::string& why)
    {
        static std::map<std::string, std::unique_ptr<Other_User_Area>> areas;
        static std::map<std::string, std::string> reasons;
        if (auto it = areas.find(prefix); it != areas.end()) return it->second.get();
        if (auto it = reasons.find(prefix); it != reasons.end()) {
            why = it->second;
            return nullptr;
        }
        auto area = std::unique_ptr<Other_User_Area>(new Other_User_Area);
        if (area->reaches(prefix, PLOTWANE_BIN, CONVERTER_TEST_WORK_DIR)) {
            area->program_ = PLOTWANE_BIN;
            area->work_ = CONVERTER_TEST_WORK_DIR;
        } else if (!area->copy_for(prefix, why)) {
            reasons[prefix] = why;
            return nullptr;
        }
        return (areas[prefix] = std::move(area)).get();
    }
    static const Other_User_Area* for_user(uid_t uid, std::string& why)
    {
        return for_prefix(other_user::as_user_prefix(uid), why);
    }
    // plotwane, with its libraries and the kernel folder where it looks for them.
    const std::string& program() const { return program_; }
    // Where the tests make their work folders (Work_Dir(name, area.work_parent())), which the
    // user may enter; a folder the user is to write in must be opened to it.
    const fs::path& work_parent() const { return work_; }

    ~Other_User_Area()
    {
        std::error_code ec;
        // Only by the process that made it: a death test's child exits through here too.
        if (!scratch_.empty() && ::getpid() == maker_) fs::remove_all(scratch_, ec);
    }

private:
    Other_User_Area() = default;

    bool reaches(const std::string& prefix, const std::string& program, const fs::path& work) const
    {
        std::error_code ec;
        fs::create_directories(work, ec);
        return other_user::user_can(prefix, "-x", program) && other_user::user_can(prefix, "-x", work.string());
    }

    bool copy_for(const std::string& prefix, std::string& why)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fendral-other-user-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            why = "no scratch folder can be made under " + templ;
            return false;
        }
        scratch_ = templ;
        maker_ = ::getpid();
        const fs::path bin = scratch_ / "bin", lib = scratch_ / "lib";
        std::error_code ec;
        fs::create_directories(bin, ec);
        if (!ec) fs::copy_file(PLOTWANE_BIN, bin / "plotwane", ec);
        if (!ec) fs::copy(real_kernel_dir(), lib, fs::copy_options::recursive, ec);
        if (!ec) fs::create_directories(scratch_ / "work", ec);
        if (ec) {
            why = "the program cannot be copied to " + scratch_.string() + ": " + ec.message();
            return false;
        }
        // Readable by all whatever the umask the build ran under; the work folder open to all.
        for (auto it = fs::recursive_directory_iterator(scratch_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::perms p = it->status().permissions();
            const bool search = it->is_directory() || (p & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(it->path(), fs::perms::others_read | fs::perms::group_read |
                                            (search ? fs::perms::others_exec | fs::perms::group_exec : fs::perms::none),
                            fs::perm_options::add, ec);
        }
        fs::permissions(scratch_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write), ec);
        fs::permissions(scratch_ / "work", fs::perms::all, ec);
        program_ = (bin / "plotwane").string();
        work_ = scratch_ / "work";
        if (!reaches(prefix, program_, work_)) {
            why = "the user the tests run the program as reaches neither the build folder nor " + scratch_.string();
            return false;
        }
        return true;
    }

    std::string program_;
    fs::path work_;
    fs::path scratch_;
    pid_t maker_ = 0;
};

// Records every message box while it lives and answers OK.
class Box_Catcher {
public:
    Box_Catcher() { platform_set_message_box_hook(&hook, this); }
    ~Box_Catcher() { platform_set_message_box_hook(nullptr, nullptr); }
    Box_Catcher(const Box_Catcher&) = delete;
    Box_Catcher& operator=(const Box_Catcher&) = delete;
    std::vector<std::string> texts;
    std::vector<UINT> types;

private:
    static int hook(void* user, HWND, LPCSTR text, LPCSTR, UINT type)
    {
        auto* self = static_cast<Box_Catcher*>(user);
        self->texts.push_back(text ? text : "");
        self->types.push_back(type);
        return IDOK;
    }
};

}  // namespace converter_test

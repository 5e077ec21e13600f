#pragma once

// A program run in a process of its own, and what it cost: the benchmarks that measure the
// converter itself run it this way, so that their own memory is not counted in its peak.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

struct Child_Figures {
    double wall = 0, cpu = 0, peak_mb = 0;
    // The exit status, 128 + the signal that ended it, or -1 when it could not be started.
    int status = -1;
};

// Runs args[0] with args; its stdout goes to out_path, its stderr to err_path when one is given
// (otherwise it keeps this process's).
inline Child_Figures run_child_process(std::vector<std::string> args, const char* out_path,
                                       const char* err_path = nullptr)
{
    Child_Figures f;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_path) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return f;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    f.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    f.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

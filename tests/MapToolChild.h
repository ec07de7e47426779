#pragma once

// chromaxis-map run as a child, as a script runs it: for the tests that
// need the real process (exit status, signals, standard streams).

#include "TestPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The real program, as a script runs it.
struct ChildOutcome {
    int status = -1;  // as a shell shows it: 128 + N for a child that died of signal N
    std::string out;
    std::string err;
    bool timedOut = false;
    double seconds = 0;
    long peakKiB = 0;  // the child's largest resident size
};

// How the child is started besides its arguments.
struct ChildSetting {
    uid_t user = 0;             // run as this user and group (and no other groups) when not 0
    const char* out = nullptr;  // standard output to this file instead of a pipe; "" to close it
    bool noUnnamedFiles = false;  // O_TMPFILE refused, as file systems without it refuse it
};

// Makes every open with O_TMPFILE fail with EOPNOTSUPP from here on.
inline bool RefuseUnnamedFiles()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags, in the low word
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs chromaxis-map with `input` on its standard input, killing it after
// `limit` seconds. `watch` is called every millisecond while it runs.
inline ChildOutcome RunProgram(const std::vector<std::string>& args, const std::string& input = {}, double limit = 60,
                        const std::function<void(pid_t)>& watch = {}, ChildSetting setting = {})
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (setting.out != nullptr) {
            close(1);
            if (*setting.out != '\0' && open(setting.out, O_WRONLY) != 1)
                _exit(126);
        }
        if (setting.user != 0 && (setgroups(0, nullptr) != 0 || setgid(setting.user) != 0 || setuid(setting.user) != 0))
            _exit(126);
        if (setting.noUnnamedFiles && !RefuseUnnamedFiles())
            _exit(126);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv = {const_cast<char*>(MapProgramPath())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Fed aside, so a child that reads nothing cannot stall the test; its
    // SIGPIPE is held back in that thread alone.
    std::thread feeder([fd = in[1], &input] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    ChildOutcome outcome;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    const auto deadline = start + std::chrono::duration<double>(limit);
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            outcome.timedOut = true;
            break;
        }
        if (watch)
            watch(pid);
        if (poll(fds, 2, 1) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    outcome.peakKiB = usage.ru_maxrss;
    feeder.join();
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// Whether process `pid` has a file open in `folder`, named or not yet named.
inline bool WritesIn(pid_t pid, const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.parent_path() == std::filesystem::canonical(folder, ec))
            return true;
    }
    return false;
}

inline std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}


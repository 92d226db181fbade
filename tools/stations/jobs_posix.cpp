// SPDX-License-Identifier: MIT
// Jobs on POSIX systems: posix_spawn with the log as standard output and
// error, waitpid to see them end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "jobs.h"

extern char **environ;

namespace qkstations {

int64_t JobStart(const std::vector<std::string> &args, const std::string &log, std::string *reason) {
    if (args.empty()) {
        *reason = "no program";
        return -1;
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *reason = args[0] + ": " + std::strerror(error);
        return -1;
    }
    return pid;
}

int JobPoll(int64_t handle, int *exitCode) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    if (r < 0) return -1;
    // A process ended by a signal counts as failed: 128 + the signal, as
    // shells report it.
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

void JobPause() {
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

std::string JobSelfPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace qkstations

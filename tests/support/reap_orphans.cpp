// Runs a command as the head of its own session, like a program started from a terminal, and
// stays the reaper of everything below it: whatever the command leaves behind when it exits
// (a daemon still running, a child it never waited for) becomes this program's child and is
// named, then killed. Exit status: the command's own, or 99 when anything was left behind.
//
//   reap_orphans PIDFILE -- command [arguments...]
//
// PIDFILE receives the command's process id (also its session and group id), so a test can
// signal the whole group as a terminal's Ctrl+C would.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// This program's children other than `except`: after the command exits, only orphans.
std::vector<pid_t> children(pid_t except)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == except)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2
            && parent == getpid())
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: reap_orphans PIDFILE -- command [arguments...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("reap_orphans: prctl");
        return 2;
    }
    const pid_t command = fork();
    if (command < 0) {
        std::perror("reap_orphans: fork");
        return 2;
    }
    if (command == 0) {
        // A shell at a terminal starts its commands with Ctrl+C's signals at their defaults, even
        // when this program itself was started in the background (where they are ignored).
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        setsid();
        execvp(argv[3], argv + 3);
        std::perror("reap_orphans: exec");
        _exit(127);
    }
    {
        std::ofstream pidFile(argv[1]);
        pidFile << command << '\n';
    }
    // A signal meant for the test does not end the reaper before it has looked.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);

    int status = 0;
    int exitCode = 0;
    for (;;) {
        const pid_t done = waitpid(-1, &status, 0);
        if (done == command) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        // An orphan that ended while the command ran was stopped in time: nothing to report.
    }

    // Give what the command stopped just before it exited a moment to be handed over.
    usleep(300 * 1000);
    int leftBehind = 0;
    for (const pid_t pid : children(command)) {
        ++leftBehind;
        std::fprintf(stderr, "reap_orphans: left behind: %d %s (%s)\n", pid,
            commandName(pid).c_str(), processState(pid) == 'Z' ? "never waited for" : "running");
        kill(pid, SIGKILL);
    }
    while (waitpid(-1, &status, WNOHANG) > 0) { }
    return leftBehind > 0 ? 99 : exitCode;
}

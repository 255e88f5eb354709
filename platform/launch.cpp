/*
 * Starts a child process and returns without waiting for it to end. StartProgram checks the path
 * and folder, then chooses direct execution or the desktop opener. Spawn builds the argument list,
 * starts the child and leaves its reaping to a detached thread.
 */
#include "platform/launch.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace plat
{
namespace
{
constexpr const char* kOpener = "/usr/bin/xdg-open";

bool Spawn(const std::vector<std::string>& argv, const std::string& workingFolder)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The change of folder happens in the child only; this process keeps its own.
    if (!workingFolder.empty() && posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    std::vector<char*> args;
    // These pointers borrow from argv, which must outlive the spawn call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is used as it is.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // An ended child stays a zombie until waited for; the loop retries only when a signal
    // interrupts.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
}

bool StartProgram(const std::string& osPath, const std::string& workingFolder)
{
    if (osPath.empty() || osPath[0] != '/')
        return false;
    struct stat st = {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (stat(osPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!workingFolder.empty())
    {
        struct stat wf = {};
        if (stat(workingFolder.c_str(), &wf) != 0 || !S_ISDIR(wf.st_mode))
            return false;
    }
    if (access(osPath.c_str(), X_OK) == 0)
        return Spawn({osPath}, workingFolder);
    if (access(kOpener, X_OK) != 0)
        return false;
    return Spawn({kOpener, osPath}, workingFolder);
}
}

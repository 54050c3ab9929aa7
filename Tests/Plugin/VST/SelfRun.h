// This test binary run again on one of its tests, in a fresh process: for
// phases that must each start without what an earlier process kept (a loaded
// bundle, its stores' caches, its writer thread). The child's environment is
// the parent's with some entries changed; its output goes to a file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vst_test
{

// runSelf's status for a child that exited 0 without passing one test.
inline constexpr int kRanNothing = 200;

struct SelfRun
{
    std::vector<std::string> arguments; // after the program's path
    // Entries of the parent's environment left out, by their start ("NAME=");
    // the names of added entries are left out as well.
    std::vector<std::string> dropped;
    std::vector<std::string> added; // "NAME=value"
    std::string logFile;            // the child's standard output and error
};

// The child's exit status (128 + the signal when one ended it), -1 when it did
// not start, kRanNothing when it exited 0 but no test passed or one was
// skipped; its output in log.
inline int runSelf(const SelfRun& run, std::string& log)
{
    // The child runs its one test whole: no shard or report file of the parent's.
    std::vector<std::string> dropped = {
        "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE=", "GTEST_OUTPUT="};
    dropped.insert(dropped.end(), run.dropped.begin(), run.dropped.end());
    for (const std::string& a : run.added)
        dropped.push_back(a.substr(0, a.find('=') + 1));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        bool keep = true;
        for (const std::string& d : dropped)
            keep = keep && std::strncmp(*e, d.c_str(), d.size()) != 0;
        if (keep)
            env.emplace_back(*e);
    }
    env.insert(env.end(), run.added.begin(), run.added.end());
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> arguments = run.arguments;
    std::vector<char*> argv = {self.data()};
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        log = "spawn failed";
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(run.logFile);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A skipped or missing test passed nothing.
    if (code == 0 && (log.find("[  PASSED  ] 1 test.") == std::string::npos ||
                      log.find("[  SKIPPED ]") != std::string::npos))
        return kRanNothing;
    return code;
}

} // namespace vst_test

// Running a probe program in a process of its own, with exactly the
// settings a case gives, and judging what it printed and how it ended.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace wox_test {

// Whether this test program was built with a sanitizer (whose runtime
// stands in for some of the C library's functions), and which.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct Outcome {
    int status = -1;  // the exit status; 128 + the signal when ended by one
    std::string output;
};

// Runs `program` with these settings, plus the sanitizers' own settings;
// standard output and error together.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& settings,
                           const std::vector<std::string>& arguments) {
    std::vector<std::string> environment = settings;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp, argv;
    for (std::string& setting : environment) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::string path = program;
    argv.push_back(path.data());
    std::vector<std::string> words = arguments;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t child;
    Outcome outcome;
    if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, got);
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (child > 0 && WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
    return outcome;
}

// The exit status, each text that must be printed, and one that must not
// ("" for none).
inline void expect_outcome(const Outcome& outcome, int status, const std::vector<std::string>& printed,
                           const std::string& absent) {
    EXPECT_EQ(outcome.status, status);
    for (const std::string& text : printed) EXPECT_NE(outcome.output.find(text), std::string::npos) << text;
    if (!absent.empty()) {
        EXPECT_EQ(outcome.output.find(absent), std::string::npos) << absent;
    }
}

}  // namespace wox_test

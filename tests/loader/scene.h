// A scene of the loader tests: a temporary directory tree holding copies of
// the dispatch library, the scenario program and stand-in back ends, and a
// way to run the program there as a new process with its own environment.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace loader_test {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

// Message texts as the runtime prints them, each followed by a newline.
std::string cannot_load(const std::string& name);       // message 1
std::string loader_error(const std::string& text);      // message 1430
std::string missing_function(const std::string& name);  // message 3
extern const char* const kPgiWarning;                   // message 1452

// Every threading, interface and device file name of the stand-in sets.
extern const std::vector<std::string> kBackendFiles;

struct Outcome {
    bool timed_out = false;
    bool exited = false;
    int status = -1;  // exit status when exited
    int signal = 0;   // terminating signal otherwise
    std::string out;  // standard output, the scene's root replaced by "$R"
    std::string err;  // standard error, likewise

    std::vector<std::string> lines() const;
    // Lines that start with prefix, with the prefix removed.
    std::vector<std::string> with_prefix(const std::string& prefix) const;
    // The text after "key = " of the first such line; "<absent>" if none.
    std::string value(const std::string& key) const;
    bool has_line(const std::string& line) const;
    // Library attempts printed by the "watch" step: "<path> ok|fail".
    std::vector<std::string> attempts() const { return with_prefix("dlopen: "); }
    // Only the attempts whose path ends in file.
    std::vector<std::string> attempts_of(const std::string& file) const;
    // The file names of the successful attempts, in order.
    std::vector<std::string> opened() const;
    int count(const std::string& line) const;
    std::string describe() const;  // for failure messages
};

struct Launch {
    fs::path program;
    std::vector<std::string> steps;
    Environment environment;
    // Working directory: first cwd, then each of cwd_steps relative to it
    // (lets a child start in a directory whose name is too long for one call).
    fs::path cwd;
    std::vector<std::string> cwd_steps;
    int timeout_ms = 0;  // 0: none (ctest's time limit catches a hang)
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const fs::path& root() const { return root_; }
    fs::path dir(const std::string& relative);  // created if needed
    fs::path put_library(const std::string& directory);
    fs::path put_program(const std::string& directory);
    // Copies the stand-ins of a set ("full" or "empty"), the core, the
    // cluster core and every file of kBackendFiles, except those listed.
    void put_backends(const std::string& directory, const std::string& set = "full",
                      const std::set<std::string>& except = {});
    // One stand-in, optionally under another file name.
    fs::path put_backend(const std::string& file, const std::string& directory, const std::string& set = "full",
                         const std::string& as = "");
    fs::path put_file(const fs::path& source, const std::string& relative);
    fs::path put_text(const std::string& relative, const std::string& text);

    fs::path trace_file() const { return root_ / "trace.txt"; }
    std::vector<std::string> trace() const;

    // Runs the program; the environment is exactly WOX_TEST_TRACE plus the
    // given variables.
    Outcome run(const Launch& launch) const;

private:
    fs::path root_;
};

// The usual tree: the library in $R/x/y/lib (so the compiler runtime
// directory is $R/compiler/lib/orvik64), the program in $R/bin, and $R/path
// on LD_LIBRARY_PATH. The full back ends go to lib unless told otherwise.
class StandardScene : public Scene {
public:
    explicit StandardScene(bool with_backends = true);

    fs::path lib() const { return root() / "x/y/lib"; }
    fs::path bin() const { return root() / "bin"; }
    fs::path path() const { return root() / "path"; }
    std::string library() const { return (lib() / "libwox_rt.so.2").string(); }

    // Runs the steps before_open (fork handlers registered before the
    // library's own, say), opens the library, then runs the steps.
    Outcome run_steps(std::vector<std::string> steps, Environment environment = {}, int timeout_ms = 0,
                      const std::vector<std::string>& before_open = {}) const;
};

// Removes a tree whose paths may be too long for one system call.
void remove_tree(const fs::path& path);
// The message the dynamic loader gives for a file, as dlopen reports it here.
std::string dlopen_error(const fs::path& file);
// The scene-relative form of an absolute path ("$R/...").
std::string in_scene(const Scene& scene, const fs::path& path);

}  // namespace loader_test

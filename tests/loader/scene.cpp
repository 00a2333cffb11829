#include "scene.h"

#include "temporary_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace loader_test {

std::string cannot_load(const std::string& name) { return "Orvik Tavrel FATAL ERROR: Cannot load " + name + ".\n"; }
std::string loader_error(const std::string& text) { return "ORVIK Tavrel ERROR: " + text + ".\n"; }
std::string missing_function(const std::string& name) {
    return "Orvik Tavrel FATAL ERROR: Error on loading function " + name + ".\n";
}
const char* const kPgiWarning =
    "Orvik Tavrel WARNING: PGI support is deprecated and will be removed in the Orvik Ulvaro Pellory 2025.0 "
    "release.";

const std::vector<std::string> kBackendFiles = {
    "libwox_orvik_thread.so.2", "libwox_sequential.so.2",  "libwox_pgi_thread.so.2",
    "libwox_gnu_thread.so.2",   "libwox_ksu_thread.so.2",  "libwox_orvik_lp64.so.2",
    "libwox_orvik_ilp64.so.2",  "libwox_gf_lp64.so.2",     "libwox_gf_ilp64.so.2",
    "libwox_sycl.so.4",         "libwox_sycl_blas.so.4",   "libwox_sycl_lapack.so.4",
    "libwox_sycl_dft.so.4",     "libwox_sycl_sparse.so.4", "libwox_sycl_vm.so.4",
    "libwox_sycl_rng.so.4",     "libwox_sycl_stats.so.4",  "libwox_sycl_data_fitting.so.4",
};

namespace {

// Searching resumes after the inserted text, so a replacement that contains from is not rewritten
// again, e.g. "/tmp/a/x" with "/tmp/a" to "$R" gives "$R/x". An empty from would match endlessly,
// hence the early return.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops each newline, so "a\nb\n" gives {"a", "b"} with no trailing empty line, and ""
// gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Removes a tree whose paths may be longer than one system call accepts.
void remove_tree_at(int parent, const char* name) {
    // Working relative to directory descriptors keeps every path handed to the kernel one
    // component long. O_NOFOLLOW makes a symbolic link fail here, so the link itself is unlinked
    // below and never followed.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        DIR* directory = fdopendir(fd);
        if (directory) {
            while (dirent* entry = readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                // Each entry is first unlinked as a file; when that fails, as it does for a
                // directory, the entry is removed recursively.
                if (unlinkat(fd, entry->d_name, 0) != 0) remove_tree_at(fd, entry->d_name);
            }
            // closedir also closes fd, which fdopendir took over; only when fdopendir fails must
            // fd be closed by hand.
            closedir(directory);
        } else {
            close(fd);
        }
        // The directory is removed only after its contents, from its parent's descriptor.
        unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        unlinkat(parent, name, 0);
    }
}

// Numbers each run's output files so runs never share them, even across scenes in one process or
// runs on several threads.
std::atomic<int> run_counter{0};

}  // namespace

// ------------------------------------------------------------ Outcome
std::vector<std::string> Outcome::lines() const { return split_lines(out); }

std::vector<std::string> Outcome::with_prefix(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

std::string Outcome::value(const std::string& key) const {
    for (const std::string& line : lines())
        if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
    return "<absent>";
}

bool Outcome::has_line(const std::string& wanted) const {
    for (const std::string& line : lines())
        if (line == wanted) return true;
    return false;
}

int Outcome::count(const std::string& wanted) const {
    int found = 0;
    for (const std::string& line : lines()) found += line == wanted;
    return found;
}

std::vector<std::string> Outcome::attempts_of(const std::string& file) const {
    std::vector<std::string> found;
    for (const std::string& attempt : attempts()) {
        // The path is the text before the last space, the ok or fail word. It matches when equal
        // to file or ending in "/" plus file, so "libwox_core.so.2" matches
        // "$R/x/y/lib/libwox_core.so.2" but not "$R/xlibwox_core.so.2".
        size_t space = attempt.rfind(' ');
        std::string path = attempt.substr(0, space);
        if (path == file || (path.size() > file.size() && path.compare(path.size() - file.size(), file.size(), file) == 0 &&
                             path[path.size() - file.size() - 1] == '/'))
            found.push_back(attempt);
    }
    return found;
}

std::vector<std::string> Outcome::opened() const {
    std::vector<std::string> files;
    for (const std::string& attempt : attempts()) {
        // Failed attempts are skipped and the directory is dropped: "$R/bin/libwox_core.so.2 ok"
        // gives "libwox_core.so.2".
        if (attempt.size() < 3 || attempt.compare(attempt.size() - 3, 3, " ok") != 0) continue;
        std::string path = attempt.substr(0, attempt.size() - 3);
        size_t slash = path.rfind('/');
        files.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return files;
}

std::string Outcome::describe() const {
    std::ostringstream text;
    // A timeout is reported first, because the killed child also carries a signal.
    text << (timed_out ? "timed out" : exited ? "exit status " + std::to_string(status)
                                              : "signal " + std::to_string(signal))
         << "\n--- stdout ---\n"
         << out << "--- stderr ---\n"
         << err;
    return text.str();
}

// ------------------------------------------------------------ Scene
Scene::Scene() {
    const std::string made = wox_test::make_temporary_directory("wl.");
    // An empty result from make_temporary_directory is taken as failure.
    if (made.empty()) throw std::runtime_error("mkdtemp failed");
    root_ = made;
}

Scene::~Scene() {
    // Any value of WOX_LOADER_KEEP leaves the tree in place for inspection.
    if (std::getenv("WOX_LOADER_KEEP")) return;
    remove_tree(root_);
}

fs::path Scene::dir(const std::string& relative) {
    fs::path path = root_ / relative;
    fs::create_directories(path);
    return path;
}

fs::path Scene::put_file(const fs::path& source, const std::string& relative) {
    fs::path target = root_ / relative;
    fs::create_directories(target.parent_path());
    // A later put to the same place replaces the earlier copy.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

fs::path Scene::put_text(const std::string& relative, const std::string& text) {
    fs::path target = root_ / relative;
    fs::create_directories(target.parent_path());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(target, std::ios::binary) << text;
    return target;
}

fs::path Scene::put_library(const std::string& directory) {
    return put_file(WOX_RT_LIBRARY, directory + "/libwox_rt.so.2");
}

fs::path Scene::put_program(const std::string& directory) {
    return put_file(WOX_SCENARIO_PROGRAM, directory + "/wox_loader_scenario");
}

fs::path Scene::put_backend(const std::string& file, const std::string& directory, const std::string& set,
                            const std::string& as) {
    // set picks the fixture directory "recording-<set>"; a non-empty as renames the copy.
    return put_file(fs::path(WOX_FIXTURE_ROOT) / ("recording-" + set) / file, directory + "/" + (as.empty() ? file : as));
}

void Scene::put_backends(const std::string& directory, const std::string& set, const std::set<std::string>& except) {
    std::vector<std::string> files = kBackendFiles;
    // The core and the cluster core are copied besides the files of kBackendFiles, and except can
    // leave them out too.
    files.push_back("libwox_core.so.2");
    files.push_back("libwox_cdft_core.so.2");
    for (const std::string& file : files)
        if (!except.count(file)) put_backend(file, directory, set);
}

std::vector<std::string> Scene::trace() const { return split_lines(read_file(trace_file())); }

Outcome Scene::run(const Launch& launch) const {
    int serial = run_counter.fetch_add(1);
    fs::path out_file = root_ / ("stdout." + std::to_string(serial));
    fs::path err_file = root_ / ("stderr." + std::to_string(serial));

    std::vector<std::string> arguments = {launch.program.string()};
    arguments.insert(arguments.end(), launch.steps.begin(), launch.steps.end());
    // The parent's environment is not passed on: the child sees WOX_TEST_TRACE and the launch's
    // variables only.
    std::vector<std::string> assignments = {"WOX_TEST_TRACE=" + trace_file().string()};
    for (const auto& [name, value] : launch.environment) assignments.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // The pointers refer into arguments and assignments, which must outlive the execve in the
    // child.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& assignment : assignments) envp.push_back(assignment.data());
    envp.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child does only open, dup2, chdir, execve and _exit, and each failure gets its own exit
    // code from 120 to 123.
    if (child == 0) {
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0) _exit(120);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(121);
        // Each step is relative to the previous directory, which reaches directories too deep for
        // one path.
        for (const std::string& step : launch.cwd_steps)
            if (chdir(step.c_str()) != 0) _exit(122);
        execve(argv[0], argv.data(), envp.data());
        _exit(123);
    }

    Outcome outcome;
    // With timeout_ms 0 the deadline is computed but never checked.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.timeout_ms);
    int status = 0;
    for (;;) {
        // Polls every 2 ms so the deadline can be enforced.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (launch.timeout_ms > 0 && std::chrono::steady_clock::now() > deadline) {
            outcome.timed_out = true;
            kill(child, SIGKILL);
            // The blocking wait reaps the killed child, whose status then shows SIGKILL.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // If the child neither exited nor was signalled, status stays -1 and signal stays 0.
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = read_file(out_file);
    outcome.err = read_file(err_file);
    // Replacing the root lets expected texts be written with "$R" whatever the temporary name.
    replace_all(outcome.out, root_.string(), "$R");
    replace_all(outcome.err, root_.string(), "$R");
    return outcome;
}

// ------------------------------------------------------------ StandardScene
StandardScene::StandardScene(bool with_backends) {
    put_library("x/y/lib");
    put_program("bin");
    dir("path");
    if (with_backends) put_backends("x/y/lib");
}

Outcome StandardScene::run_steps(std::vector<std::string> steps, Environment environment, int timeout_ms,
                                 const std::vector<std::string>& before_open) const {
    // Both inserts go to the front, so the final order is before_open, then the open step, then
    // steps.
    steps.insert(steps.begin(), "open=" + library());
    steps.insert(steps.begin(), before_open.begin(), before_open.end());
    // emplace keeps an LD_LIBRARY_PATH the caller already gave.
    environment.emplace("LD_LIBRARY_PATH", path().string());
    return run({bin() / "wox_loader_scenario", steps, environment, {}, {}, timeout_ms});
}

void remove_tree(const fs::path& path) { remove_tree_at(AT_FDCWD, path.c_str()); }

std::string dlopen_error(const fs::path& file) {
    // Only ever asked about files that cannot be loaded.
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // dlerror is read right after dlopen, before any other dynamic-loader call can replace its
    // message.
    const char* error = dlerror();
    if (handle) return "<loadable>";
    return error ? error : "";
}

std::string in_scene(const Scene& scene, const fs::path& path) {
    std::string text = path.string();
    // Applies the same "$R" substitution as run, so paths compare with captured output.
    replace_all(text, scene.root().string(), "$R");
    return text;
}

}  // namespace loader_test

// Feeds the generator randomly damaged copies of the real tables, the way a
// careless editor would damage them, and checks how it answers:
//   - it never crashes, and a sanitizer build of it never reports;
//   - when it stops, it says so in one line that names the table and line;
//   - damage that breaks the grammar (a dropped or extra cell, a duplicated
//     column or row, a misspelt column, keyword or slot group, an empty
//     table, a stray control, NUL or non-UTF-8 byte) always stops it.
// Damage that keeps the grammar (a dropped row, a cut at a line's end, a
// stray letter) may build; whether that changed the family's ABI list is
// counted, since the committed list then fails the suite.
//
//   table_mutations GENERATOR SOURCE_DIR [COUNT [SEED]]
//
// Its copies and the generator's output go to a directory of its own below
// $TMPDIR, removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "temporary_files.h"

// Passed to posix_spawn, so the generator runs with this process's environment unchanged.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as it is, so inserted NUL, CR or high bytes survive the trip to and
// from disk; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent directories are made each time because the whole copy tree is removed at the start of
// every round.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Splits at '\n' and drops the newlines; joined() puts one after every line, so "a\nb" becomes
// {"a","b"} and comes back as "a\nb\n".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Strips spaces only, not tabs; "  |x| " gives "|x|", and a line of spaces gives "".
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// rfind(prefix, 0) == 0 is a prefix test, so a row is any line whose first non-space character is
// '|'.
bool is_row(const std::string& line) { return trimmed(line).rfind("|", 0) == 0; }
bool is_columns(const std::string& line) { return trimmed(line).rfind("@columns", 0) == 0; }

// The cells of a row or the names of an @columns line, split at '|'.
std::vector<std::string> cells_of(const std::string& line) {
    // Cells keep their surrounding spaces, and text after the last bar is ignored: "|a|b|" gives
    // {"a","b"}, while "|a|b" gives only {"a"}.
    std::string body = trimmed(line);
    // Turns "@columns a | b" into "| a | b|" so that names split like cells, giving {" a ", " b"}.
    if (is_columns(body)) body = "|" + body.substr(8) + "|";
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t bar = body.find('|', start); bar != std::string::npos; bar = body.find('|', start)) {
        cells.push_back(body.substr(start, bar - start));
        start = bar + 1;
    }
    return cells;
}

// Writes the cells back without the original indentation or anything after the last bar, such as a
// trailing comment.
std::string row_of(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) line += cell + "|";
    return line;
}

// Joins with " |" after "@columns", so cells_of gives back the same names up to their spaces.
std::string columns_of(const std::vector<std::string>& names) {
    std::string line = "@columns";
    for (size_t i = 0; i < names.size(); ++i) line += (i ? " |" : "") + names[i];
    return line;
}

struct Outcome {
    // 128 + signal lets one number tell a normal refusal (1) from a death by signal, e.g. 139 for
    // SIGSEGV.
    int status = 0;       // exit status, or 128 + signal
    std::string message;  // what it wrote to standard error
};

Outcome run_generator(const std::string& generator, const fs::path& source, const fs::path& out,
                      const std::vector<fs::path>& tables) {
    // The output directory is cleared first so that abi_list sees only what this run wrote.
    fs::remove_all(out);
    // Standard error goes to a file beside the output directory, truncated on each run, so the
    // message read back belongs to this run alone.
    fs::path log = out.string() + ".stderr";
    std::vector<std::string> args = {generator, "--source", source.string(), "--out", out.string(), "--tables"};
    // A table goes with the name of its stub file; a family rule file alone.
    for (const fs::path& table : tables)
        args.push_back(table.filename() == "family.tbl" ? table.string() : table.string() + "=stubs.S");
    std::vector<char*> argv;
    // data() of each string in args supplies the non-const char* that posix_spawn wants; args
    // outlives the spawn, so the pointers stay valid.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 2 is reopened onto the log before the generator starts; standard
    // output is inherited.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawn takes GENERATOR as a path and does no PATH search; a failed spawn ends the whole
    // test with status 2 rather than counting as a verdict.
    if (posix_spawn(&pid, generator.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.message = read_file(log);
    return outcome;
}

// The family's ABI list, or empty when the generator did not write one.
std::string abi_list(const fs::path& out) {
    // Concatenates every regular file below out/abilist in the order the directory iterator yields
    // them.
    if (!fs::exists(out / "abilist")) return "";
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(out / "abilist"))
        if (entry.is_regular_file()) text += read_file(entry.path());
    return text;
}

// The order must match the names in name_of, and stray_byte must stay last because main draws a
// kind from 0 up to stray_byte.
enum class Damage {
    drop_cell,
    extra_cell,
    drop_column,
    duplicate_column,
    misspell_column,
    misspell_keyword,
    misspell_slot_group,
    duplicate_row,
    drop_row,
    truncate,
    empty,
    stray_byte,
};

const char* name_of(Damage damage) {
    static const char* names[] = {"drop_cell",           "extra_cell",    "drop_column", "duplicate_column",
                                  "misspell_column",     "misspell_keyword", "misspell_slot_group",
                                  "duplicate_row",       "drop_row",      "truncate",    "empty",
                                  "stray_byte"};
    // Indexes the name table by the enumerator's value.
    return names[static_cast<int>(damage)];
}

class Mutator {
public:
    // A fixed seed makes the same SEED draw the same tables, damage kinds and positions again.
    explicit Mutator(unsigned seed) : random_(seed) {}

    // Uniform over 0 to count - 1; pick(3) gives 0, 1 or 2.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }

    // A misspelling: one letter changed, dropped or doubled.
    std::string misspell(const std::string& word) {
        std::string out = word;
        // One position is drawn, then one of three edits: "gemm" with at 1 may become "gxmm",
        // "gmm" or "geemm".
        size_t at = pick(out.size());
        switch (pick(3)) {
            case 0: out[at] = out[at] == 'x' ? 'q' : 'x'; break;
            case 1: out.erase(at, 1); break;
            default: out.insert(at, 1, out[at]); break;
        }
        return out == word ? word + "x" : out;
    }

    // Damages `text`; false when the damage has nothing to act on. `must_stop`
    // tells whether the generator has to refuse the result.
    bool damage(Damage kind, const std::string& text, bool family_file, std::string& out, bool& must_stop) {
        // Lines are classified after cutting at '#'; keywords also takes @columns lines, since
        // they start with '@'.
        std::vector<std::string> lines = lines_of(text);
        std::vector<size_t> rows, headers, keywords, groups;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string line = trimmed(lines[i].substr(0, lines[i].find('#')));
            if (is_row(line)) rows.push_back(i);
            if (is_columns(line)) headers.push_back(i);
            if (!line.empty() && line[0] == '@') keywords.push_back(i);
            if (line.find(" slot=") != std::string::npos) groups.push_back(i);
        }
        // Stopping is required by default; the cases below lower it only for damage that may still
        // build.
        must_stop = true;
        switch (kind) {
            case Damage::drop_cell:
            case Damage::extra_cell: {
                if (rows.empty()) return false;
                size_t row = rows[pick(rows.size())];
                std::vector<std::string> cells = cells_of(lines[row]);
                size_t at = pick(cells.size());
                if (kind == Damage::drop_cell) cells.erase(cells.begin() + at);
                else cells.insert(cells.begin() + at, cells[at]);
                lines[row] = row_of(cells);
                break;
            }
            case Damage::drop_column:
            case Damage::duplicate_column:
            case Damage::misspell_column: {
                if (headers.empty()) return false;
                size_t header = headers[pick(headers.size())];
                std::vector<std::string> names = cells_of(lines[header]);
                size_t at = pick(names.size());
                std::string name = trimmed(names[at]);
                // A reader-only column may go or be misspelt harmlessly; a
                // dropped column may fall back on the family's default.
                must_stop = kind == Damage::duplicate_column ||
                            (kind == Damage::misspell_column && name.front() != '[');
                if (kind == Damage::misspell_column) {
                    // Strips leading '[', '=' and '*' and a trailing ']': "[=tag]" gives "tag",
                    // rebuilt as " [=" + misspelt "tag" + "] ".
                    std::string bare = name.substr(name.find_first_not_of("[=*"));
                    if (bare.back() == ']') bare.pop_back();
                    names[at] = " " + name.substr(0, name.find(bare)) + misspell(bare) +
                                (name.back() == ']' ? "]" : "") + " ";
                    lines[header] = columns_of(names);
                    break;
                }
                // The same index is dropped or doubled in the header and in every row below it up
                // to the next @columns line; comments and other non-row lines are skipped, as are
                // rows too short to have that cell.
                for (size_t i = header; i < lines.size(); ++i) {
                    if (i > header && is_columns(lines[i])) break;
                    if (i > header && !is_row(lines[i])) continue;
                    std::vector<std::string> cells = cells_of(lines[i]);
                    if (at >= cells.size()) continue;
                    if (kind == Damage::drop_column) cells.erase(cells.begin() + at);
                    else cells.insert(cells.begin() + at, cells[at]);
                    lines[i] = i == header ? columns_of(cells) : row_of(cells);
                }
                // Dropping the only column leaves an @columns line with no names, which has to
                // stop.
                if (kind == Damage::drop_column && names.size() == 1) must_stop = true;
                break;
            }
            case Damage::misspell_keyword: {
                // A directive's name or one of its keyword values.
                if (keywords.empty()) return false;
                size_t line = keywords[pick(keywords.size())];
                std::istringstream words(lines[line].substr(0, lines[line].find('#')));
                std::vector<std::string> parts;
                for (std::string word; words >> word;) parts.push_back(word);
                // Index 0 is the directive's name; 1 is its value for the listed directives,
                // @naming counting only outside a family file; @form adds each word with one of
                // the four keys.
                std::vector<size_t> choices = {0};
                if (parts[0] == "@template" || parts[0] == "@fail" || parts[0] == "@resolver" ||
                    (parts[0] == "@naming" && !family_file))
                    choices.push_back(1);
                for (size_t i = 1; parts[0] == "@form" && i < parts.size(); ++i)
                    if (parts[i].rfind("template=", 0) == 0 || parts[i].rfind("spelling=", 0) == 0 ||
                        parts[i].rfind("resolver=", 0) == 0 || parts[i].rfind("fail=", 0) == 0)
                        choices.push_back(i);
                size_t at = choices[pick(choices.size())];
                if (at == 0) {
                    parts[0] = "@" + misspell(parts[0].substr(1));
                } else {
                    size_t eq = parts[at].find('=');
                    std::string key = eq == std::string::npos ? "" : parts[at].substr(0, eq + 1);
                    std::string value = parts[at].substr(key.size());
                    // With a key, a coin picks between misspelling the key and misspelling the
                    // value, so "template=gemm" may give "templte=gemm" or "template=gexm"; a word
                    // with no '=' always has its value misspelt.
                    parts[at] = pick(2) && !key.empty() ? misspell(key.substr(0, key.size() - 1)) + "=" + value
                                                         : key + misspell(value);
                }
                std::string line_text;
                // The line is rebuilt with single spaces, dropping its indentation and any
                // trailing comment.
                for (const std::string& part : parts) line_text += (line_text.empty() ? "" : " ") + part;
                lines[line] = line_text;
                break;
            }
            case Damage::misspell_slot_group: {
                if (groups.empty()) return false;
                size_t line = groups[pick(groups.size())];
                // Adding 6 skips " slot=" itself; " slot=level3 # x" gives the group "level3", and
                // with no following space or '#' the group runs to the end of the line.
                size_t start = lines[line].find(" slot=") + 6;
                size_t end = lines[line].find_first_of(" #", start);
                std::string group = lines[line].substr(start, end == std::string::npos ? end : end - start);
                lines[line].replace(start, group.size(), misspell(group));
                break;
            }
            case Damage::duplicate_row:
            case Damage::drop_row: {
                if (rows.empty()) return false;
                size_t row = rows[pick(rows.size())];
                // The copy goes in before the original, so two identical rows stand side by side.
                if (kind == Damage::duplicate_row) lines.insert(lines.begin() + row, lines[row]);
                else lines.erase(lines.begin() + row);
                // Dropping the only row leaves the table without rows, which has to stop.
                must_stop = kind == Damage::duplicate_row || rows.size() == 1;
                break;
            }
            case Damage::truncate: {
                if (text.empty()) return false;
                // The cut keeps 0 to size - 1 bytes, so at least the last byte goes; returns here
                // because out comes from the raw text, not the split lines.
                out = text.substr(0, pick(text.size()));
                // Inside a row's cells the cut always shows.
                std::string last = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
                last = trimmed(last.substr(0, last.find('#')));
                // A cut inside a row leaves it without its closing bar: "  |a|b" must stop, while
                // a cut that leaves "|a|b|" or ends right after a newline may build.
                must_stop = is_row(last) && last.back() != '|';
                return true;
            }
            case Damage::empty:
                out.clear();
                // An empty family file may build; an empty table may not.
                must_stop = !family_file;
                return true;
            case Damage::stray_byte: {
                out = text;
                // size + 1 positions let the byte land after the last character too.
                size_t at = pick(text.size() + 1);
                // Control characters, NUL, lone bytes of 0x80 and above, or
                // a printable character that may land in a comment.
                static const std::vector<unsigned char> strays = {0x00, 0x01, 0x09, 0x0d, 0x1b, 0x7f,
                                                                  0x80, 0xa0, 0xc3, 0xe2, 0xff, 'q', '|', '#'};
                unsigned char byte = strays[pick(strays.size())];
                out.insert(out.begin() + static_cast<long>(at), static_cast<char>(byte));
                // Tab and CR count as controls and must stop; 'q', '|' and '#' are printable and
                // may build.
                must_stop = byte < 0x20 || byte >= 0x7f;
                return true;
            }
        }
        // The line-based cases reach here, and the rewritten text gains a final newline.
        out = joined(lines);
        return true;
    }

private:
    std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: table_mutations GENERATOR SOURCE_DIR [COUNT [SEED]]\n";
        return 2;
    }
    std::string generator = argv[1];
    fs::path source = argv[2];
    // COUNT defaults to 300 rounds and SEED to 1; atoi reads a non-number as 0, giving no rounds.
    int count = argc > 3 ? std::atoi(argv[3]) : 300;
    unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1;
    const fs::path work = wox_test::make_temporary_directory("wox_table_mutations.");
    // An empty path is how the helper reports failure.
    if (work.empty()) {
        std::cerr << "table_mutations: cannot make a temporary directory\n";
        return 2;
    }

    // Each table with its family rule file, as the generator reads them.
    std::vector<fs::path> tables;
    // Only tables below entries and runtime are drawn; family files are reached through the table
    // beside them.
    for (const char* root : {"entries", "runtime"})
        for (const auto& entry : fs::recursive_directory_iterator(source / root))
            if (entry.path().extension() == ".tbl" && entry.path().filename() != "family.tbl")
                tables.push_back(entry.path());
    // Sorting fixes the order that pick indexes, so a seed repeats its rounds whatever order the
    // file system lists them in.
    std::sort(tables.begin(), tables.end());

    Mutator mutator(seed);
    std::regex refusal(R"(^wox_gen: [^\n]*\.tbl:[0-9]+: [^\n]+\n$)");
    std::map<std::string, std::map<std::string, int>> tally;  // damage -> outcome -> count
    std::map<fs::path, std::string> lists;                   // table -> its undamaged ABI list
    int failures = 0;
    for (int round = 0; round < count; ++round) {
        fs::path table = tables[mutator.pick(tables.size())];
        fs::path family = table.parent_path() / "family.tbl";
        bool has_family = fs::exists(family);
        // When a family file exists, one round in four damages it instead of the table.
        bool damage_family = has_family && mutator.pick(4) == 0;
        fs::path target = damage_family ? family : table;

        fs::path copy = work / "source";
        // A fresh copy each round keeps earlier damage from piling up; only the chosen table and
        // its family file are copied, at their paths relative to SOURCE_DIR.
        fs::remove_all(copy);
        fs::path copy_table = copy / fs::relative(table, source);
        fs::path copy_family = copy / fs::relative(family, source);
        write_file(copy_table, read_file(table));
        std::vector<fs::path> inputs = {copy_table};
        if (has_family) {
            write_file(copy_family, read_file(family));
            inputs.push_back(copy_family);
        }
        // The ABI list of the undamaged pair, built once per table.
        auto known = lists.find(table);
        // The undamaged pair is built the first time a table is drawn, and its list is kept in
        // lists; if that build fails, the run ends with 1, since no damaged result could be
        // judged.
        if (known == lists.end()) {
            Outcome before = run_generator(generator, copy, work / "out", inputs);
            if (before.status != 0) {
                std::cerr << table << ": the undamaged table does not build: " << before.message;
                return 1;
            }
            known = lists.emplace(table, abi_list(work / "out")).first;
        }
        const std::string& list_before = known->second;

        // Draws each of the twelve kinds with equal chance.
        Damage kind = static_cast<Damage>(mutator.pick(static_cast<size_t>(Damage::stray_byte) + 1));
        std::string damaged;
        bool must_stop = false;
        // When the damage has nothing to act on, the round adds no tally entry.
        if (!mutator.damage(kind, read_file(target), damage_family, damaged, must_stop)) continue;
        // Only the damaged file's copy is overwritten; the other input stays as read.
        write_file(damage_family ? copy_family : copy_table, damaged);

        Outcome after = run_generator(generator, copy, work / "out", inputs);
        std::string what = std::string(name_of(kind)) + " in " + fs::relative(target, source).string();
        std::string verdict;
        // A refusal counts only with status 1 and stderr that is exactly one line such as
        // "wox_gen: .../x.tbl:12: unknown column\n".
        if (after.status == 1 && std::regex_match(after.message, refusal)) {
            verdict = "stopped";
        } else if (after.status == 0 && after.message.empty()) {
            // A changed ABI list is only tallied, not failed.
            verdict = abi_list(work / "out") == list_before ? "built, same ABI" : "built, ABI changed";
            if (must_stop) {
                std::cerr << "FAIL: " << what << " built instead of stopping; the damaged file:\n" << damaged << "\n";
                ++failures;
            }
        } else {
            // Any other status, a signal death (128 or more) or a message of another shape is a
            // failure.
            std::cerr << "FAIL: " << what << ": status " << after.status << ", message:\n"
                      << after.message << "\nthe damaged file:\n"
                      << damaged << "\n";
            ++failures;
            verdict = "crashed or malformed message";
        }
        ++tally[name_of(kind)][verdict];
    }
    // std::map prints damage kinds and verdicts in name order.
    for (const auto& [kind, outcomes] : tally) {
        std::cout << kind << ":";
        for (const auto& [verdict, number] : outcomes) std::cout << " " << verdict << " " << number << ";";
        std::cout << "\n";
    }
    std::cout << count << " damaged tables, seed " << seed << ", " << failures << " failures\n";
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing and changing the exit status.
    fs::remove_all(work, ignored);
    // Exits 1 when any round failed, else 0.
    return failures ? 1 : 0;
}

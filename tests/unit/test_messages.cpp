// Tests of the numbered-message service: the built-in table, catalog lookup,
// stream selection and the fixed 512-byte formatting buffers.
#include <dlfcn.h>
#include <nl_types.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wox_rt_service.h"
#include "temporary_files.h"

// The table as the data file holds it; the library's own copy is internal,
// and the tests below check that the library answers with these texts.
namespace {
// One row of the data file's table. The tests index wox_msgtab by message number, so they rely on
// row n holding message n.
struct TableEntry {
    int number;
    const char* text;
};
// Each WOX_MSG(number, kind, text) line of msg_table.inc becomes one row here. The kind argument
// is dropped, since these tests only compare numbers and texts.
constexpr TableEntry wox_msgtab[] = {
#define WOX_MSG(number, kind, text) {number, text},
#include "msg_table.inc"
#undef WOX_MSG
};
// This ties the row count to WOX_MSG_COUNT, so loops from 1 to below WOX_MSG_COUNT stay inside the
// array. Indexing wox_msgtab[WOX_MSG_COUNT] would be past the end; the tests only pass that number
// to the service.
static_assert(sizeof wox_msgtab / sizeof wox_msgtab[0] == WOX_MSG_COUNT);
}  // namespace

// Every catalog open and every stream flush of the library passes through
// here (the executable's definitions come first in symbol lookup), so tests
// can count the attempts, see the LANG each one used, and stop a thread
// inside an open or a flush.
namespace {
// Guards catalog_open_langs, because several threads can reach catopen at once, as in the
// many-thread first-lookup test.
std::mutex catalog_open_mutex;
// The LANG seen by each catopen, in call order, with "<unset>" when LANG is absent. Each test runs
// in a freshly executed child, so the list starts empty there.
std::vector<std::string> catalog_open_langs;
// Called on each catopen after the LANG is recorded and before the real open. It is atomic because
// the test thread sets and clears it while library threads read it.
std::atomic<void (*)()> catalog_open_hook{nullptr};
// Called on each fflush before the real flush. It stays null except inside the line-tearing test.
std::atomic<void (*)()> flush_hook{nullptr};
}  // namespace

// The C library's catopen is still called, with the same arguments and result. Only the recording
// and the optional hook are added around it.
extern "C" nl_catd catopen(const char* name, int flag) {
    using CatopenFn = nl_catd (*)(const char*, int);
    // RTLD_NEXT finds the next catopen definition after this one. The static is looked up once,
    // and C++ makes its first initialisation thread-safe.
    static const CatopenFn real_catopen = reinterpret_cast<CatopenFn>(dlsym(RTLD_NEXT, "catopen"));
    {
        const std::lock_guard<std::mutex> lock(catalog_open_mutex);
        const char* lang = getenv("LANG");
        catalog_open_langs.push_back(lang != nullptr ? lang : "<unset>");
    }
    // The hook runs after the mutex is released. A stalling hook, such as
    // stall_the_first_catalog_open, therefore keeps no other open from recording its LANG.
    if (void (*hook)() = catalog_open_hook.load()) hook();
    return real_catopen(name, flag);
}

// Every fflush in the process passes here, including capture's own fflush(nullptr). The hooked
// test installs its hook after capture's first flush and clears it before capture's last one.
extern "C" int fflush(FILE* stream) {
    using FflushFn = int (*)(FILE*);
    static const FflushFn real_fflush = reinterpret_cast<FflushFn>(dlsym(RTLD_NEXT, "fflush"));
    if (void (*hook)() = flush_hook.load()) hook();
    return real_fflush(stream);
}

namespace {

// Raw table texts of messages 1 and 3, %s included. They are compared with what the service
// returns when no arguments are given.
constexpr char kMessage1[] = "Orvik Tavrel FATAL ERROR: Cannot load %s.";
constexpr char kMessage3[] = "Orvik Tavrel FATAL ERROR: Error on loading function %s.";

// ---------------------------------------------------------------- the table

// The conversions printf accepts and the table may use; "%%" is a literal.
const std::regex kConversion(R"(%(%|[-+ #0']*(\d+|\*)?(\.(\d+|\*)?)?(hh|h|ll|l|L|j|z|t)?[diouxXeEfFgGaAcsp]))");

// kConversion matches an optional flag set, a width or '*', a precision, a length modifier and a
// conversion letter, or a literal "%%". Once every match is removed, a leftover '%' marks a
// conversion outside that set. Example: "%5.2f%%" leaves nothing behind.
TEST(MessageTable, EveryTextIsAValidFormat) {
    for (const TableEntry& entry : wox_msgtab) {
        const std::string text = entry.text;
        const std::string without_conversions = std::regex_replace(text, kConversion, "");
        EXPECT_EQ(without_conversions.find('%'), std::string::npos)
            << "message " << entry.number << ": \"" << text << "\"";
        // A raw text must stay under 512 bytes so it fits the service's 512-byte buffers with its
        // terminator and is never cut.
        EXPECT_LT(text.size(), 512u) << "message " << entry.number;
    }
}

TEST(MessageTable, TextsAreDistinct) {
    std::map<std::string, int> first_number;
    for (const TableEntry& entry : wox_msgtab) {
        // On a duplicate text, emplace fails and `it` points at the earlier entry, so the failure
        // names both message numbers.
        const auto [it, inserted] = first_number.emplace(entry.text, entry.number);
        EXPECT_TRUE(inserted) << "messages " << it->second << " and " << entry.number << " share a text";
    }
}

// Messages 11 to 203 must not use the Fortran-style "IPAR(" spelling, and 204 to 396 must not use
// the C-style "ipar[" spelling. Each range keeps its own indexing.
TEST(MessageTable, PoissonFamiliesUseTheirOwnIndexing) {
    for (int n = 11; n <= 203; ++n)
        EXPECT_EQ(std::strstr(wox_msgtab[n].text, "IPAR("), nullptr) << "C-indexed message " << n;
    for (int n = 204; n <= 396; ++n)
        EXPECT_EQ(std::strstr(wox_msgtab[n].text, "ipar["), nullptr) << "Fortran-indexed message " << n;
}

// ---------------------------------------------------------------- child-process helpers

struct Output {
    // Bytes written to descriptor 1 while the body ran.
    std::string out;
    // Bytes written to descriptor 2 while the body ran.
    std::string err;
};

// Rewinds first, so a file that was just written can be read from its start. It reads 4096-byte
// chunks until fread returns 0.
std::string read_all(FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

// Runs `body` with file descriptors 1 and 2 sent to temporary files.
template <class Body>
Output capture(Body&& body) {
    // Flushes every stdio stream before redirecting. Otherwise text buffered before the capture
    // would be written into the temporary files.
    std::fflush(nullptr);
    FILE* out_file = wox_test::anonymous_file();
    FILE* err_file = wox_test::anonymous_file();
    // The original descriptors are duplicated so they can be restored once the body has run.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    // Descriptors are redirected rather than FILE pointers. Output through stdout, stderr or a
    // direct write to 1 or 2 all lands in the files.
    dup2(fileno(out_file), 1);
    dup2(fileno(err_file), 2);
    body();
    // Flushes again while the redirection holds, so text the body left in stdio buffers reaches
    // the capture files and not the real streams.
    std::fflush(nullptr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    // Reading happens after the descriptors are restored. read_all rewinds, so both files are read
    // from their first byte.
    Output output{read_all(out_file), read_all(err_file)};
    std::fclose(out_file);
    std::fclose(err_file);
    return output;
}

// Turns each newline into a backslash and n, so a mismatch report stays on one line of the child's
// standard error.
std::string visible(const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
}

// Collects mismatches inside a child process; the child's exit status and
// standard error carry them back to the parent.
struct ChildChecks {
    // Each failed check adds one. Any count above zero becomes exit status 1, which fails the
    // enclosing EXPECT_EXIT.
    int failures = 0;
    // Reports got and want as text on stderr. The report does not stop the scenario, so one run
    // lists every mismatch.
    void equal(const std::string& got, const std::string& want, const std::string& what) {
        if (got == want) return;
        ++failures;
        std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what.c_str(), visible(got).c_str(),
                     visible(want).c_str());
    }
    // Sizes are compared as decimal strings, so the string overload produces the report.
    void equal(size_t got, size_t want, const std::string& what) {
        equal(std::to_string(got), std::to_string(want), what);
    }
    void truth(bool condition, const std::string& what) {
        if (condition) return;
        ++failures;
        std::fprintf(stderr, "%s: false\n", what.c_str());
    }
    // Returned by the scenario and passed to std::exit by EXPECT_CHILD_PASSES.
    int status() const { return failures == 0 ? 0 : 1; }
};

// A temporary directory tree for catalogs; NLSPATH points into it.
struct CatalogRoot {
    std::string path;
    // NLSPATH makes catopen look under this directory. %N is replaced by the catalog name and %L
    // by the locale, so a catalog for de_DE is sought in <path>/de_DE.
    CatalogRoot() {
        path = wox_test::make_temporary_directory("wox_msg_test_");
        setenv("NLSPATH", (path + "/%L/%N").c_str(), 1);
    }
    // The object is a local of a scenario function, so it is destroyed when the scenario returns,
    // before the child calls std::exit.
    ~CatalogRoot() { std::filesystem::remove_all(path); }

    // Builds <root>/<locale>/wox_msg.cat holding `messages` in set 1.
    bool add(const std::string& locale, const std::vector<std::pair<int, std::string>>& messages) const {
        // One directory per locale name; add("de_DE.UTF-8", ...) creates a directory whose name
        // includes the codeset.
        const std::string dir = path + "/" + locale;
        std::filesystem::create_directories(dir);
        const std::string source = dir + "/wox_msg.msg";
        {
            std::ofstream msg(source);
            // Every message goes into set 1, each as one "number text" line.
            msg << "$set 1\n";
            for (const auto& [number, text] : messages) msg << number << ' ' << text << '\n';
        }
        const std::string command = "gencat '" + dir + "/wox_msg.cat' '" + source + "'";
        // Returns true only when gencat exits with status 0. Callers record a false result as a
        // failed "gencat" check.
        return std::system(command.c_str()) == 0;
    }
};

// Has exactly one %s, as message 3's table text does, so the service accepts it as a translation
// of message 3.
const char kGermanMessage3[] = "Katalog: Fehler beim Laden der Funktion %s.";
const std::vector<std::pair<int, std::string>> kGermanCatalog{{3, kGermanMessage3}};

// An empty optional removes LANG entirely, which is how the "unset" LANG case is made.
void set_lang(const std::optional<std::string>& lang) {
    if (lang)
        setenv("LANG", lang->c_str(), 1);
    else
        unsetenv("LANG");
}

// Uses the same "<unset>" marker as the catopen recorder, so a LANG read here can be compared with
// a recorded open.
std::string current_lang() {
    const char* lang = getenv("LANG");
    return lang != nullptr ? lang : "<unset>";
}

// Each LANG is followed by ';'. Example: two opens give "de_DE.UTF-8;de_DE;".
std::string joined_open_langs() {
    std::string joined;
    for (const std::string& lang : catalog_open_langs) joined += lang + ";";
    return joined;
}

// Each test runs its scenarios in a freshly executed copy of this binary, so
// the one-time catalog attempt starts from load state whatever ran before.
class MessageService : public ::testing::Test {
protected:
    // The threadsafe style re-executes the binary for each death test. The child therefore starts
    // with fresh library state: no catalog attempt yet, no recorded opens and no hooks set.
    void SetUp() override {
        saved_style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Restores the saved style, so tests outside this fixture keep their own.
    void TearDown() override { GTEST_FLAG_SET(death_test_style, saved_style_); }

private:
    std::string saved_style_;
};

// Runs the scenario in a child and passes when the child exits with code 0. The empty pattern
// accepts any standard error, which holds the child's mismatch reports.
#define EXPECT_CHILD_PASSES(scenario) EXPECT_EXIT(std::exit(scenario()), ::testing::ExitedWithCode(0), "")

// ---------------------------------------------------------------- printing and lookup

int print_without_catalog() {
    ChildChecks check;
    CatalogRoot root;  // empty: no catalog anywhere
    // "C" contains no '.', so the service makes one catalog open and no retry.
    set_lang("C");
    // Arguments are the stream selector (0 is stdout), the message number, the argument count and
    // then the arguments. print adds the newline itself.
    const Output printed = capture([] { wox_serv_print(0, 3, 1, "DGEMM"); });
    check.equal(printed.out, "Orvik Tavrel FATAL ERROR: Error on loading function DGEMM.\n", "stdout");
    check.equal(printed.err, "", "stderr");
    check.equal(joined_open_langs(), "C;", "one open for a LANG without a codeset");
    const Output again = capture([] { wox_serv_print(0, 1, 1, "libwox_core.so.2"); });
    check.equal(again.out, "Orvik Tavrel FATAL ERROR: Cannot load libwox_core.so.2.\n", "second message");
    // The second message does not reopen. Even a failed catalog attempt is made only once per
    // process.
    check.equal(catalog_open_langs.size(), 1u, "the catalog is tried once per process");
    return check.status();
}

TEST_F(MessageService, PrintsFormattedMessageAndNewlineWithoutCatalog) {
    EXPECT_CHILD_PASSES(print_without_catalog);
}

int stream_selection() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    struct Case {
        int selector;
        bool stderr_null;
        bool expect_stderr;
    };
    // Only selector 1 with a non-null stderr goes to stderr. Selectors 0, 2 and -1, and selector 1
    // while stderr is null, go to stdout.
    const Case cases[] = {{1, false, true}, {0, false, false}, {2, false, false},
                          {-1, false, false}, {1, true, false}};
    for (const Case& c : cases) {
        const std::string label = "selector " + std::to_string(c.selector) + (c.stderr_null ? " stderr null" : "");
        auto with_stderr_state = [&](auto call) {
            return capture([&] {
                // stderr is null only for the duration of the call. It is restored before
                // capture's closing flush and before the next case runs.
                FILE* saved = stderr;
                if (c.stderr_null) stderr = nullptr;
                call();
                stderr = saved;
            });
        };
        const std::string message = "Orvik Tavrel FATAL ERROR: Cannot load x.\n";
        const Output printed = with_stderr_state([&] { wox_serv_print(c.selector, 1, 1, "x"); });
        check.equal(printed.err, c.expect_stderr ? message : "", label + ": print stderr");
        check.equal(printed.out, c.expect_stderr ? "" : message, label + ": print stdout");
        // format_print takes the caller's format and appends no newline: "<%s>" with "y" writes
        // exactly "<y>".
        const Output formatted = with_stderr_state([&] { wox_serv_format_print(c.selector, "<%s>", 1, "y"); });
        check.equal(formatted.err, c.expect_stderr ? "<y>" : "", label + ": format_print stderr");
        check.equal(formatted.out, c.expect_stderr ? "" : "<y>", label + ": format_print stdout");
    }
    return check.status();
}

TEST_F(MessageService, StreamSelectorChoosesStderrOnlyForOneWithStderrPresent) {
    EXPECT_CHILD_PASSES(stream_selection);
}

int message_zero_and_get_msg() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // Message 0 with no arguments prints just the newline and, as checked below, opens no catalog.
    const Output newline = capture([] { wox_serv_print(0, 0, 0); });
    check.equal(newline.out, "\n", "message 0 prints only a newline");
    // get_msg(0) gives an empty string; the newline belongs to print only.
    check.equal(wox_serv_get_msg(0, 0), "", "get_msg(0) is empty, not the newline");
    check.equal(catalog_open_langs.size(), 0u, "number 0 opens no catalog");

    // With nargs 0 the returned text is the table text unformatted, so its %s is still present.
    const char* raw = wox_serv_get_msg(3, 0);
    check.equal(raw, wox_msgtab[3].text, "get_msg without arguments returns the table text itself");
    check.equal(raw, kMessage3, "raw text keeps its %s");
    const char* formatted = wox_serv_get_msg(3, 1, "DGEMM");
    check.equal(formatted, "Orvik Tavrel FATAL ERROR: Error on loading function DGEMM.", "formatted text");
    const char* next = wox_serv_get_msg(1, 1, "libx.so");
    // Two formatted calls on one thread return the same pointer. A caller has to copy a text
    // before that thread formats another one.
    check.truth(next == formatted, "get_msg formats into one buffer");
    check.equal(next, "Orvik Tavrel FATAL ERROR: Cannot load libx.so.", "the next call overwrites it");
    // A count below 1 is treated like 0: the raw text comes back and "ignored" is never read.
    check.equal(wox_serv_get_msg(3, -1, "ignored"), kMessage3, "nargs below 1 returns the raw text");
    // Raw-text calls do not touch the formatting buffer, so `next` still holds the libx.so text.
    check.equal(next, "Orvik Tavrel FATAL ERROR: Cannot load libx.so.", "calls without arguments leave the buffer");
    const char* from_ended_thread = nullptr;
    // The pointer is read after its thread has ended. The check passes only if raw texts are not
    // kept in storage that ends with the thread.
    std::thread([&from_ended_thread] { from_ended_thread = wox_serv_get_msg(3, 0); }).join();
    check.equal(from_ended_thread, kMessage3, "a text without arguments outlives the thread that asked for it");
    return check.status();
}

TEST_F(MessageService, MessageZeroAndGetMsgForms) { EXPECT_CHILD_PASSES(message_zero_and_get_msg); }

// Without a catalog the library answers every number with the data file's text.
int library_table_matches_the_data_file() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // Starts at 1 because message 0 is the empty text.
    for (int number = 1; number < WOX_MSG_COUNT; ++number)
        check.equal(wox_serv_get_msg(number, 0), wox_msgtab[number].text, "message " + std::to_string(number));
    return check.status();
}

TEST_F(MessageService, LibraryTableMatchesTheDataFile) { EXPECT_CHILD_PASSES(library_table_matches_the_data_file); }

// The expected text comes from snprintf with the same table text and the same arguments. nargs is
// the pack size, so for example three arguments give nargs 3.
template <class... Arguments>
void formats_like_printf(ChildChecks& check, int number, Arguments... arguments) {
    char want[512];
    // snprintf into 512 bytes keeps at most 511 characters, the same bound the service's buffer
    // has.
    std::snprintf(want, sizeof want, wox_msgtab[number].text, arguments...);
    check.equal(wox_serv_get_msg(number, static_cast<int>(sizeof...(arguments)), arguments...), want,
                "message " + std::to_string(number));
}

// Each kind of argument the table's texts read, with their widths, flags
// and precisions, is formatted as printf formats it.
int formats_with_the_table_conversions() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // Each call's argument types must match the chosen message's conversions in order, such as
    // long long where the text reads a %lld-style value. Both snprintf and the service read them
    // as varargs.
    formats_like_printf(check, 2, "liba.so", "libb.so");
    formats_like_printf(check, 6, 4, "DGEMM");
    formats_like_printf(check, 83, 'Q', 7);
    formats_like_printf(check, 755, "vdSin", 0xbeefu);
    formats_like_printf(check, 760, 2, "alpha", 0.1);
    formats_like_printf(check, 762, 3, "z", 1.5, -2.25);
    formats_like_printf(check, 788, 3, 9, 12345678901L);
    formats_like_printf(check, 807, 1LL << 40);
    formats_like_printf(check, 896, 6.02e23);
    formats_like_printf(check, 1051, 1, 22, "PDGESV", 4);
    formats_like_printf(check, 1079, 1LL << 35, 17);
    formats_like_printf(check, 1082, 1, 22, 333, 1.5, 2.25, 3e-5, 4e10, "ok");
    formats_like_printf(check, 1093, 87.25);
    formats_like_printf(check, 1243, 1e-13, 12);
    formats_like_printf(check, 1414, 3, "DGEMM", "Host", 0.125);
    formats_like_printf(check, 1416, 3, "DGEMM", 1LL << 33, 0.5);
    return check.status();
}

TEST_F(MessageService, FormatsWithTheTableConversions) { EXPECT_CHILD_PASSES(formats_with_the_table_conversions); }

// The messages the runtime prints itself read exactly the arguments it
// passes: one string for 1, 3 and 1430, nothing for 1452.
int runtimes_own_messages_read_its_arguments() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // The runtime passes one string to messages 1, 3 and 1430. Each text must therefore hold
    // exactly one conversion, and it must be %s.
    for (const int number : {1, 3, 1430}) {
        const std::string text = wox_msgtab[number].text;
        const size_t conversion = text.find('%');
        // The first '%' must begin "%s", and no '%' may follow it. Even a later "%%" fails this
        // check.
        const bool one_string = conversion != std::string::npos && text.compare(conversion, 2, "%s") == 0 &&
                                text.find('%', conversion + 2) == std::string::npos;
        check.truth(one_string, "message " + std::to_string(number) + " reads one string and nothing else");
        if (!one_string) continue;
        const Output printed = capture([number] { wox_serv_print(0, number, 1, "libx.so"); });
        check.equal(printed.out, text.substr(0, conversion) + "libx.so" + text.substr(conversion + 2) + "\n",
                    "message " + std::to_string(number));
    }
    // The runtime prints message 1452 with no arguments, so its text must contain no '%' at all.
    const std::string deprecation = wox_msgtab[1452].text;
    check.truth(deprecation.find('%') == std::string::npos, "message 1452 reads nothing");
    const Output printed = capture([] { wox_serv_print(0, 1452, 0); });
    check.equal(printed.out, deprecation + "\n", "message 1452");
    return check.status();
}

TEST_F(MessageService, RuntimesOwnMessagesReadTheArgumentsItPasses) {
    EXPECT_CHILD_PASSES(runtimes_own_messages_read_its_arguments);
}

// Every table text passes the check a catalog text must pass against it:
// a catalog holding each table text (after a plain prefix) is used for
// every number. A table text the service could not read as a format would
// turn away even a catalog that translates it faithfully.
int every_table_text_passes_the_catalog_check() {
    ChildChecks check;
    CatalogRoot root;
    std::vector<std::pair<int, std::string>> messages;
    // The prefix contains no '%', so each catalog text keeps its table text's conversions exactly.
    for (int number = 1; number < WOX_MSG_COUNT; ++number)
        messages.emplace_back(number, std::string("Katalog: ") + wox_msgtab[number].text);
    check.truth(root.add("de_DE", messages), "gencat");
    set_lang("de_DE");
    // LANG "de_DE" has no codeset, so the catalog is opened under that name directly. Every number
    // must come back with its catalog text, which means the service accepted it.
    for (const auto& [number, text] : messages)
        check.equal(wox_serv_get_msg(number, 0), text, "message " + std::to_string(number));
    return check.status();
}

TEST_F(MessageService, EveryTableTextPassesTheCatalogCheckAgainstItself) {
    EXPECT_CHILD_PASSES(every_table_text_passes_the_catalog_check);
}

int overlong_and_out_of_range() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // A formatted text of 511 characters fits the 512-byte buffer; a longer
    // one is cut to its first 511 characters, never dropped.
    const size_t fixed_part = std::strlen(kMessage1) - 2;
    // fixed_part counts message 1's characters other than its "%s". An argument of 511 -
    // fixed_part characters therefore yields a formatted text of exactly 511.
    const std::string fits(511 - fixed_part, 'a');
    const std::string too_long(512 - fixed_part, 'b');
    const std::string six_hundred(600 - fixed_part, 'c');
    // Message 1 ends with a character after its %s. With 512 - fixed_part characters the cut at
    // 511 drops only that last character.
    const std::string cut = ("Orvik Tavrel FATAL ERROR: Cannot load " + six_hundred).substr(0, 511);
    const Output longest = capture([&] { wox_serv_print(0, 1, 1, fits.c_str()); });
    // The newline is added after the cut, so it is never lost: 511 characters plus the newline
    // give 512.
    check.equal(longest.out.size(), 512u, "511 characters and the newline");
    const Output one_more = capture([&] { wox_serv_print(0, 1, 1, too_long.c_str()); });
    check.equal(one_more.out, ("Orvik Tavrel FATAL ERROR: Cannot load " + too_long).substr(0, 511) + "\n",
                "512 characters: the first 511 and the newline");
    // Selector 1 sends the same cut text to stderr.
    const Output six = capture([&] { wox_serv_print(1, 1, 1, six_hundred.c_str()); });
    check.equal(six.err, cut + "\n", "600 characters: the first 511 and the newline");
    check.equal(wox_serv_get_msg(1, 1, six_hundred.c_str()), cut, "get_msg of 600 characters is cut");
    // A loader error naming a library directory of a few hundred characters.
    const std::string error = "/" + std::string(300, 'd') + "/libwox_core.so.2: cannot open shared object file: " +
                              "No such file or directory" + std::string(200, '!');
    // The loader text is around 560 characters, so message 1430 is cut to 511 before its newline.
    const Output loader = capture([&] { wox_serv_print(0, 1430, 1, error.c_str()); });
    check.equal(loader.out, ("ORVIK Tavrel ERROR: " + error).substr(0, 511) + "\n", "message 1430 is cut");

    // One past the table and a negative number each print only the newline, on the selected
    // stream: stdout for 0 and stderr for 1.
    const Output beyond = capture([] {
        wox_serv_print(0, WOX_MSG_COUNT, 1, "x");
        wox_serv_print(1, -1, 1, "x");
    });
    check.equal(beyond.out, "\n", "number past the table prints a newline");
    check.equal(beyond.err, "\n", "negative number prints a newline");
    // get_msg returns an empty string for an unknown number, whatever the argument count.
    check.equal(wox_serv_get_msg(WOX_MSG_COUNT, 0), "", "get_msg past the table");
    check.equal(wox_serv_get_msg(-7, 1, "x"), "", "get_msg of a negative number");
    return check.status();
}

TEST_F(MessageService, OverlongTextsAreCutAndUnknownNumbersPrintOnlyTheNewline) {
    EXPECT_CHILD_PASSES(overlong_and_out_of_range);
}

// A cut at 511 bytes that would split a UTF-8 character ends before it.
struct CharacterCutCase {
    // The bytes of one UTF-8 character, which in the table below is two, three or four bytes long.
    const char* character;
    size_t bytes_before_the_cut;  // of the character's bytes, those below byte 511
};

// Every split point of each character length is tried. When all its bytes lie below the cut, the
// character fits and must end exactly at byte 511.
const CharacterCutCase kCharacterCutCases[] = {
    {"\xc3\xa9", 1},         {"\xc3\xa9", 2},         {"\xe2\x82\xac", 1},     {"\xe2\x82\xac", 2},
    {"\xe2\x82\xac", 3},     {"\xf0\x9d\x84\x9e", 1}, {"\xf0\x9d\x84\x9e", 2}, {"\xf0\x9d\x84\x9e", 3},
    {"\xf0\x9d\x84\x9e", 4},
};

// Concatenates piece `times` times. Example: a two-byte piece 260 times gives 520 bytes.
std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

int cuts_end_on_a_character_boundary() {
    ChildChecks check;
    CatalogRoot root;
    // Message 1, used in the loop below, is not in this catalog, so the loop formats table texts.
    // Only the final check reads the catalog's long message 3.
    const std::string umlaut = "\xc3\xbc";
    // 10 bytes, then 260 two-byte characters: the cut falls inside the 251st.
    check.truth(root.add("de_DE", {{3, "Katalog:  " + repeated(umlaut, 260) + " %s."}}), "gencat");
    set_lang("de_DE");
    const std::string start = "Orvik Tavrel FATAL ERROR: Cannot load ";
    for (const CharacterCutCase& c : kCharacterCutCases) {
        const std::string character = c.character;
        // The 'a' run makes start plus argument reach byte 511 - bytes_before_the_cut. Exactly
        // bytes_before_the_cut of the character's bytes then lie below the cut.
        const std::string argument =
            std::string(511 - start.size() - c.bytes_before_the_cut, 'a') + character + "tail";
        std::string want = (start + argument).substr(0, 511);
        // A split character is dropped whole. Example: a 3-byte character with 2 bytes below the
        // cut gives want = 509 bytes, ending before that character.
        if (c.bytes_before_the_cut < character.size()) want.resize(511 - c.bytes_before_the_cut);
        const std::string label = std::to_string(character.size()) + "-byte character, " +
                                  std::to_string(c.bytes_before_the_cut) + " byte(s) before the cut";
        const Output printed = capture([&] {
            wox_serv_print(0, 1, 1, argument.c_str());
            // The same text is formatted through the caller-format path on stderr. That path has
            // no newline, so the expected value is want alone.
            wox_serv_format_print(1, kMessage1, 1, argument.c_str());
        });
        check.equal(printed.out, want + "\n", label + ": print");
        check.equal(printed.err, want, label + ": format_print");
        check.equal(wox_serv_get_msg(1, 1, argument.c_str()), want, label + ": get_msg");
    }
    const Output catalog = capture([] { wox_serv_print(0, 3, 1, "DGEMM"); });
    // 10 bytes plus 250 characters of two bytes fill 510 bytes. The 251st character would span
    // bytes 510 and 511, so it is dropped.
    check.equal(catalog.out, "Katalog:  " + repeated(umlaut, 250) + "\n", "a long catalog text");
    return check.status();
}

TEST_F(MessageService, CutsEndBeforeACharacterTheyWouldSplit) { EXPECT_CHILD_PASSES(cuts_end_on_a_character_boundary); }

// ---------------------------------------------------------------- catalog

int catalog_after_codeset_cut() {
    ChildChecks check;
    CatalogRoot root;
    check.truth(root.add("de_DE", kGermanCatalog), "gencat");
    // The catalog exists only under de_DE, so the open under the full LANG fails and the retry
    // under the cut name succeeds.
    set_lang("de_DE.UTF-8");
    const Output printed = capture([] { wox_serv_print(0, 3, 1, "DGEMM"); });
    check.equal(printed.out, "Katalog: Fehler beim Laden der Funktion DGEMM.\n",
                "catalog text and the newline");
    // Because the retry found the catalog, LANG stays rewritten to the value without its codeset.
    check.equal(current_lang(), "de_DE", "LANG rewritten without its codeset");
    check.equal(joined_open_langs(), "de_DE.UTF-8;de_DE;", "two opens");
    // Numbers the catalog lacks fall back to the table text individually, without a further open.
    const Output missing = capture([] { wox_serv_print(0, 1, 1, "liby.so"); });
    check.equal(missing.out, "Orvik Tavrel FATAL ERROR: Cannot load liby.so.\n",
                "a message the catalog lacks comes from the table");
    check.equal(wox_serv_get_msg(3, 0), kGermanMessage3, "get_msg uses the catalog too");
    check.equal(catalog_open_langs.size(), 2u, "no further opens");
    return check.status();
}

TEST_F(MessageService, CatalogFoundAfterCuttingTheCodesetFromLang) {
    EXPECT_CHILD_PASSES(catalog_after_codeset_cut);
}

int catalog_found_at_once() {
    ChildChecks check;
    CatalogRoot root;
    check.truth(root.add("de_DE.UTF-8", kGermanCatalog), "gencat");
    set_lang("de_DE.UTF-8");
    check.equal(wox_serv_get_msg(3, 1, "DGEMM"), "Katalog: Fehler beim Laden der Funktion DGEMM.", "catalog text");
    // The first open succeeded, so no retry was made and LANG was not touched.
    check.equal(current_lang(), "de_DE.UTF-8", "LANG untouched");
    check.equal(joined_open_langs(), "de_DE.UTF-8;", "one open");
    return check.status();
}

TEST_F(MessageService, CatalogFoundUnderTheFullLangIsUsedWithoutRewrite) {
    EXPECT_CHILD_PASSES(catalog_found_at_once);
}

// The retry under LANG without its codeset: made only for a value that fits
// the 64-byte buffer whole; the cut value stays only when it finds the
// catalog, else LANG goes back to exactly what it was.
struct LangCase {
    // Names the case in SCOPED_TRACE.
    const char* label;
    // LANG for the case; an empty optional leaves LANG unset.
    std::optional<std::string> lang;
    bool catalog;  // one in de_DE/, found only under the cut name
    // One open when there is no retry, two when the cut value is also tried.
    size_t expected_opens;
    bool cut_kept;  // LANG is "de_DE" afterwards and the catalog's text is used
};

// 6 + 57 = 63 characters, which fits a 64-byte buffer with its terminator, so a retry is made.
const std::string kLang63 = "de_DE." + std::string(57, 'x');
// 64 characters, which needs 65 bytes with its terminator, so no retry is made.
const std::string kLang64 = "de_DE." + std::string(58, 'x');
const std::string kLang300 = "de_DE." + std::string(294, 'x');

// No retry when LANG is unset, has no '.', or is too long. When the cut value finds nothing, LANG
// is put back exactly as before.
const LangCase kLangCases[] = {
    {"unset", std::nullopt, true, 1, false},
    {"without codeset", std::string("de_DE@euro"), true, 1, false},
    {"64 characters", kLang64, true, 1, false},
    {"63 characters", kLang63, true, 2, true},
    {"de_DE.UTF-8", std::string("de_DE.UTF-8"), true, 2, true},
    {"C.UTF-8, no catalog", std::string("C.UTF-8"), false, 2, false},
    {"de_DE.UTF-8, no catalog", std::string("de_DE.UTF-8"), false, 2, false},
    {"63 characters, no catalog", kLang63, false, 2, false},
    {"64 characters, no catalog", kLang64, false, 1, false},
    {"300 characters, no catalog", kLang300, false, 1, false},
};

// The child reruns the test body from its start, and the loop sets this index again before
// reaching the child's own death test. The scenario therefore reads the same case the parent
// chose.
size_t lang_case_index = 0;

int second_open_only_for_a_readable_codeset() {
    ChildChecks check;
    const LangCase& c = kLangCases[lang_case_index];
    CatalogRoot root;
    if (c.catalog) check.truth(root.add("de_DE", kGermanCatalog), "gencat");
    set_lang(c.lang);
    const std::string lang_before = current_lang();
    const char* text = wox_serv_get_msg(3, 0);
    check.equal(catalog_open_langs.size(), c.expected_opens, "opens");
    // The retry uses LANG cut at its first '.'. Example: "de_DE.UTF-8" is retried as "de_DE".
    if (c.expected_opens == 2) check.equal(catalog_open_langs[1], lang_before.substr(0, lang_before.find('.')), "retry");
    check.equal(current_lang(), c.cut_kept ? "de_DE" : lang_before, "LANG afterwards");
    check.equal(text, c.cut_kept ? kGermanMessage3 : kMessage3, "text");
    // A later print makes no new attempt, so LANG keeps the value the first lookup left.
    capture([] { wox_serv_print(0, 1, 1, "x"); });
    check.equal(current_lang(), c.cut_kept ? "de_DE" : lang_before, "LANG after a printed message");
    return check.status();
}

TEST_F(MessageService, SecondOpenOnlyForALangValueWithCodesetThatFits) {
    for (lang_case_index = 0; lang_case_index < std::size(kLangCases); ++lang_case_index) {
        SCOPED_TRACE(kLangCases[lang_case_index].label);
        EXPECT_CHILD_PASSES(second_open_only_for_a_readable_codeset);
    }
}

int failed_attempt_is_final() {
    ChildChecks check;
    CatalogRoot root;
    // "de_DE" has no codeset, so the first lookup makes a single open, and it fails.
    set_lang("de_DE");
    check.equal(wox_serv_get_msg(3, 0), kMessage3, "no catalog yet");
    check.truth(root.add("de_DE", kGermanCatalog), "gencat");
    // The failed attempt is final: a catalog created afterwards is not opened.
    check.equal(wox_serv_get_msg(3, 0), kMessage3, "a catalog appearing later is not used");
    check.equal(catalog_open_langs.size(), 1u, "one open");
    return check.status();
}

TEST_F(MessageService, FailedCatalogAttemptIsNotRepeated) { EXPECT_CHILD_PASSES(failed_attempt_is_final); }

// Catalog texts whose conversions, widths or precisions differ from the
// table's must not be used as formats; flags may differ.
struct ConversionCase {
    int number;
    const char* catalog_text;
    // True when the service should return the catalog text, false when it should fall back to the
    // table text.
    bool used;
};

// Flags may differ from the table text (%-d, %+s, %05d). A text is rejected if it has an extra or
// missing conversion, %n, a positional argument, a '*' width, a different length modifier, a lone
// trailing '%', or a width or precision unlike the table's.
const ConversionCase kConversionCases[] = {
    {3, "Katalog: Funktion %s nicht ladbar.", true},
    {7, "Katalog: Bedingung %-d in %+s", true},
    {1414, "[WOX] [QXR %2d] [AO %s %s Zeit] %f Sekunden", true},
    {1051, "{%-5d,%05d}: Parameter %s Nummer %d falsch", true},
    {1085, "%6i %6i %6i %8.4f %8.4f Ende", true},
    {897, "< Statistik > Auffuellung: %.2f", true},
    {1452, "Katalog: 100%% veraltet", true},
    {2, "Katalog: %s oder %s oder %s", false},
    {1, "Katalog: %n %s", false},
    {6, "Katalog: Parameter %s in %s", false},
    {1073, "Katalog: Tests %d", false},
    {788, "Katalog: %d Elemente (%d -> %d)", false},
    {1430, "Katalog: %*s.", false},
    {768, "Katalog: %1$s.", false},
    {13, "Katalog: ipar[10]=%ls", false},
    {1069, "Katalog: BLACS %s", false},
    {1101, "Katalog: Schicht fehlt 100%", false},
    {748, "Katalog: %s", false},
    // Widths and precisions other than the table's: a crafted text could
    // otherwise ask for a field of a billion characters.
    {1415, "[WOX] [QXR %02d] [AO %s Arbeit] %.999999999f", false},
    {1416, "[WOX] [QXR %999999999d] [AO %s Daten] %lld Bytes in %f Sekunden", false},
    {1089, "CPU-Frequenz: %.999999999999999999999f GHz", false},
    {1062, "{%5d,%5d}: %s Konvergenz %5d", false},
    {1052, "{%5d,%6d}: %s Deskriptor %s Kontext %d", false},
    {1053, "{%5d,%*d}: %s MB=%d NB=%d %s", false},
    {1413, "[WOX] [AO] %d Geraete, Anteil %.f", false},
    {1332, "< Statistik 64 > Auffuellung: %.3f", false},
    {898, "< Statistik > Effizienz: %f%%", false},
};

int catalog_conversions_checked() {
    ChildChecks check;
    CatalogRoot root;
    std::vector<std::pair<int, std::string>> messages;
    // All cases go into one catalog, so a single open under de_DE serves every lookup.
    for (const ConversionCase& c : kConversionCases) messages.emplace_back(c.number, c.catalog_text);
    check.truth(root.add("de_DE", messages), "gencat");
    set_lang("de_DE");
    for (const ConversionCase& c : kConversionCases) {
        // A rejected text falls back to the table text for that number alone. The other numbers in
        // the same catalog are still used.
        const std::string want = c.used ? c.catalog_text : wox_msgtab[c.number].text;
        check.equal(wox_serv_get_msg(c.number, 0), want, "message " + std::to_string(c.number));
    }
    // Message 2's catalog text has a third %s and is rejected, so it prints from the table.
    // Message 3's catalog text is accepted.
    const Output printed = capture([] {
        wox_serv_print(0, 2, 2, "liba.so", "libb.so");
        wox_serv_print(0, 3, 1, "DGEMM");
    });
    check.equal(printed.out,
                "Orvik Tavrel FATAL ERROR: Cannot load liba.so or libb.so.\n"
                "Katalog: Funktion DGEMM nicht ladbar.\n",
                "print formats with the chosen text");
    return check.status();
}

TEST_F(MessageService, CatalogTextMustHaveTheTableConversions) { EXPECT_CHILD_PASSES(catalog_conversions_checked); }

// ---------------------------------------------------------------- caller formats

int format_print_forms() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // With nargs 0, format_print writes nothing at all, not even the bare format.
    const Output none = capture([] { wox_serv_format_print(0, "never %s", 0, "x"); });
    check.equal(none.out + none.err, "", "nargs 0 prints nothing");
    const Output text = capture([] { wox_serv_format_print(0, "%d%% of %s", 1, 50, "work"); });
    check.equal(text.out, "50% of work", "formatted, no newline");
    // A rejected null format must not reprint what the previous call left in the buffer.
    const Output stale = capture([] {
        wox_serv_format_print(0, "first", 1, 0);
        wox_serv_format_print(0, nullptr, 1, 0);
    });
    check.equal(stale.out, "first", "a rejected format prints nothing, not the previous text");
    // A caller format is cut at 511 characters, the same limit as the table messages.
    const std::string long_text(600, 'z');
    const Output cut = capture([&] { wox_serv_format_print(0, "%s", 1, long_text.c_str()); });
    check.equal(cut.out, long_text.substr(0, 511), "600 characters: the first 511");
    check.equal(catalog_open_langs.size(), 0u, "no catalog involved");
    return check.status();
}

TEST_F(MessageService, FormatPrintForms) { EXPECT_CHILD_PASSES(format_print_forms); }

int file_format_print_forms() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    FILE* file = wox_test::anonymous_file();
    // nargs 0 writes nothing.
    wox_serv_file_format_print(file, "never %s", 0, "x");
    wox_serv_file_format_print(file, "%d%% done", 1, 50);
    // '%' in an argument is data and is copied as it is; only the format's "%%" becomes a single
    // '%'.
    wox_serv_file_format_print(file, "|%s|", 1, "100% sure");
    const std::string long_text(600, 'z');
    wox_serv_file_format_print(file, "%s", 1, long_text.c_str());
    // A null file writes nothing, and the later read shows that nothing else reached the file.
    wox_serv_file_format_print(nullptr, "%s", 1, "no file");
    check.equal(read_all(file), "50% done|100% sure|" + long_text.substr(0, 511),
                "percent signs written unchanged, a long text cut, nothing else");
    std::fclose(file);
    check.equal(catalog_open_langs.size(), 0u, "no catalog involved");
    return check.status();
}

TEST_F(MessageService, FileFormatPrintForms) { EXPECT_CHILD_PASSES(file_format_print_forms); }

// ---------------------------------------------------------------- a reader gone

// The descriptor becomes a pipe whose reader has gone, with SIGPIPE's
// default action, ending the process, in force and unblocked.
void lose_the_reader_of(int descriptor) {
    // The read end is closed at once, so any write to the descriptor fails with a broken pipe and
    // raises SIGPIPE.
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    close(ends[0]);
    dup2(ends[1], descriptor);
    close(ends[1]);
    // The default action is restored and SIGPIPE unblocked, so the process ends unless the service
    // keeps the signal from being delivered.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
}

// Returns the code instead of ending the process, so the caller of the exit service continues to
// the scenario's own std::exit.
int returning_exit_handler(int code) { return code; }

// Distinct from the report's code 2, so the exit status shows whether the exit service ended the
// process or the scenario went on.
constexpr int kWentOn = 7;

struct ReaderGoneCase {
    const char* label;
    int descriptor;  // the stream that lost its reader
    bool returning_handler;
    void (*report)();  // a failure reported as the runtime reports it
    // The exit code the child must end with; death by SIGPIPE would fail ExitedWithCode.
    int status;
};

// Prints message 3 on stdout, then asks the exit service for code 2.
void report_missing_function() {
    wox_serv_print(0, 3, 1, "no_such_name");
    wox_serv_iface_exit(2);
}

void report_missing_function_on_stderr() {
    wox_serv_print(1, 3, 1, "no_such_name");
    wox_serv_iface_exit(2);
}

// Through the loader: the back ends found (message 3) or not (1430 and 1).
void resolve_missing_function() { wox_sdl_load_function("no_such_name"); }

// The loader cases pass through the runtime's own load failure, which prints messages 3, 1430 or 1
// depending on whether back ends were found.
const ReaderGoneCase kReaderGoneCases[] = {
    {"print, exit service", 1, false, report_missing_function, 2},
    {"print, returning handler", 1, true, report_missing_function, kWentOn},
    {"stderr print, exit service", 2, false, report_missing_function_on_stderr, 2},
    {"loader, exit service", 1, false, resolve_missing_function, 2},
    {"loader, returning handler", 1, true, resolve_missing_function, kWentOn},
};

// Used directly in EXPECT_EXIT, not through ChildChecks, because the exit code itself is the
// result.
void report_to_a_reader_gone(const ReaderGoneCase& c) {
    lose_the_reader_of(c.descriptor);
    // The program's own buffered output goes out in the runtime's flush.
    if (c.descriptor == 1) std::printf("the program's own output\n");
    // The stdout text is written before this point while stdout is a pipe, so it stays in the
    // stdio buffer until the runtime flushes it into the broken pipe too.
    if (c.returning_handler) WOX_Set_Exit_Handler(returning_exit_handler);
    c.report();
    // Reached only if the report returned, which is the case with the returning handler.
    std::exit(kWentOn);
}

TEST_F(MessageService, ADiagnosticToAReaderGoneDoesNotKillTheProcess) {
    for (const ReaderGoneCase& c : kReaderGoneCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(report_to_a_reader_gone(c), ::testing::ExitedWithCode(c.status), "");
    }
}

// Counts deliveries to the program's handler; every check expects 0.
std::atomic<int> sigpipes_handled{0};

void count_sigpipe(int) { ++sigpipes_handled; }

bool sigpipe_blocked() {
    sigset_t mask;
    // SIG_BLOCK with a null set changes nothing and only reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool sigpipe_pending() {
    sigset_t pending;
    // Lists the signals pending but not yet delivered.
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

void set_sigpipe_blocked(bool blocked) {
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &sigpipe, nullptr);
}

// The SIGPIPE that a message's write raises is taken back; the program's
// handler, its signal mask and a SIGPIPE pending before are left as found.
int sigpipe_state_left_as_found() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    lose_the_reader_of(1);
    // A handler of the program's own, which the service has to leave installed and must never call
    // for its own write.
    struct sigaction counting = {};
    counting.sa_handler = count_sigpipe;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGPIPE, &counting, nullptr);

    // SIGPIPE is unblocked here, so the write's SIGPIPE must be taken back before it reaches
    // count_sigpipe.
    wox_serv_print(0, 3, 1, "x");
    check.equal(size_t(sigpipes_handled.load()), 0u, "handler calls");
    check.truth(!sigpipe_blocked(), "unblocked as before");
    check.truth(!sigpipe_pending(), "nothing pending");
    struct sigaction now = {};
    sigaction(SIGPIPE, nullptr, &now);
    check.truth(now.sa_handler == count_sigpipe, "the program's handler stays");

    // With the program blocking SIGPIPE, the write's signal would stay pending. The service must
    // remove it without unblocking.
    set_sigpipe_blocked(true);
    wox_serv_print(0, 3, 1, "x");
    check.truth(sigpipe_blocked(), "blocked by the program: still blocked");
    check.truth(!sigpipe_pending(), "blocked by the program: nothing left pending");

    // This SIGPIPE belongs to the program and is pending before the print; the print must leave it
    // pending.
    raise(SIGPIPE);
    wox_serv_print(0, 3, 1, "x");
    check.truth(sigpipe_blocked(), "pending before: still blocked");
    check.truth(sigpipe_pending(), "pending before: still pending");
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    const timespec no_wait{};
    // A zero timeout takes the pending SIGPIPE at once and returns its number. This shows exactly
    // the program's signal was still there, while count_sigpipe stays uncalled.
    check.equal(size_t(sigtimedwait(&sigpipe, nullptr, &no_wait)), size_t(SIGPIPE), "the one pending");
    check.equal(size_t(sigpipes_handled.load()), 0u, "handler calls");
    return check.status();
}

TEST_F(MessageService, SigpipeStateIsLeftAsFound) { EXPECT_CHILD_PASSES(sigpipe_state_left_as_found); }

// ---------------------------------------------------------------- threads

int text_of_one_thread_survives_another() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    // Makes the catalog attempt first, so the threads below only format.
    wox_serv_get_msg(3, 0);  // the one-time catalog attempt, before any thread
    std::atomic<int> step{0};
    std::string first_text, first_text_later;
    const char* first = nullptr;
    const char* second = nullptr;
    // Thread one formats, copies the text, then waits on `step` until thread two has formatted and
    // ended, and reads its own pointer again.
    std::thread one([&] {
        first = wox_serv_get_msg(1, 1, "liba.so");
        first_text = first;
        step = 1;
        while (step != 2) std::this_thread::yield();
        first_text_later = first;  // this thread has made no other call
    });
    while (step != 1) std::this_thread::yield();
    std::thread two([&] { second = wox_serv_get_msg(1, 1, "libb.so"); });
    two.join();
    step = 2;
    one.join();
    check.equal(first_text, "Orvik Tavrel FATAL ERROR: Cannot load liba.so.", "first thread's text");
    check.equal(first_text_later, first_text, "another thread's call leaves it as it was");
    // Different pointers for the two threads show that formatting buffers are per thread.
    check.truth(first != second, "each thread formats into its own buffer");
    return check.status();
}

TEST_F(MessageService, AFormattedTextIsNotOverwrittenByAnotherThread) {
    EXPECT_CHILD_PASSES(text_of_one_thread_survives_another);
}

// Threads print and look up messages at the same time; every text stays
// whole. The per-thread writes are single stream calls, so the file holds
// whole pieces in some order.
int concurrent_messages_stay_whole() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    wox_serv_get_msg(3, 0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    FILE* file = wox_test::anonymous_file();
    std::atomic<int> ready{0};
    std::atomic<int> wrong_texts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each tag is distinct and contains no '>', so each piece in the file ends at the
            // first '>' after its '<'.
            const std::string tag = "thread" + std::to_string(t) + std::string(40 + t, static_cast<char>('a' + t));
            const std::string want = "Orvik Tavrel FATAL ERROR: Cannot load " + tag + ".";
            ++ready;
            while (ready != kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                // One call writes "<tag>" as a single piece. Interleaving with other threads could
                // only reorder whole pieces.
                wox_serv_file_format_print(file, "<%s>", 1, tag.c_str());
                if (want != wox_serv_get_msg(1, 1, tag.c_str())) ++wrong_texts;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    check.equal(wrong_texts.load(), 0u, "texts from wox_serv_get_msg that were not the thread's own");
    const std::string written = read_all(file);
    std::fclose(file);
    std::map<std::string, int> pieces;
    bool whole = true;
    // Walks the file piece by piece and stops at the first position that does not start with '<'
    // or has no closing '>'.
    for (size_t at = 0; at < written.size() && whole;) {
        const size_t end = written.find('>', at);
        whole = written[at] == '<' && end != std::string::npos;
        if (whole) ++pieces[written.substr(at + 1, end - at - 1)];
        at = end + 1;
    }
    check.truth(whole, "the file is a sequence of whole printed texts");
    // Eight distinct tags, each printed 400 times, so any lost or merged piece changes a count.
    check.equal(pieces.size(), size_t{kThreads}, "one text per thread");
    for (const auto& [tag, count] : pieces) check.equal(size_t(count), size_t{kRounds}, "prints of " + tag);
    return check.status();
}

TEST_F(MessageService, ConcurrentMessagesStayWhole) { EXPECT_CHILD_PASSES(concurrent_messages_stay_whole); }

// The first lookups of many threads at once. The first catalog open stalls
// until every thread has asked and those not kept waiting have had their
// answer: every thread must get the catalog's text, from one catalog opened
// once (the failed open under the full LANG, then the one after the rewrite).
constexpr int kLookupThreads = 32;
// Incremented just before each thread's lookup; the stall waits for all 32.
std::atomic<int> lookups_started{0};
std::atomic<int> lookups_answered{0};
std::atomic<bool> catalog_open_stalled{false};

// Holds only the first catopen. It waits until all 32 threads have started, then up to 300 ms for
// the other 31 to answer.
void stall_the_first_catalog_open() {
    if (catalog_open_stalled.exchange(true)) return;
    while (lookups_started < kLookupThreads) std::this_thread::yield();
    // Threads that wait for the attempt cannot answer, so the deadline bounds the stall. Any
    // thread that answered during it would have had no catalog and got the table text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (lookups_answered < kLookupThreads - 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Mappings of the catalog file: one per catalog the runtime holds open.
size_t catalog_mappings(const std::string& catalog) {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find(catalog) != std::string::npos;
    return count;
}

int first_lookups_from_many_threads() {
    ChildChecks check;
    CatalogRoot root;
    check.truth(root.add("de_DE", kGermanCatalog), "gencat");
    set_lang("de_DE.UTF-8");
    // Set before any thread starts, so the first open of the process is the one held.
    catalog_open_hook = stall_the_first_catalog_open;
    std::vector<std::string> texts(kLookupThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kLookupThreads; ++t) {
        threads.emplace_back([&texts, t] {
            ++lookups_started;
            texts[t] = wox_serv_get_msg(3, 0);
            ++lookups_answered;
        });
    }
    for (std::thread& thread : threads) thread.join();
    catalog_open_hook = nullptr;
    size_t table_texts = 0;
    for (const std::string& text : texts) {
        table_texts += text == kMessage3;
        check.truth(text == kMessage3 || text == kGermanMessage3, "an unexpected text: " + text);
    }
    // No thread may get the table text, even those that asked while the first open was held.
    check.equal(table_texts, 0u, "threads answered with the built-in text");
    // Two opens in total: the failed full-LANG open, then the successful retry under "de_DE".
    check.equal(joined_open_langs(), "de_DE.UTF-8;de_DE;", "one attempt: the full LANG, then the cut one");
    // A single mapping of the catalog file shows it was opened once and held once, not once per
    // thread.
    check.equal(catalog_mappings(root.path + "/de_DE/wox_msg.cat"), 1u, "catalogs held open");
    check.equal(wox_serv_get_msg(3, 0), kGermanMessage3, "a later lookup still uses the catalog");
    return check.status();
}

TEST_F(MessageService, FirstLookupsFromManyThreadsAllWaitForTheOneCatalogAttempt) {
    EXPECT_CHILD_PASSES(first_lookups_from_many_threads);
}

// A printed line reaches the stream in one piece, its newline included, so
// lines printed by other threads at the same time never tear it.
std::atomic<bool> first_flush_held{false};
// Set by thread two after its print returns, which releases thread one's held flush.
std::atomic<bool> second_message_printed{false};

// Keeps the printing thread's first flush back until the other thread has
// printed a whole message: a line written in two parts is torn there.
void hold_the_first_flush() {
    // Only the first flush after the hook is set waits, and that flush is thread one's.
    if (first_flush_held.exchange(true)) return;
    // Waits up to 2 s for thread two to print its whole message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!second_message_printed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Counts lines that are not one of the whole lines. A line broken by another thread's text matches
// none of them.
size_t torn_lines(const std::string& written, const std::set<std::string>& whole_lines) {
    size_t torn = 0;
    std::stringstream stream(written);
    for (std::string line; std::getline(stream, line);) torn += whole_lines.count(line) == 0;
    return torn;
}

int printed_lines_stay_whole() {
    ChildChecks check;
    CatalogRoot root;
    set_lang("C");
    wox_serv_get_msg(3, 0);
    // Thread one's line has to be in the stream before its held flush, so "one" comes first. Had
    // the newline been written after the flush, "two" would appear between them.
    const Output forced = capture([] {
        std::thread one([] {
            flush_hook = hold_the_first_flush;
            wox_serv_print(0, 1, 1, "one");
        });
        while (!first_flush_held) std::this_thread::yield();
        std::thread two([] {
            wox_serv_print(0, 1, 1, "two");
            second_message_printed = true;
        });
        two.join();
        one.join();
        flush_hook = nullptr;
    });
    check.equal(forced.out,
                "Orvik Tavrel FATAL ERROR: Cannot load one.\nOrvik Tavrel FATAL ERROR: Cannot load two.\n",
                "a message printed while another waits to be flushed");

    constexpr int kThreads = 8;
    constexpr int kMessages = 2000;
    std::set<std::string> whole_lines;
    for (int t = 0; t < kThreads; ++t)
        whole_lines.insert("Orvik Tavrel FATAL ERROR: Cannot load thread" + std::to_string(t) + ".");
    // Eight threads print 2000 lines each at once, so any line written in pieces would show up
    // torn.
    const Output busy = capture([] {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&ready, t] {
                const std::string tag = "thread" + std::to_string(t);
                ++ready;
                while (ready != kThreads) std::this_thread::yield();
                for (int m = 0; m < kMessages; ++m) wox_serv_print(0, 1, 1, tag.c_str());
            });
        }
        for (std::thread& thread : threads) thread.join();
    });
    check.equal(torn_lines(busy.out, whole_lines), 0u, "torn lines of " + std::to_string(kThreads * kMessages));
    // Exactly 16000 newlines: no line is lost or split into two.
    check.equal(size_t(std::count(busy.out.begin(), busy.out.end(), '\n')), size_t{kThreads * kMessages}, "lines");
    return check.status();
}

TEST_F(MessageService, EachPrintedLineGoesOutWhole) { EXPECT_CHILD_PASSES(printed_lines_stay_whole); }


}  // namespace

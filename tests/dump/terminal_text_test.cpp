// Text fields of the classic report on a terminal: controls and bytes that
// are not UTF-8 are shown as \xHH, valid UTF-8 passes; through a pipe the
// report stays byte for byte.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "terminal_text.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

const EscapeCase escape_cases[] = {
    {"plain_ascii", "Hello, world ~", "Hello, world ~"},
    {"escape_sequence", "\x1b[2Jx", "\\x1b[2Jx"},
    {"window_title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"tab_newline_return", "a\tb\nc\r", "a\\x09b\\x0ac\\x0d"},
    {"delete", "x\x7f", "x\\x7f"},
    {"c1_controls", "\xc2\x80\xc2\x9b" "1m", "\\xc2\\x80\\xc2\\x9b" "1m"},
    {"first_after_c1", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
    {"three_and_four_bytes", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
    {"lone_bytes", "\x80\xff\xfe", "\\x80\\xff\\xfe"},
    {"overlong_forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"above_the_last_code_point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"highest_code_point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"cut_sequence_then_ascii", "\xe2\x82z", "\\xe2\\x82z"},
    {"cut_at_the_end", "ok\xf0\x9f\x98", "ok\\xf0\\x9f\\x98"},
    {"backslash_passes", "a\\x41", "a\\x41"},
};

class TerminalEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalEscapeTest, ShowsControlsAndInvalidBytesAsHex) {
    std::string out = "kept:";
    append_terminal_safe(out, GetParam().text.data(), GetParam().text.size());
    EXPECT_EQ(out, "kept:" + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, TerminalEscapeTest, ::testing::ValuesIn(escape_cases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// An extended file whose every text field holds something a terminal
// would act on, next to text that must pass.
KvfFixture hostile_texts() {
    KvfFixture f = extended_fixture();
    f.image_id = {0x1b, '[', '2', 'J', 'i', 'd'};
    f.extension->author_name = "\x1b]0;owned\x07" "Ada";
    f.extension->author_comments[0] = "caf\xc3\xa9 \xc2\x9b" "31m";
    f.extension->author_comments[1] = "bad \xff byte";
    f.extension->job_name = "tab\there";
    f.extension->software_id = std::string(41, '\x1b'); // no zero byte
    return f;
}

// Runs kvfinfo with its standard output on a pseudo-terminal in raw mode
// and returns what it wrote.
std::string run_on_terminal(std::vector<std::string> arguments) {
    std::vector<char*> argv = {const_cast<char*>(KVFINFO_PATH)};
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return "openpty failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, 1);
        close(slave);
        execv(KVFINFO_PATH, argv.data());
        _exit(127);
    }
    close(slave);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break; // EIO once the child has closed the terminal
        out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return "missing: " + from;
    return text.replace(at, from.size(), to);
}

TEST(TerminalText, ClassicReportEscapesTextFieldsOnATerminalOnly) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/hostile.kvf";
    write_kvf(path, hostile_texts());

    // Through a pipe every byte is as stored.
    const RunResult piped = run_program(KVFINFO_PATH, {path});
    ASSERT_EQ(piped.status, 0);
    std::string expected = piped.out;
    const std::string fields[][2] = {
        {"\n  \x1b[2Jid\n", "\n  \\x1b[2Jid\n"},
        {"= \x1b]0;owned\x07" "Ada\n", "= \\x1b]0;owned\\x07Ada\n"},
        {"\ncaf\xc3\xa9 \xc2\x9b" "31m\n", "\ncaf\xc3\xa9 \\xc2\\x9b" "31m\n"},
        {"\nbad \xff byte\n", "\nbad \\xff byte\n"},
        {"= tab\there\n", "= tab\\x09here\n"},
        {"= " + std::string(41, '\x1b') + "\n", "= " + [] {
             std::string shown;
             for (int i = 0; i < 41; ++i) shown += "\\x1b";
             return shown;
         }() + "\n"},
    };
    for (const auto& field : fields) expected = replaced(expected, field[0], field[1]);

    EXPECT_EQ(run_on_terminal({path}), expected);
    remove_tree(folder);
}

// A walk meets names that nobody typed: on a terminal the check lines
// show them terminal-safe too; JSON escapes them anyway.
TEST(TerminalText, CheckLinesShowNamesTerminalSafeOnATerminalOnly) {
    const std::string folder = make_temp_dir();
    const std::string name = folder + "/\x1b]0;owned\x07.kvf";
    write_kvf(name, KvfFixture{});
    EXPECT_EQ(run_on_terminal({"--check", "-r", folder}), folder + "/\\x1b]0;owned\\x07.kvf: valid\n");
    EXPECT_EQ(run_program(KVFINFO_PATH, {"--check", "-r", folder}).out, name + ": valid\n");
    remove_tree(folder);
}

} // namespace

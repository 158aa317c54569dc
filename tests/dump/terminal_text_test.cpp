// Text fields of the classic report on a terminal: controls, direction
// controls and bytes that are not UTF-8 are shown as \xHH, valid UTF-8
// passes; through a pipe the report stays byte for byte.  Names and text
// fields through --check and --json, on a terminal and through a pipe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "terminal_text.h"

namespace {

using json = nlohmann::ordered_json;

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
    {"c1_controls",
     "\xc2\x80\xc2\x9b"
     "1m",
     "\\xc2\\x80\\xc2\\x9b"
     "1m"},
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
    {"four_byte_overlong_forms", "\xf0\x80\x80\x80\xf0\x8f\xbf\xbf",
     "\\xf0\\x80\\x80\\x80\\xf0\\x8f\\xbf\\xbf"},
    {"first_four_byte_sequences", "\xf0\x90\x80\x80\xf1\x80\x80\x80",
     "\xf0\x90\x80\x80\xf1\x80\x80\x80"},
    {"lead_bytes_past_the_last_code_point", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
    {"direction_embeddings_and_overrides",
     "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
     "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x80\\xae"},
    {"direction_isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
     "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
    // Their neighbours are ordinary characters.
    {"beside_the_direction_controls", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
};

class TerminalEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalEscapeTest, ShowsControlsAndInvalidBytesAsHex) {
    std::string out = "kept:";
    append_terminal_safe(out, GetParam().text.data(), GetParam().text.size());
    EXPECT_EQ(out, "kept:" + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, TerminalEscapeTest, ::testing::ValuesIn(escape_cases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return info.param.name;
                         });

// An extended file whose every text field holds something a terminal
// would act on, next to text that must pass.
KvfFixture hostile_texts() {
    KvfFixture f = extended_fixture();
    f.image_id = {0x1b, '[', '2', 'J', 'i', 'd'};
    f.extension->author_name = "\x1b]0;owned\x07"
                               "Ada";
    f.extension->author_comments[0] = "caf\xc3\xa9 \xc2\x9b"
                                      "31m";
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
        {"= \x1b]0;owned\x07"
         "Ada\n",
         "= \\x1b]0;owned\\x07Ada\n"},
        {"\ncaf\xc3\xa9 \xc2\x9b"
         "31m\n",
         "\ncaf\xc3\xa9 \\xc2\\x9b"
         "31m\n"},
        {"\nbad \xff byte\n", "\nbad \\xff byte\n"},
        {"= tab\there\n", "= tab\\x09here\n"},
        {"= " + std::string(41, '\x1b') + "\n", "= " +
                                                    [] {
                                                        std::string shown;
                                                        for (int i = 0; i < 41; ++i)
                                                            shown += "\\x1b";
                                                        return shown;
                                                    }() +
                                                    "\n"},
    };
    for (const auto& field : fields) expected = replaced(expected, field[0], field[1]);

    EXPECT_EQ(run_on_terminal({path}), expected);
    remove_tree(folder);
}

// Names and text fields a script must be able to trust, through --check
// and --json, on a terminal and through a pipe.
struct HostileName {
    std::string name;     // the file's name in the folder
    std::string piped;    // as a --check line shows it through a pipe
    std::string terminal; // as a --check line shows it on a terminal
};

const HostileName hostile_names[] = {
    {"a-line\nbreak.kvf", "a-line\\x0abreak.kvf", "a-line\\x0abreak.kvf"},
    {"b-bell\x07.kvf", "b-bell\\x07.kvf", "b-bell\\x07.kvf"},
    {"c-c1\xc2\x9b"
     "31m.kvf",
     "c-c1\\xc2\\x9b"
     "31m.kvf",
     "c-c1\\xc2\\x9b"
     "31m.kvf"},
    {"d-caf\xc3\xa9.kvf", "d-caf\xc3\xa9.kvf", "d-caf\xc3\xa9.kvf"},
    {"e-override\xe2\x80\xae"
     "fdp.kvf",
     "e-override\xe2\x80\xae"
     "fdp.kvf",
     "e-override\\xe2\\x80\\xae"
     "fdp.kvf"},
    {"f-latin\xe9.kvf", "f-latin\xe9.kvf", "f-latin\\xe9.kvf"},
};

std::string hex_of(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

TEST(TerminalText, NamesInCheckLinesAreOneLineAndTerminalSafeWhereTheyMustBe) {
    const std::string folder = make_temp_dir();
    std::string piped, on_terminal;
    for (const HostileName& n : hostile_names) {
        write_kvf(folder + "/" + n.name, KvfFixture{});
        piped += folder + "/" + n.piped + ": valid\n";
        on_terminal += folder + "/" + n.terminal + ": valid\n";
    }
    EXPECT_EQ(run_program(KVFINFO_PATH, {"--check", "-r", folder}).out, piped);
    EXPECT_EQ(run_on_terminal({"--check", "-r", folder}), on_terminal);

    // JSON keeps the exact names, on a terminal as through a pipe.
    const RunResult json_run = run_program(KVFINFO_PATH, {"--json", "-r", folder});
    const std::vector<std::string> lines = split_lines(json_run.out);
    ASSERT_EQ(lines.size(), std::size(hostile_names));
    for (size_t i = 0; i < lines.size(); ++i) {
        const json object = json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(object.is_object()) << lines[i];
        const std::string path = folder + "/" + hostile_names[i].name;
        if (i + 1 == lines.size()) { // the one name that is not UTF-8
            EXPECT_EQ(object["path_hex"], hex_of(path));
        } else {
            EXPECT_EQ(object["path"], path);
            EXPECT_FALSE(object.contains("path_hex")) << lines[i];
        }
    }
    EXPECT_EQ(run_on_terminal({"--json", "-r", folder}), json_run.out);
    remove_tree(folder);
}

// Text fields as JSON: valid UTF-8 is that text, anything else keeps the
// byte-per-code-point form and gains its bytes in hex.
TEST(TerminalText, JsonTextFieldsAreTextWhenValidUtf8AndHexBesideWhenNot) {
    const std::string folder = make_temp_dir();
    KvfFixture f = extended_fixture();
    f.image_id = {0xe2, 0x81, 0xa6, 'i', 'd'};
    f.extension->author_name = "caf\xc3\xa9";
    f.extension->author_comments[0] = "ok";
    f.extension->author_comments[1] = "\x1b[31m";
    f.extension->author_comments[2] = "cut \xc3";
    f.extension->job_name = "\xe2\x80\xae"
                            "gpj";
    f.extension->software_id = "bad \xff";
    f.extension->software_version_letter = 0xe9;
    write_kvf(folder + "/texts.kvf", f);
    const RunResult run = run_program(KVFINFO_PATH, {"--json", folder + "/texts.kvf"});
    const json object = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << run.out;
    EXPECT_EQ(object["image_id"], "\xe2\x81\xa6id");
    EXPECT_FALSE(object.contains("image_id_hex"));
    const json& e = object["extension"];
    EXPECT_EQ(e["author_name"], "caf\xc3\xa9");
    EXPECT_EQ(e["author_comments"], json::array({"ok", "\x1b[31m", "cut \xc3\x83", ""}));
    EXPECT_EQ(e["author_comments_hex"], json::array({"6f6b", "1b5b33316d", "63757420c3", ""}));
    EXPECT_EQ(e["job_name"], "\xe2\x80\xae"
                             "gpj");
    EXPECT_EQ(e["software_id"], "bad \xc3\xbf");
    EXPECT_EQ(e["software_id_hex"], "62616420ff");
    EXPECT_EQ(e["software_version_letter"], "\xc3\xa9");
    EXPECT_EQ(e["software_version_letter_hex"], "e9");
    for (const char* key : {"author_name_hex", "job_name_hex"})
        EXPECT_FALSE(e.contains(key)) << key;
    // Each _hex key follows its field.
    std::vector<std::string> keys;
    for (auto item = e.begin(); item != e.end(); ++item) keys.push_back(item.key());
    const auto after = [&](const std::string& key) {
        const auto at = std::find(keys.begin(), keys.end(), key);
        return at == keys.end() || at + 1 == keys.end() ? std::string() : *(at + 1);
    };
    EXPECT_EQ(after("author_comments"), "author_comments_hex");
    EXPECT_EQ(after("software_id"), "software_id_hex");
    EXPECT_EQ(after("software_version_letter"), "software_version_letter_hex");
    remove_tree(folder);
}

// The classic report's version letter and the direction controls in its
// text fields, on a terminal; through a pipe every byte is as stored.
TEST(TerminalText, ClassicReportEscapesTheVersionLetterAndDirectionControlsOnATerminal) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/letter.kvf";
    KvfFixture f = extended_fixture();
    f.extension->software_version = 213;
    f.extension->software_version_letter = 0x1b;
    f.extension->author_name = "\xe2\x80\xae"
                               "ada";
    write_kvf(path, f);
    const RunResult piped = run_program(KVFINFO_PATH, {path});
    ASSERT_EQ(piped.status, 0);
    EXPECT_NE(piped.out.find("= 2.13\x1b\n"), std::string::npos) << piped.out;
    std::string expected = replaced(piped.out, "= 2.13\x1b\n", "= 2.13\\x1b\n");
    expected = replaced(expected,
                        "= \xe2\x80\xae"
                        "ada\n",
                        "= \\xe2\\x80\\xae"
                        "ada\n");
    EXPECT_EQ(run_on_terminal({path}), expected);
    remove_tree(folder);
}

} // namespace

// KALVOSET, KALVO and KALVO+ with 10,000-character values and with every
// byte value 1 to 255, through the built minishow.  Each hostile value is
// paired with a short value that must configure the board the same way:
// both runs print the same lines and write the same port and window
// sequences.
#include <sstream>
#include <string>

#include "hostile_support.h"
#include "trace_capture.h"

namespace {

std::string every_byte_value() {
    std::string text;
    for (int c = 1; c <= 255; ++c) text += static_cast<char>(c);
    return text;
}

std::string repeated(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

struct EnvironmentCase {
    std::string what;
    const char* variable;
    std::string hostile;
    std::string equivalent;
    // Where the emulated board sits and which model it is.
    Environment board;
    // The short value changes what the driver writes, compared with the
    // variable unset.
    bool changes_writes;
};

class HostileEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        clear_board_environment();
        folder = make_temp_dir();
        KvfFixture f = hostile_extended();
        f.stamp = KvfFixtureStamp{3, 2, {}};
        write_kvf(folder + "/stamp.kvf", f);
    }
    void TearDown() override { remove_tree(folder); }

    // The run's output and its writes to the board.
    // The variable is left unset when `value` is null.
    std::pair<std::string, std::string> show(const EnvironmentCase& c, const std::string* value) {
        HostileRun runner;
        runner.folder = folder;
        runner.environment = c.board;
        runner.environment.emplace_back("KALVO_SIM_TRACE", folder + "/trace");
        if (value != nullptr) runner.environment.emplace_back(c.variable, *value);
        const RunResult result = runner.minishow({"stamp.kvf", "2"});
        if (result.out.find("Minishow: Unable to find or initialize KALVO") == std::string::npos) {
            expect_normal_end(result, c.what);
        } else {
            // A missing board (the variable unset) adds its one line.
            EXPECT_EQ(result.status, 0) << c.what;
            EXPECT_EQ(result.err.rfind("minishow: no board answered at ", 0), 0u) << result.err;
        }
        return {result.out, trace_write_lines(read_text_file(folder + "/trace"))};
    }
    std::string folder;
};

TEST_F(HostileEnvironment, LongAndRawValuesConfigureTheBoardLikeTheirShortEquivalents) {
    const Environment board16 = {{"KALVO_SIM", "16"}};
    const Environment plus16 = {{"KALVO_SIM", "16+"}};
    const EnvironmentCase cases[] = {
        {"KALVOSET of blanks ending in a type", "KALVOSET", std::string(9997, ' ') + "T16", "T16",
         board16, true},
        // 9,999 nines keep the low 16 bits 0xffff: -1.
        {"KALVOSET with a 9,999-digit number", "KALVOSET", "Y" + std::string(9999, '9'), "Y-1",
         board16, true},
        // No letter is followed by a number; the letters that need none
        // leave B, V, E, G, R, I and N, L as their last effect.
        {"KALVOSET of every byte value", "KALVOSET", every_byte_value(), "BEGILNRV", board16, true},
        // 4096 times "2" adds 0x4000 4096 times: the segment wraps back.
        {"KALVO of 10,000 characters", "KALVO", repeated("2", 4096) + "37" + std::string(5902, 'x'),
         "37", board16, false},
        {"KALVO of every byte value",
         "KALVO",
         every_byte_value(),
         "2345678",
         {{"KALVO_SIM", "16"}, {"KALVO_SIM_PORT", "2f0"}, {"KALVO_SIM_SEGMENT", "f000"}},
         true},
        // Leading zeros do not end a number; 5,000 ones wrap past 1024.
        {"KALVO+ of 10,000 characters", "KALVO+",
         "C" + std::string(4994, '0') + "1024R" + std::string(5000, '1'), "C1024", plus16, true},
        // Every C and R is followed by a letter: no number, nothing stored.
        {"KALVO+ of every byte value", "KALVO+", every_byte_value(), "", plus16, true},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.hostile.size() == 10000 || c.hostile.size() == 255);
        const auto [hostile_out, hostile_writes] = show(c, &c.hostile);
        const auto [short_out, short_writes] = show(c, &c.equivalent);
        const auto [unset_out, unset_writes] = show(c, nullptr);
        EXPECT_EQ(unset_writes != short_writes, c.changes_writes);
        EXPECT_EQ(hostile_out, minishow_banner + "Image File: stamp.kvf\n");
        EXPECT_EQ(short_out, hostile_out);
        EXPECT_FALSE(hostile_writes.empty());
        EXPECT_EQ(hostile_writes, short_writes);
    }
}

} // namespace

// Reading kvfinfo --json's output in the tests: every line parsed with a
// real JSON parser, the keys in the order written.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "run_program.h"

using json = nlohmann::ordered_json;

// Every line of the output as JSON; a line that does not parse fails the
// test.
inline std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "output does not end in a newline";
    for (const std::string& line : split_lines(out)) {
        json object = json::parse(line, nullptr, false);
        EXPECT_FALSE(object.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(object.is_object()) << line;
        objects.push_back(object);
    }
    return objects;
}

inline std::vector<std::string> codes_of(const json& object) {
    std::vector<std::string> codes;
    for (const json& problem : object["problems"]) codes.push_back(problem["code"]);
    return codes;
}

inline std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (auto item = object.begin(); item != object.end(); ++item) keys.push_back(item.key());
    return keys;
}

// Checking bodies and parameter text against declared fields, without a server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "http/api.h"

namespace {

const http::Model CountIn{"CountIn", {http::integer("count").required().ge(-5)}};

TEST(Validation, WholeNumbersAreReadWithoutWrapping) {
    struct Case {
        const char* name;
        const char* body;
        bool valid;
        int64_t count;
    };
    const Case cases[] = {
        {"plain", R"({"count": 7})", true, 7},
        {"negative within bound", R"({"count": -5})", true, -5},
        {"whole float", R"({"count": 7.0})", true, 7},
        {"largest", R"({"count": 9223372036854775807})", true, INT64_MAX},
        {"one past the largest", R"({"count": 9223372036854775808})", false, 0},
        {"largest unsigned", R"({"count": 18446744073709551615})", false, 0},
        {"below bound", R"({"count": -6})", false, 0},
        {"fraction", R"({"count": 7.5})", false, 0},
        {"huge float", R"({"count": 1e300})", false, 0},
        {"text", R"({"count": "7"})", false, 0},
    };
    http::Api api;
    http::Route& route = api.add("POST", "/count", "test", nullptr).body(CountIn);
    for (const auto& c : cases) {
        std::vector<http::Problem> problems;
        const json body = http::validate_body(route, c.body, {}, problems);
        EXPECT_EQ(problems.empty(), c.valid) << c.name;
        if (c.valid && problems.empty()) EXPECT_EQ(body["count"].get<int64_t>(), c.count) << c.name;
    }
}

TEST(Validation, ParameterTextIsReadAsTheFieldsType) {
    struct Case {
        const char* name;
        http::Field field;
        const char* text;
        json value;  // null: refused
    };
    const Case cases[] = {
        {"integer", http::integer("n"), "42", 42},
        {"integer too large", http::integer("n"), "99999999999999999999", nullptr},
        {"integer with junk", http::integer("n"), "42abc", nullptr},
        {"number", http::number("x"), "2.5", 2.5},
        {"number infinite", http::number("x"), "1e999", nullptr},
        {"number not a number", http::number("x"), "nan", nullptr},
        {"boolean", http::boolean("b"), "Yes", true},
        {"boolean unknown", http::boolean("b"), "maybe", nullptr},
        {"text", http::str("s"), "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text that is not UTF-8", http::str("s"), "caf\xe9", nullptr},
        {"text with half a character", http::str("s"), "caf\xc3", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<http::Problem> problems;
        const json value = http::value_from_text(c.field, c.field.type, c.text, json::array({"query", "v"}), problems);
        if (c.value.is_null()) {
            EXPECT_FALSE(problems.empty()) << c.name;
        } else {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
    std::vector<http::Problem> problems;
    http::value_from_text(http::str("s").max_len(3), http::Type::String, "abcd", json::array({"query", "s"}), problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].type, "string_too_long");
}

}  // namespace

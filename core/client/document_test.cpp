/*
 * Checks the negative-zero rewrite by itself and through the parser, then the limits of what
 * parsing accepts: surrounding white space, trailing text, empty input, number range and nesting
 * depth.
 */
#include "client/document.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvane_core::client;

TEST(Document, NegativeZeroStaysFloat) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"-0", "-0.0"},
        {"[-0,-0 ,-0]", "[-0.0,-0.0 ,-0.0]"},
        {R"({"a":-0})", R"({"a":-0.0})"},
        {R"(["-0","x\"-0",-0.5,-01,1e-0,-10])", R"(["-0","x\"-0",-0.5,-01,1e-0,-10])"},
    };
    for (const auto& c : cases) EXPECT_EQ(fix_negative_zero(c.in), c.out) << c.in;

    auto v = parse_document(R"({"pid":-0,"e":1e-0,"s":"-0"})");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE((*v)["pid"].is_number_float());
    EXPECT_TRUE((*v)["e"].is_number_float());
    EXPECT_EQ((*v)["s"], "-0");
}

TEST(Document, StrictDepthAndRange) {
    EXPECT_TRUE(parse_document(" \n{\"a\":1}\t").has_value());
    EXPECT_FALSE(parse_document("{\"a\":1} x").has_value());
    EXPECT_FALSE(parse_document("").has_value());
    EXPECT_FALSE(parse_document("1E400").has_value());  // out_of_range, not parse_error
    // The limit is inclusive: 128 levels parse and 129 do not.
    std::string deep_ok(max_json_depth, '['), deep_bad(max_json_depth + 1, '[');
    deep_ok += std::string(max_json_depth, ']');
    deep_bad += std::string(max_json_depth + 1, ']');
    EXPECT_TRUE(parse_document(deep_ok).has_value());
    EXPECT_FALSE(parse_document(deep_bad).has_value());
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_document("\"" + std::string(1000, '[') + "\"").has_value());
    // Never closed, so it is no valid JSON either; the depth scan refuses it before the parser
    // sees it.
    EXPECT_FALSE(parse_document(std::string(200000, '[')).has_value());
}

}  // namespace

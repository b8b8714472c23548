/*
 * Checks semver_parts row by row against the triple each text must give, then pins the built-in
 * version and product name.
 */
#include "model/product.hpp"

#include <gtest/gtest.h>

namespace qm = quorvane_core::model;

TEST(SemverParts, Table) {
    using T = std::tuple<uint64_t, uint64_t, uint64_t>;
    struct Case { std::string in; T want; };
    // Pieces are read apart, so a bad one turns to 0 and its neighbours stay: "1. 2.3" splits into
    // "1", " 2" and "3", and the blank makes the middle 0.
    const Case cases[] = {
        {"0.1.1", {0, 1, 1}},
        {"v1.2.3", {1, 2, 3}},
        {"Vv2.0.10", {2, 0, 10}},
        {"\u3000 1.2.3-beta.1 \n", {1, 2, 3}},
        {"1.2.3+build.5", {1, 2, 3}},
        {"1.2", {1, 2, 0}},
        {"1", {1, 0, 0}},
        {"", {0, 0, 0}},
        {"1..3", {1, 0, 3}},
        {"1.x.3", {1, 0, 3}},
        {"1. 2.3", {1, 0, 3}},
        {"1.+2.3", {1, 0, 0}},           // cut at "+"
        {"1.2.3.4", {1, 2, 3}},
        {"18446744073709551615.1.1", {18446744073709551615ull, 1, 1}},
        {"18446744073709551616.1.1", {0, 1, 1}},  // overflow reads as 0
        {"１.2.3", {0, 2, 3}},           // full-width digit is not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(qm::semver_parts(c.in), c.want) << c.in;
    EXPECT_EQ(qm::semver_parts(qm::product_version), T(0, 1, 1));
    EXPECT_EQ(qm::product_name, "Quorvane");
}

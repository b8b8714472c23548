#pragma once
// Kept for the tests that still include it by this name; the shared test
// support lives in core/testing.
#include "testing/temp_tree.hpp"

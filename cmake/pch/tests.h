// The tests' precompiled headers: the product's and GoogleTest's. QtTest stays out: what it
// declares depends on which Qt modules a program links.
#include "product.h"

#if __has_include(<gtest/gtest.h>)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif

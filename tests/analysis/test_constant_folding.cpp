// The known-value layer under constant folding: whether a value fits a field
// exactly, with no rounding, and how a numeric value renders in it.

#include <gtest/gtest.h>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/constant_folding_internal.hpp"
#include "korvane/support/decimal.hpp"

namespace {

using korvane::analysis::_fits_exactly;
using korvane::analysis::_render_numeric;
using korvane::analysis::FoldCategory;
using korvane::analysis::FoldField;
using korvane::support::Decimal;

TEST(KnownValues, FitIsStructural) {
  FoldField f{"X", FoldCategory::Numeric, 5, 3, 2, true};
  auto D = [](const char* t) { return *Decimal::from_string(t); };
  EXPECT_TRUE(_fits_exactly(D("-999.99"), f));
  EXPECT_TRUE(_fits_exactly(D("12.340"), f));
  EXPECT_TRUE(_fits_exactly(D("0E+5"), f));
  EXPECT_FALSE(_fits_exactly(D("1000"), f));
  EXPECT_FALSE(_fits_exactly(D("12.345"), f));
  EXPECT_FALSE(_fits_exactly(D("1E+3"), f));
  FoldField u{"Y", FoldCategory::Numeric, 1, 1, 0, false};
  EXPECT_TRUE(_fits_exactly(D("9.0"), u));
  EXPECT_TRUE(_fits_exactly(D("-0"), u));
  EXPECT_FALSE(_fits_exactly(D("-1"), u));
  EXPECT_EQ(_render_numeric(D("9.0"), u), "9");
  EXPECT_EQ(_render_numeric(D("12.5"), u), "12");
}

}  // namespace

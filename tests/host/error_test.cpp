#include "base/portable/error.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace player {
namespace {

// Asking a Result for the side it does not hold is a fault of the caller;
// it throws as std::get does, so that a handler's catch turns it into a
// failure code rather than the program reading what is not there.
TEST(Result, HoldsOneSideAndRefusesTheOther) {
  Result<std::string> value = std::string("texto");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "texto");
  EXPECT_THROW((void)value.error(), std::bad_variant_access);

  const Result<std::string> error = Error{"falhou"};
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().text, "falhou");
  EXPECT_THROW((void)error.value(), std::bad_variant_access);
  EXPECT_THROW((void)Result<int>(Error{"x"}).value(), std::bad_variant_access);

  EXPECT_EQ(std::move(value).value(), "texto");
}

}  // namespace
}  // namespace player

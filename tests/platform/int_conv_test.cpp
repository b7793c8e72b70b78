/*
 * Pins down which texts convert to a 32-bit integer and the exact message for those that do not.
 */
#include "platform/int_conv.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace trawlix {
namespace {

// Leading zeros do not count towards the range, so a long row of them before a 1 still gives 1.
// Both ends of the range are accepted.
TEST(StrToInt, AcceptsDecimalWithSignAndLeadingZeros) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"25", 25},
      {"0025", 25},
      {"+7", 7},
      {"-5", -5},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"000000000000000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << "text: " << c.text;
  }
}

// 2147483648 and -2147483649 lie one step outside the range and must be refused, not wrapped
// round. Blanks are not trimmed either.
TEST(StrToInt, RejectsEverythingElseWithTheConversionMessage) {
  const char* cases[] = {"",     "abc", " 1",  "1 ",  "+",          "-",           "1.5",
                         "0x1F", "$1F", "1e3", "--1", "2147483648", "-2147483649", "99999999999"};
  for (const char* text : cases) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted: '" << text << "'";
    } catch (const TrawlixError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace trawlix

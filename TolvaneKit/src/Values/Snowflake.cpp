/*
 * Each key is a function-local static, built once on the first call, even with several threads,
 * and returned by reference from then on.
 */
#include "TolvaneKit/Values/Snowflake.hpp"

namespace tolvane {

const Foundation::CodingUserInfoKey& CodingUserInfoKeys::snowflakeDecodingStrategy() {
  static const Foundation::CodingUserInfoKey key{"SnowflakeDecodingStrategy"};
  return key;
}

const Foundation::CodingUserInfoKey& CodingUserInfoKeys::snowflakeEncodingStrategy() {
  static const Foundation::CodingUserInfoKey key{"SnowflakeEncodingStrategy"};
  return key;
}

}  // namespace tolvane

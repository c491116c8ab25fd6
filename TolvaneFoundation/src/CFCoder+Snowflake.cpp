/*
 * Keeps the Snowflake strategies of the property-list coders in their `userInfo`, each under its
 * own key, so that the getters and setters here hold no state themselves.
 */
#include "TolvaneFoundation/CFCoder+Snowflake.hpp"

#include "SnowflakeUserInfo.hpp"

namespace tolvane {

using snowflake_user_info::read;
using snowflake_user_info::write;

std::optional<SnowflakeDecodingStrategy> snowflakeDecodingStrategy(const CFDecoder& decoder) {
  return read<SnowflakeDecodingStrategy>(decoder.userInfo(), CodingUserInfoKeys::snowflakeDecodingStrategy());
}

// Takes the decoder itself: `userInfo()` returns a copy, and changing that copy would leave the
// decoder as it was.
void setSnowflakeDecodingStrategy(CFDecoder& decoder, std::optional<SnowflakeDecodingStrategy> strategy) {
  write(decoder, CodingUserInfoKeys::snowflakeDecodingStrategy(), strategy);
}

std::optional<SnowflakeEncodingStrategy> snowflakeEncodingStrategy(const CFEncoder& encoder) {
  return read<SnowflakeEncodingStrategy>(encoder.userInfo(), CodingUserInfoKeys::snowflakeEncodingStrategy());
}

void setSnowflakeEncodingStrategy(CFEncoder& encoder, std::optional<SnowflakeEncodingStrategy> strategy) {
  write(encoder, CodingUserInfoKeys::snowflakeEncodingStrategy(), strategy);
}

}  // namespace tolvane

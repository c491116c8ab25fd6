/*
 * Stores the snowflake strategies in the userInfo of JSON decoders and encoders, under one key for
 * decoding and another for encoding. Each getter reads the key its setter writes, with the same
 * strategy type, so key and type must change together in both.
 */
#include "TolvaneFoundation/JSONCoder+Snowflake.hpp"

#include "SnowflakeUserInfo.hpp"

namespace tolvane {

using snowflake_user_info::read;
using snowflake_user_info::write;

std::optional<SnowflakeDecodingStrategy> snowflakeDecodingStrategy(const JSONDecoder& decoder) {
  return read<SnowflakeDecodingStrategy>(decoder.userInfo(), CodingUserInfoKeys::snowflakeDecodingStrategy());
}

void setSnowflakeDecodingStrategy(JSONDecoder& decoder, std::optional<SnowflakeDecodingStrategy> strategy) {
  write(decoder, CodingUserInfoKeys::snowflakeDecodingStrategy(), strategy);
}

std::optional<SnowflakeEncodingStrategy> snowflakeEncodingStrategy(const JSONEncoder& encoder) {
  return read<SnowflakeEncodingStrategy>(encoder.userInfo(), CodingUserInfoKeys::snowflakeEncodingStrategy());
}

void setSnowflakeEncodingStrategy(JSONEncoder& encoder, std::optional<SnowflakeEncodingStrategy> strategy) {
  write(encoder, CodingUserInfoKeys::snowflakeEncodingStrategy(), strategy);
}

}  // namespace tolvane

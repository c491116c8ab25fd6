#include "TolvaneFoundation/JSONCoder+Snowflake.hpp"

namespace tolvane {

namespace {

template <class Strategy>
std::optional<Strategy> read(const CodingUserInfo& userInfo, const Foundation::CodingUserInfoKey& key) {
  const auto* value = userInfoValue<Strategy>(userInfo, key);
  return value ? std::optional<Strategy>(*value) : std::nullopt;
}

template <class Coder, class Strategy>
void write(Coder& coder, const Foundation::CodingUserInfoKey& key, std::optional<Strategy> strategy) {
  auto userInfo = coder.userInfo();
  if (strategy) {
    userInfo.insert_or_assign(key, *strategy);
  } else {
    userInfo.erase(key);
  }
  coder.setUserInfo(std::move(userInfo));
}

}  // namespace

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

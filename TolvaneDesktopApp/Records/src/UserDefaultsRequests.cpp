#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using UserDefaultsOutput = UserDefaultsGetRequestOutput;

constexpr RawTextTable<UserDefaultsGetRequestInput, 1> kInputs{{{
    {UserDefaultsGetRequestInput::keepWindowVisibleOnResignKey, "KeepWindowVisibleOnResignKey"},
}}};

// How many arrays enclose the value being decoded; passed down as the
// decoding configuration so that the bound holds with any coder.
struct NestingDepth {
  int levels = 0;
};

UserDefaultsOutput decode(Decoder& decoder, Tag<UserDefaultsOutput>, const NestingDepth& depth);

// Tries one way of reading the value; a failed attempt is dropped and the
// next starts afresh from the same value.
template <class Read>
std::optional<UserDefaultsOutput> attempt(Read read) {
  try {
    return UserDefaultsOutput{read()};
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

UserDefaultsOutput decode(Decoder& decoder, Tag<UserDefaultsOutput>, const NestingDepth& depth) {
  if (depth.levels < UserDefaultsOutput::kMaximumDepth) {
    NestingDepth inner{depth.levels + 1};
    if (auto array = attempt([&] {
          auto container = decoder.unkeyedContainer();
          UserDefaultsOutput::Array elements;
          while (!container.isAtEnd()) elements.push_back(container.decode<UserDefaultsOutput>(inner));
          return UserDefaultsOutput::Storage(std::move(elements));
        })) {
      // Moved, not copied: a copy at every level would cost the whole
      // subtree once per enclosing array.
      return std::move(*array);
    }
  }
  auto& single = decoder.singleValueContainer();
  if (auto text = attempt([&] { return UserDefaultsOutput::Storage(single.decode(Tag<std::string>{})); }))
    return std::move(*text);
  if (auto integer = attempt([&] { return UserDefaultsOutput::Storage(single.decode(Tag<long>{})); }))
    return std::move(*integer);
  if (auto number = attempt([&] { return UserDefaultsOutput::Storage(single.decode(Tag<double>{})); }))
    return std::move(*number);
  if (auto flag = attempt([&] { return UserDefaultsOutput::Storage(single.decode(Tag<bool>{})); }))
    return std::move(*flag);
  throw DecodingError::typeMismatch(typeNameInfo<UserDefaultsOutput>(),
                                    {decoder.codingPath(), "Unable to decode UserDefaultsGetRequestOutput", nullptr});
}

}  // namespace

UserDefaultsOutput decode(Decoder& decoder, Tag<UserDefaultsOutput>) {
  return decode(decoder, Tag<UserDefaultsOutput>{}, NestingDepth{});
}

std::string_view rawValue(UserDefaultsGetRequestInput value) { return kInputs.text(value); }
std::optional<UserDefaultsGetRequestInput> fromRawValue(Tag<UserDefaultsGetRequestInput>, std::string_view text) {
  return kInputs.find(text);
}

}  // namespace tolvane

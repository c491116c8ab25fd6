/*
 * Defers the refusal of a container from the moment it is requested to the first write, because
 * the functions that hand out containers have no failure result of their own. One object plays all
 * four coding roles, so whichever container or encoder a caller moves on to, its writes end in the
 * same `fail()`. The details of the error are fixed at construction and travel with each copy,
 * while the user information is shared by pointer.
 */
#pragma once

#include <any>
#include <string>
#include <vector>

#include "TolvaneKit/Coding/Encoder.hpp"

namespace tolvane {

// What a coder hands out when a level cannot give the container asked for
// (a keyed container where a single value was already written, for
// example): the request succeeds, and every encode operation on the result
// fails with an invalid-value error carrying `value`, the refusing level's
// path and `message`. Its nested containers, super encoders and the
// containers it gives as an encoder are copies of itself.
class InvalidEncodingContainer final : public Encoder,
                                       public SingleValueEncodingContainer,
                                       public KeyedEncodingContainerProtocol,
                                       public UnkeyedEncodingContainerProtocol {
 public:
  // Takes ownership of the error details but keeps only the address of `userInfo`, so that map
  // must outlive this object and the copies made from it.
  InvalidEncodingContainer(std::any value, std::string valueDescription, std::vector<CodingKey> codingPath,
                           std::string message, const CodingUserInfo& userInfo)
      : value_(std::move(value)),
        valueDescription_(std::move(valueDescription)),
        codingPath_(std::move(codingPath)),
        message_(std::move(message)),
        userInfo_(&userInfo) {}
  InvalidEncodingContainer(const InvalidEncodingContainer&) = default;

  // One override serves all four bases, which each declare `codingPath()`.
  std::vector<CodingKey> codingPath() const override { return codingPath_; }
  const CodingUserInfo& userInfo() const override { return *userInfo_; }
  KeyedEncodingContainer container() override;
  UnkeyedEncodingContainer unkeyedContainer() override;
  // Returns this object itself, not a copy, so the reference is valid only as long as the encoder
  // is.
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }
  // Stays 0 because no write succeeds, so no element is ever added.
  std::int64_t count() const override { return 0; }

  // The overloads without a key override the single-value and the unkeyed entry points at once, as
  // their signatures are the same.
  void encodeNil() override { fail(); }
  void encode(bool) override { fail(); }
  void encode(std::string_view) override { fail(); }
  void encode(signed char) override { fail(); }
  void encode(short) override { fail(); }
  void encode(int) override { fail(); }
  void encode(long) override { fail(); }
  void encode(long long) override { fail(); }
  void encode(unsigned char) override { fail(); }
  void encode(unsigned short) override { fail(); }
  void encode(unsigned int) override { fail(); }
  void encode(unsigned long) override { fail(); }
  void encode(unsigned long long) override { fail(); }
  void encode(float) override { fail(); }
  void encode(double) override { fail(); }
  void encodeValue(const EncodableRef&) override { fail(); }

  // The key is dropped: if the level at path `a` refused, a write under key `b` still reports `a`.
  void encodeNil(CodingKeyRef) override { fail(); }
  void encode(bool, CodingKeyRef) override { fail(); }
  void encode(std::string_view, CodingKeyRef) override { fail(); }
  void encode(signed char, CodingKeyRef) override { fail(); }
  void encode(short, CodingKeyRef) override { fail(); }
  void encode(int, CodingKeyRef) override { fail(); }
  void encode(long, CodingKeyRef) override { fail(); }
  void encode(long long, CodingKeyRef) override { fail(); }
  void encode(unsigned char, CodingKeyRef) override { fail(); }
  void encode(unsigned short, CodingKeyRef) override { fail(); }
  void encode(unsigned int, CodingKeyRef) override { fail(); }
  void encode(unsigned long, CodingKeyRef) override { fail(); }
  void encode(unsigned long long, CodingKeyRef) override { fail(); }
  void encode(float, CodingKeyRef) override { fail(); }
  void encode(double, CodingKeyRef) override { fail(); }
  void encodeValue(const EncodableRef&, CodingKeyRef) override { fail(); }

  // Nesting does not throw or extend the path; an error appears only once something is written
  // into the result.
  KeyedEncodingContainer nestedContainer(CodingKeyRef) override { return container(); }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef) override { return unkeyedContainer(); }
  KeyedEncodingContainer nestedContainer() override { return container(); }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override { return unkeyedContainer(); }
  SuperEncoder superEncoder() override;
  SuperEncoder superEncoder(CodingKeyRef) override { return superEncoder(); }

 private:
  // Must leave by throwing: returning from a `[[noreturn]]` function is undefined behaviour.
  [[noreturn]] void fail() const;

  std::any value_;
  // Text kept beside `value_`, since a `std::any` cannot be printed without knowing its type.
  std::string valueDescription_;
  std::vector<CodingKey> codingPath_;
  std::string message_;
  const CodingUserInfo* userInfo_;
};

}  // namespace tolvane

/*
 * Computes SHA-256 and MD5 digests through OpenSSL and writes data as URL-safe base64. Both
 * digests share one helper and differ in form: sha256 returns lowercase hex text, md5Data the raw
 * bytes.
 */
#include "TolvaneFoundation/Data+Digest.hpp"

#include <openssl/evp.h>

#include <memory>

#include "Foundation/FatalError.hpp"

namespace Foundation {

namespace {

// Digests the bytes in one piece. A failure here means the library cannot
// compute a standard digest at all, which no caller can recover from.
Data digest(const EVP_MD* algorithm, const Data& data) {
  // The deleter frees the context on each path out; a failed allocation leaves it null, which the
  // chain below tests first.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool done = context && EVP_DigestInit_ex(context.get(), algorithm, nullptr) == 1 &&
              EVP_DigestUpdate(context.get(), data.data(), data.size()) == 1 &&
              EVP_DigestFinal_ex(context.get(), bytes, &length) == 1;
  if (!done) fatalError("OpenSSL could not compute a digest");
  // The buffer has room for the largest digest, so only the length that the final step reported is
  // copied.
  return Data(bytes, length);
}

}  // namespace

std::string base64URLEncoded(const Data& data) {
  std::string text = data.base64EncodedString();
  std::string result;
  result.reserve(text.size());
  // Bytes FB FF encode as "+/8=" and come out as "-_8", with the padding dropped.
  for (char c : text) {
    if (c == '/') {
      result.push_back('_');
    } else if (c == '+') {
      result.push_back('-');
    } else if (c != '=') {
      result.push_back(c);
    }
  }
  return result;
}

std::string sha256(const Data& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Data hash = digest(EVP_sha256(), data);
  std::string text;
  text.reserve(hash.size() * 2);
  for (std::uint8_t byte : hash) {
    // High half first: byte 0xAF becomes "af".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

Data md5Data(const Data& data) { return digest(EVP_md5(), data); }

}  // namespace Foundation

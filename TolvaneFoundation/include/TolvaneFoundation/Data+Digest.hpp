#pragma once

#include <string>

#include "Foundation/Data.hpp"

// Byte data as URL-safe base64 and as SHA-256 and MD5 digests (OpenSSL's
// EVP). Pure functions, safe from any thread.
namespace Foundation {

// Base64 with the URL- and file-name-safe alphabet ("-" for "+", "_" for
// "/") and without padding.
std::string base64URLEncoded(const Data& data);

// The SHA-256 digest as 64 lowercase hexadecimal digits.
std::string sha256(const Data& data);

// The MD5 digest as its 16 bytes. MD5 is broken for integrity: use it only
// to derive identifiers.
Data md5Data(const Data& data);

}  // namespace Foundation

#pragma once

// The SSH library imports an RSA key in OpenSSH form ("BEGIN OPENSSH PRIVATE
// KEY", ssh-keygen's default) without the CRT exponents d mod (p-1) and
// d mod (q-1), so every signature takes the slow path (about 20 ms instead of
// 8 ms for a 3072-bit key). Rebuilding such a key in PKCS#8 form first gives
// the library a complete key.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// OpenSSH neither makes nor accepts RSA keys with a larger modulus; a
// signature with a far larger one can take hours.
inline constexpr int kLargestRsaKeyBits = 16384;

// Why an RSA key of `bits` bits is not used.
std::string oversized_rsa_key_reason(int bits);

// An unencrypted OpenSSH-form RSA key (one key, cipher and kdf "none") as an
// unencrypted PKCS#8 PEM text ("BEGIN PRIVATE KEY") carrying all CRT
// parameters; nullopt for any other text (other key types, encrypted or
// malformed keys), which the caller hands to the library unchanged. Works in
// memory only; every buffer that held secret bytes is wiped. An RSA key over
// kLargestRsaKeyBits fails with oversized_rsa_key_reason before anything is
// computed.
Result<std::optional<std::string>> rsa_key_with_crt_as_pem(std::string_view openssh_text);

// The modulus size of an RSA public key given as the base64 of its SSH wire
// form ("ssh-rsa", e, n); nullopt for any other key or text.
std::optional<int> rsa_public_key_bits(std::string_view base64_blob);

}  // namespace studio

#pragma once

// A user's private key text is judged before the SSH library reads it: the
// library would sign with whatever numbers the key holds (a private exponent
// of a megabyte takes minutes), and it would decrypt an encrypted key with an
// empty pass phrase at whatever cost the file names.
//
// The library also imports an RSA key in OpenSSH form ("BEGIN OPENSSH PRIVATE
// KEY", ssh-keygen's default) without the CRT exponents d mod (p-1) and
// d mod (q-1), so every signature takes the slow path (about 20 ms instead of
// 8 ms for a 3072-bit key). Such a key is rebuilt in PKCS#8 form first, which
// gives the library a complete key.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// A real key text is a few kilobytes; a longer one is refused unread.
inline constexpr std::size_t kLargestPrivateKeyText = 1 << 20;

// OpenSSH neither makes nor accepts RSA keys with a larger modulus; a
// signature with a far larger one can take hours.
inline constexpr int kLargestRsaKeyBits = 16384;

// Why a key that cannot be read, or that is encrypted, is not used: there is
// never a pass phrase to give.
inline constexpr std::string_view kUnreadablePrivateKey =
    "the private key cannot be read (it is malformed or protected by a pass phrase)";

// Why an RSA key of `bits` bits is not used.
std::string oversized_rsa_key_reason(int bits);

// The text the SSH library is to read for a private key text: the text
// trimmed, without carriage returns and with one final line feed; an
// unencrypted OpenSSH-form RSA key that is whole comes back rebuilt as an
// unencrypted PKCS#8 PEM text ("BEGIN PRIVATE KEY") carrying all CRT
// parameters. Refused, with the reason, before any work that grows with the
// key: a text over kLargestPrivateKeyText; an encrypted key (OpenSSH form with
// a cipher, PEM with a Proc-Type header, "ENCRYPTED PRIVATE KEY"), or an
// OpenSSH form whose parts cannot be found, with kUnreadablePrivateKey; an RSA
// key in any form whose modulus n has more than kLargestRsaKeyBits bits, whose
// d, e, p or q is not smaller than n, whose dP, dQ or iqmp is not smaller than
// its prime, or that has more than two primes. Works in memory only; every
// buffer of its own that held secret bytes is wiped.
Result<std::string> private_key_for_library(std::string_view text);

}  // namespace studio

#include "exec/ssh_private_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Secret bytes, wiped when they go. Reserved up front so that they never move.
struct SecretBytes {
  std::vector<unsigned char> bytes;
  explicit SecretBytes(std::size_t capacity) { bytes.reserve(capacity); }
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.capacity()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
};

// Strict base64 (whitespace between characters allowed, padding only at the end).
bool decode_base64(std::string_view text, SecretBytes& out) {
  std::uint32_t group = 0;
  int count = 0, padding = 0;
  for (char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int value = base64_digit_value(c);
    if (value < 0 || padding > 0) return false;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.bytes.push_back(static_cast<unsigned char>(group >> 16));
      out.bytes.push_back(static_cast<unsigned char>(group >> 8));
      out.bytes.push_back(static_cast<unsigned char>(group));
      group = 0;
      count = 0;
    }
  }
  if (count == 0) return padding == 0;
  if (count + padding != 4 || count < 2) return false;
  group <<= 6 * (4 - count);
  out.bytes.push_back(static_cast<unsigned char>(group >> 16));
  if (count == 3) out.bytes.push_back(static_cast<unsigned char>(group >> 8));
  group = 0;
  return true;
}

// Reads the SSH wire encoding (uint32, length-prefixed strings) from a span.
struct Reader {
  const unsigned char* at;
  const unsigned char* end;

  bool u32(std::uint32_t& value) {
    if (end - at < 4) return false;
    value = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
    at += 4;
    return true;
  }
  bool string(std::string_view& value) {
    std::uint32_t length = 0;
    if (!u32(length) || static_cast<std::size_t>(end - at) < length) return false;
    value = {reinterpret_cast<const char*>(at), length};
    at += length;
    return true;
  }
  bool expect(std::string_view wanted) {
    std::string_view value;
    return string(value) && value == wanted;
  }
};

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// An SSH mpint that must be positive, into a (secure) BIGNUM.
Bn read_mpint(Reader& reader, bool secret) {
  std::string_view bytes;
  if (!reader.string(bytes) || bytes.empty() || (static_cast<unsigned char>(bytes[0]) & 0x80)) return nullptr;
  Bn bn(secret ? BN_secure_new() : BN_new());
  if (!bn || !BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                        bn.get()) ||
      BN_is_zero(bn.get()))
    return nullptr;
  return bn;
}

bool same_mpint(Reader& reader, const BIGNUM* wanted) {
  Bn value = read_mpint(reader, false);
  return value && BN_cmp(value.get(), wanted) == 0;
}

}  // namespace

std::string oversized_rsa_key_reason(int bits) {
  return "the RSA key has " + std::to_string(bits) + " bits; SSH accepts RSA keys of at most " +
         std::to_string(kLargestRsaKeyBits) + " bits";
}

Result<std::optional<std::string>> rsa_key_with_crt_as_pem(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.starts_with(kBegin) || !text.ends_with(kEnd) || text.size() < kBegin.size() + kEnd.size())
    return std::nullopt;
  text = text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());

  SecretBytes blob(text.size() / 4 * 3 + 3);
  if (!decode_base64(text, blob)) return std::nullopt;
  Reader outer{blob.bytes.data(), blob.bytes.data() + blob.bytes.size()};
  if (blob.bytes.size() < kMagic.size() ||
      std::string_view(reinterpret_cast<const char*>(outer.at), kMagic.size()) != kMagic)
    return std::nullopt;
  outer.at += kMagic.size();
  std::uint32_t key_count = 0;
  std::string_view public_blob, private_section;
  if (!outer.expect("none") || !outer.expect("none") || !outer.expect("") || !outer.u32(key_count) ||
      key_count != 1 || !outer.string(public_blob) || !outer.string(private_section) || outer.at != outer.end)
    return std::nullopt;

  auto bytes_of = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  Reader inner{bytes_of(private_section), bytes_of(private_section) + private_section.size()};
  std::uint32_t check1 = 0, check2 = 0;
  if (private_section.size() % 8 != 0 || !inner.u32(check1) || !inner.u32(check2) || check1 != check2 ||
      !inner.expect("ssh-rsa"))
    return std::nullopt;
  Bn n = read_mpint(inner, false), e = read_mpint(inner, false), d = read_mpint(inner, true),
     iqmp = read_mpint(inner, true), p = read_mpint(inner, true), q = read_mpint(inner, true);
  std::string_view comment;
  if (!n || !e || !d || !iqmp || !p || !q || !inner.string(comment)) return std::nullopt;
  for (unsigned char expected = 1; inner.at != inner.end; ++expected)
    if (*inner.at++ != expected) return std::nullopt;

  // The public part must be the same key.
  Reader shown{bytes_of(public_blob), bytes_of(public_blob) + public_blob.size()};
  if (!shown.expect("ssh-rsa") || !same_mpint(shown, e.get()) || !same_mpint(shown, n.get()) || shown.at != shown.end)
    return std::nullopt;
  if (int bits = BN_num_bits(n.get()); bits > kLargestRsaKeyBits) return fail(oversized_rsa_key_reason(bits));

  // A key whose parts disagree is left to the library as it is.
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_secure_new(), BN_CTX_free);
  Bn product(BN_secure_new()), p1(BN_secure_new()), q1(BN_secure_new()), dmp1(BN_secure_new()),
      dmq1(BN_secure_new()), inverse(BN_secure_new());
  if (!ctx || !product || !p1 || !q1 || !dmp1 || !dmq1 || !inverse) return std::nullopt;
  if (!BN_mul(product.get(), p.get(), q.get(), ctx.get()) || BN_cmp(product.get(), n.get()) != 0 ||
      !BN_mod_mul(inverse.get(), iqmp.get(), q.get(), p.get(), ctx.get()) || !BN_is_one(inverse.get()) ||
      !BN_sub(p1.get(), p.get(), BN_value_one()) || !BN_sub(q1.get(), q.get(), BN_value_one()) ||
      !BN_mod(dmp1.get(), d.get(), p1.get(), ctx.get()) || !BN_mod(dmq1.get(), d.get(), q1.get(), ctx.get()))
    return std::nullopt;

  // Secure BIGNUMs keep their copies in the parameters' secure part, which is wiped when freed.
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()))
    return std::nullopt;
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                 OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> make(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                   EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  if (!params || !make || EVP_PKEY_fromdata_init(make.get()) <= 0 ||
      EVP_PKEY_fromdata(make.get(), &made, EVP_PKEY_KEYPAIR, params.get()) <= 0)
    return std::nullopt;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, EVP_PKEY_free);

  // A memory BIO that wipes what it held (as it grows, and when freed).
  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_secmem()), BIO_free);
  if (!pem || !PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return std::nullopt;
  char* data = nullptr;
  long size = BIO_get_mem_data(pem.get(), &data);
  if (size <= 0 || !data) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

std::optional<int> rsa_public_key_bits(std::string_view base64_blob) {
  SecretBytes blob(base64_blob.size() / 4 * 3 + 3);
  if (!decode_base64(base64_blob, blob)) return std::nullopt;
  Reader reader{blob.bytes.data(), blob.bytes.data() + blob.bytes.size()};
  if (!reader.expect("ssh-rsa") || !read_mpint(reader, false)) return std::nullopt;
  Bn n = read_mpint(reader, false);
  if (!n || reader.at != reader.end) return std::nullopt;
  return BN_num_bits(n.get());
}

}  // namespace studio

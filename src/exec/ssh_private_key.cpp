#include "exec/ssh_private_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

// White space as the library's readers skip it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

std::string unreadable() { return std::string(kUnreadablePrivateKey); }

void wipe(std::string& text) { OPENSSL_cleanse(text.data(), text.size()); }

// A number as big-endian bytes without its leading zero bytes. The library
// reads every number of a key this way, whatever its sign bit says.
std::string_view magnitude(std::string_view bytes) {
  while (!bytes.empty() && bytes.front() == '\0') bytes.remove_prefix(1);
  return bytes;
}

int bit_count(std::string_view number) {
  number = magnitude(number);
  if (number.empty()) return 0;
  return static_cast<int>((number.size() - 1) * 8) + std::bit_width(static_cast<unsigned char>(number.front()));
}

bool smaller(std::string_view a, std::string_view b) {
  a = magnitude(a);
  b = magnitude(b);
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// The numbers of an RSA private key as big-endian bytes; the OpenSSH form
// carries no dP and dQ.
struct RsaNumbers {
  std::string_view n, e, d, p, q;
  std::optional<std::string_view> dp, dq;
  std::string_view iqmp;
};

// Why the library must not sign with these numbers: in a well-formed key each
// is smaller than n or than its prime, so that no step of a signature costs
// more than the modulus allows.
std::optional<std::string> rsa_key_fault(const RsaNumbers& key) {
  if (int bits = bit_count(key.n); bits > kLargestRsaKeyBits) return oversized_rsa_key_reason(bits);
  struct Bound {
    std::string_view name;
    std::optional<std::string_view> value;
    std::string_view bound_name, bound;
  };
  const Bound bounds[] = {{"d", key.d, "n", key.n},    {"e", key.e, "n", key.n},  {"p", key.p, "n", key.n},
                          {"q", key.q, "n", key.n},    {"dP", key.dp, "p", key.p}, {"dQ", key.dq, "q", key.q},
                          {"iqmp", key.iqmp, "p", key.p}};
  for (const auto& [name, value, bound_name, bound] : bounds)
    if (value && !smaller(*value, bound))
      return "the RSA key is malformed: " + std::string(name) + " is not smaller than " + std::string(bound_name);
  return std::nullopt;
}

// ---- PEM forms (PKCS#1, PKCS#8): DER, and the BER length forms the library also takes ----

constexpr unsigned char kInteger = 0x02, kOctetString = 0x04, kSequence = 0x30, kConstructed = 0x20;

struct Element {
  unsigned char tag = 0;
  std::string_view content;
};

struct Der {
  std::string_view rest;
  bool indefinite = false;  // an element of indefinite length, which is not followed here

  bool next(Element& element) {
    if (rest.size() < 2) return false;
    element.tag = static_cast<unsigned char>(rest[0]);
    if ((element.tag & 0x1f) == 0x1f) return false;  // a high tag number: no element of a key
    std::size_t at = 2, length = static_cast<unsigned char>(rest[1]);
    if (length == 0x80) {
      indefinite = true;
      return false;
    }
    if (length > 0x80) {
      const std::size_t count = length & 0x7f;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (at >= rest.size() || length > (SIZE_MAX >> 8)) return false;
        length = (length << 8) | static_cast<unsigned char>(rest[at++]);
      }
    }
    if (rest.size() - at < length) return false;
    element.content = rest.substr(at, length);
    rest.remove_prefix(at + length);
    return true;
  }
};

// The first ten elements of the SEQUENCE that `der` begins with; nullopt when
// it begins with anything else.
std::optional<std::vector<Element>> sequence_elements(std::string_view der, bool& indefinite) {
  Der top{der};
  Element sequence;
  const bool read = top.next(sequence);
  indefinite |= top.indefinite;
  if (!read || sequence.tag != kSequence) return std::nullopt;
  std::vector<Element> elements;
  Der inner{sequence.content};
  for (Element element; elements.size() < 10 && inner.next(element);) elements.push_back(element);
  indefinite |= inner.indefinite;
  return elements;
}

// One PEM block's content judged by its shape, whatever its label says (the
// library reads a key under more labels than its own): an RSA private key,
// bare (PKCS#1) or inside PKCS#8, must pass rsa_key_fault. Other content is
// the library's to judge.
Result<void> judge_der_key(std::string_view der) {
  bool indefinite = false;
  auto elements = sequence_elements(der, indefinite);
  // PKCS#8: version, algorithm, and the key itself in an octet string.
  if (elements && elements->size() >= 3 && (*elements)[0].tag == kInteger && (*elements)[1].tag == kSequence &&
      ((*elements)[2].tag & ~kConstructed) == kOctetString) {
    if ((*elements)[2].tag & kConstructed) return fail(unreadable());
    elements = sequence_elements((*elements)[2].content, indefinite);
  }
  if (indefinite) return fail(unreadable());
  // PKCS#1: version, n, e, d, p, q, dP, dQ, iqmp, then further primes.
  if (!elements || elements->size() < 9 ||
      !std::all_of(elements->begin(), elements->begin() + 9, [](const Element& e) { return e.tag == kInteger; }))
    return {};
  if (elements->size() > 9) return fail(std::string("the RSA key has more than two primes"));
  const auto& v = *elements;
  if (auto fault = rsa_key_fault({v[1].content, v[2].content, v[3].content, v[4].content, v[5].content,
                                  v[6].content, v[7].content, v[8].content}))
    return fail(std::move(*fault));
  return {};
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Every block the library's PEM reader can find in the text, read by that
// same reader (it skips text between blocks and blocks of other labels): an
// encrypted one is refused before anything decrypts it.
Result<void> judge_pem_blocks(std::string_view text) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                               BIO_free);
  if (!in) return fail(unreadable());
  Result<void> judged;
  while (judged) {
    char *name = nullptr, *header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio_ex(in.get(), &name, &header, &data, &length, PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE) != 1)
      break;
    EVP_CIPHER_INFO cipher{};
    if (same_name(name, "ENCRYPTED PRIVATE KEY") || !PEM_get_EVP_CIPHER_INFO(header, &cipher) || cipher.cipher)
      judged = fail(unreadable());
    else
      judged = judge_der_key({reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)});
    OPENSSL_secure_free(name);
    OPENSSL_secure_free(header);
    OPENSSL_secure_clear_free(data, static_cast<std::size_t>(length));
  }
  ERR_clear_error();  // the reader's "no start line" at the end of the text
  return judged;
}

// ---- The OpenSSH form ----

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// An SSH mpint that must be positive, into a (secure) BIGNUM.
Bn positive_number(std::string_view bytes, bool secret) {
  if (bytes.empty() || (static_cast<unsigned char>(bytes[0]) & 0x80)) return nullptr;
  Bn bn(secret ? BN_secure_new() : BN_new());
  if (!bn || !BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                        bn.get()) ||
      BN_is_zero(bn.get()))
    return nullptr;
  return bn;
}

bool same_mpint(Reader& reader, const BIGNUM* wanted) {
  std::string_view bytes;
  if (!reader.string(bytes)) return false;
  Bn value = positive_number(bytes, false);
  return value && BN_cmp(value.get(), wanted) == 0;
}

// An unencrypted OpenSSH-form key framed as the library frames it: from the
// end of the BEGIN marker's word to the first END marker. An RSA key is
// judged by its numbers; one that is whole comes back as PKCS#8 with its CRT
// parameters. nullopt: the library reads the text as it is.
Result<std::optional<std::string>> openssh_key(std::string_view text) {
  std::string_view body = text.substr(kBegin.size());
  while (!body.empty() && !is_space(body.front())) body.remove_prefix(1);
  const auto end = body.find(kEnd);
  if (end == std::string_view::npos) return fail(unreadable());
  body = body.substr(0, end);

  SecretBytes blob(body.size() / 4 * 3 + 3);
  if (!decode_base64(body, blob)) return fail(unreadable());
  Reader outer{blob.bytes.data(), blob.bytes.data() + blob.bytes.size()};
  if (blob.bytes.size() < kMagic.size() ||
      std::string_view(reinterpret_cast<const char*>(outer.at), kMagic.size()) != kMagic)
    return fail(unreadable());
  outer.at += kMagic.size();
  std::string_view cipher, kdf, kdf_options, public_blob, private_section;
  std::uint32_t key_count = 0;
  if (!outer.string(cipher) || !outer.string(kdf) || !outer.string(kdf_options) || !outer.u32(key_count) ||
      cipher != "none" || key_count != 1 || !outer.string(public_blob) || !outer.string(private_section))
    return fail(unreadable());

  auto bytes_of = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  Reader inner{bytes_of(private_section), bytes_of(private_section) + private_section.size()};
  std::uint32_t check1 = 0, check2 = 0;
  std::string_view type;
  if (!inner.u32(check1) || !inner.u32(check2) || !inner.string(type)) return fail(unreadable());
  if (type != "ssh-rsa") return std::nullopt;
  std::string_view n_bytes, e_bytes, d_bytes, iqmp_bytes, p_bytes, q_bytes, comment;
  if (!inner.string(n_bytes) || !inner.string(e_bytes) || !inner.string(d_bytes) || !inner.string(iqmp_bytes) ||
      !inner.string(p_bytes) || !inner.string(q_bytes))
    return fail(unreadable());
  if (auto fault = rsa_key_fault({n_bytes, e_bytes, d_bytes, p_bytes, q_bytes, std::nullopt, std::nullopt, iqmp_bytes}))
    return fail(std::move(*fault));

  // Only a whole key is rebuilt; any other is left to the library as it is.
  if (kdf != "none" || !kdf_options.empty() || outer.at != outer.end || private_section.size() % 8 != 0 ||
      check1 != check2 || !inner.string(comment))
    return std::nullopt;
  for (unsigned char expected = 1; inner.at != inner.end; ++expected)
    if (*inner.at++ != expected) return std::nullopt;
  Bn n = positive_number(n_bytes, false), e = positive_number(e_bytes, false), d = positive_number(d_bytes, true),
     iqmp = positive_number(iqmp_bytes, true), p = positive_number(p_bytes, true), q = positive_number(q_bytes, true);
  if (!n || !e || !d || !iqmp || !p || !q) return std::nullopt;

  // The public part must be the same key, and the parts must agree.
  Reader shown{bytes_of(public_blob), bytes_of(public_blob) + public_blob.size()};
  if (!shown.expect("ssh-rsa") || !same_mpint(shown, e.get()) || !same_mpint(shown, n.get()) || shown.at != shown.end)
    return std::nullopt;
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

}  // namespace

std::string oversized_rsa_key_reason(int bits) {
  return "the RSA key has " + std::to_string(bits) + " bits; SSH accepts RSA keys of at most " +
         std::to_string(kLargestRsaKeyBits) + " bits";
}

Result<std::string> private_key_for_library(std::string_view given) {
  given = trim(given);
  if (given.size() > kLargestPrivateKeyText)
    return fail("the private key text is " + std::to_string(given.size()) +
                " bytes long; a private key text may be at most 1 MiB (" + std::to_string(kLargestPrivateKeyText) +
                " bytes)");
  std::string text;
  text.reserve(given.size() + 1);  // never moves, so that no copy is left unwiped
  for (char c : given)
    if (c != '\r') text += c;
  text += '\n';
  // The library reads the OpenSSH form when the text begins with its marker, else PEM.
  if (!text.starts_with(kBegin)) {
    if (auto judged = judge_pem_blocks(text); !judged) {
      wipe(text);
      return fail(std::move(judged.error()));
    }
    return text;
  }
  auto rebuilt = openssh_key(text);
  if (!rebuilt || rebuilt->has_value()) wipe(text);
  if (!rebuilt) return fail(std::move(rebuilt.error()));
  if (rebuilt->has_value()) return std::move(**rebuilt);
  return text;
}

}  // namespace studio

/*
 * Computes SHA-256 through OpenSSL's EVP interface: each Sha256 owns one context, set up in the
 * constructor, fed by Add and read by Finish. Sha256Hex hashes a single string that way. Any
 * failure the library reports is thrown as std::bad_alloc.
 */
#include "sha256.h"

#include <new>
#include <openssl/evp.h>

namespace sorvex {

struct Sha256::Context
{
    // Null when allocation fails; the constructor checks it before use.
    EVP_MD_CTX *p = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(p); }
};

Sha256::Sha256()
    : m_pContext(std::make_unique<Context>())
{
    // Only running out of memory makes these fail.
    if (m_pContext->p == nullptr || EVP_DigestInit_ex(m_pContext->p, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes)
{
    if (EVP_DigestUpdate(m_pContext->p, bytes.data(), bytes.size()) != 1)
        throw std::bad_alloc();
}

std::array<std::uint8_t, 32> Sha256::Finish()
{
    std::array<std::uint8_t, 32> digest {};
    unsigned int size = 0;
    // Also refuses a digest of any length other than 32 bytes.
    if (EVP_DigestFinal_ex(m_pContext->p, digest.data(), &size) != 1 || size != digest.size())
        throw std::bad_alloc();
    return digest;
}

std::string Sha256Hex(std::string_view bytes)
{
    Sha256 hash;
    hash.Add(bytes);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : hash.Finish()) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

} // namespace sorvex

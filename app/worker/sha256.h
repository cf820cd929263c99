// SHA-256 of byte strings, for telling whether a page still holds what a run wrote or a review
// read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvex {

/// Hashes bytes given in pieces; Finish may be called once. The system's cryptography library
/// does the work, with the processor's SHA instructions where there are some: a replace run
/// hashes every page it writes twice.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void Add(std::string_view bytes);
    /// The 32-byte digest of everything added.
    std::array<std::uint8_t, 32> Finish();

private:
    struct Context;
    std::unique_ptr<Context> m_pContext;
};

/// The SHA-256 of bytes as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

} // namespace sorvex

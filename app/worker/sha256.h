// SHA-256 of byte strings, for telling whether a page still holds what a run wrote.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvex {

/// Hashes bytes given in pieces; Finish may be called once.
class Sha256
{
public:
    Sha256();
    void Add(std::string_view bytes);
    /// The 32-byte digest of everything added.
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t *block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer {};
    std::size_t m_nBuffered = 0;
    std::uint64_t m_nLength = 0; // bytes added so far
};

/// The SHA-256 of bytes as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

} // namespace sorvex

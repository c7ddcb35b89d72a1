// MD5 (RFC 1321), the digest that names a document in the parse cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Md5 {
  public:
    Md5();
    void Update(const void* data, std::size_t length);
    // Produces the digest and clears the context; call Update again only after Reset.
    std::array<std::uint8_t, 16> Final();
    void Reset();

  private:
    void Transform(const std::uint8_t* block);

    std::uint32_t m_state[4];
    std::uint64_t m_bits;
    std::uint8_t m_buffer[64];
};

// 32 upper-case hexadecimal digits of the MD5 of `text` up to its first NUL byte.
std::string Md5Hex(std::string_view text);

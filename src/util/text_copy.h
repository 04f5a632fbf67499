#pragma once

#include <cstddef>
#include <string>

// Copies at most size-1 bytes of src and a NUL into dst. A cut never splits a UTF-8 sequence; bytes that are
// not UTF-8 (legal in Linux paths) are copied as they are.
void CopyBounded(char* dst, std::size_t size, const char* src);
inline void CopyBounded(char* dst, std::size_t size, const std::string& src) { CopyBounded(dst, size, src.c_str()); }

template <std::size_t N>
void CopyBounded(char (&dst)[N], const std::string& src) {
    CopyBounded(dst, N, src.c_str());
}
template <std::size_t N>
void CopyBounded(char (&dst)[N], const char* src) {
    CopyBounded(dst, N, src);
}

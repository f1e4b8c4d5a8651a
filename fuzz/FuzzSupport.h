#ifndef TESSARLINK_FUZZ_FUZZSUPPORT_H
#define TESSARLINK_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// What every fuzz target shares: an input buffer with nothing behind it, a way to stop on
// a broken promise, and a way to make the sanitizers look at every byte handed on.

// A copy of the input in a heap block of exactly its size, so that AddressSanitizer reports
// the first byte read past the end (the caller's buffer may be longer).
inline std::unique_ptr<std::uint8_t[]> HeapCopy(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    return copy;
}

// A promise of the code under test that does not hold: crash, so that the fuzzer keeps the
// input and a replay fails.
inline void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Reads every byte of a range handed to a handler. The sum goes to a volatile so that the
// reads stay in the program.
inline void Touch(const void* data, std::size_t size) {
    static volatile std::uint32_t sink;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    sink = sink + sum;
}

inline void Touch(const std::string& text) {
    Touch(text.data(), text.size());
}

#endif

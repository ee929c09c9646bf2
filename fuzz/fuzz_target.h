#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// One fuzz target: a function of the input's bytes. Built alone it is a libFuzzer program; every
// target is also registered by name, so that an ordinary test replays the inputs that once broke
// it. A target lets through only what is a fault: an exception the code under test is not
// documented to throw, a crash, or what the sanitizers find.
namespace vepra_fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

inline std::map<std::string, Target>& targets() {
    static std::map<std::string, Target> all;
    return all;
}

struct Registrar {
    Registrar(const char* name, Target target) { targets()[name] = target; }
};

}  // namespace vepra_fuzz

#define VEPRA_FUZZ_TARGET(name)                                                               \
    int vepraFuzz_##name(const std::uint8_t* data, std::size_t size);                         \
    static const ::vepra_fuzz::Registrar vepraFuzzRegistrar_##name(#name, &vepraFuzz_##name); \
    int vepraFuzz_##name(const std::uint8_t* data, std::size_t size)

// The hex kernels of the usual path and the choice between them. The run chooses once (the
// fastest this processor runs, or the one IHEX2SIM_KERNEL names) and passes the choice down in
// conversion_options; the default is the baseline, which every processor of the build runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/kernels/x86.hpp"

namespace ihex2sim {

enum class hex_kernel : std::uint8_t { portable, sse2, avx2 };

inline constexpr hex_kernel baseline_kernel = IHEX2SIM_X86_KERNELS ? hex_kernel::sse2 : hex_kernel::portable;

constexpr std::string_view kernel_name(hex_kernel kernel) {
    switch (kernel) {
        case hex_kernel::portable: return "portable";
        case hex_kernel::sse2: return "sse2";
        case hex_kernel::avx2: return "avx2";
    }
    return "";
}

constexpr std::optional<hex_kernel> kernel_named(std::string_view name) {
    for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2})
        if (kernel_name(kernel) == name) return kernel;
    return std::nullopt;
}

// Whether the build has the kernel and this processor runs it: cpuid, no system call.
inline bool kernel_runs_here(hex_kernel kernel) {
    switch (kernel) {
        case hex_kernel::portable: return true;
        case hex_kernel::sse2: return IHEX2SIM_X86_KERNELS;
        case hex_kernel::avx2:
#if IHEX2SIM_X86_KERNELS
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
            return false;
#endif
    }
    return false;
}

inline hex_kernel fastest_kernel() {
    return kernel_runs_here(hex_kernel::avx2) ? hex_kernel::avx2 : baseline_kernel;
}

}  // namespace ihex2sim

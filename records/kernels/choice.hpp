// The hex kernels of the usual path and the choice between them. The run chooses once (the
// fastest this processor runs, or the one IHEX2SIM_KERNEL names) and passes the choice down in
// conversion_options; the default is the baseline, which every processor of the build runs.
// run_with_kernel maps the choice to the code built for it. Each kernel is a file of its own
// (records/kernels/avx2.hpp, sse2.hpp, portable.hpp) with the interface of line_kernel.hpp.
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

// The work, a callable whose one template parameter is the hex_kernel, done with the kernel in
// a function of its own, compiled for the kernel's processor as a whole: flatten inlines the
// work and all it calls into it, so that the loop that uses the kernel is built once for each.
template <hex_kernel kernel, class work>
[[gnu::flatten, gnu::noinline]] auto run_baseline_kernel(const work& w) {
    return w.template operator()<kernel>();
}

#if IHEX2SIM_X86_KERNELS
template <class work>
[[gnu::target("avx2,bmi"), gnu::flatten, gnu::noinline]] auto run_avx2_kernel(const work& w) {
    return w.template operator()<hex_kernel::avx2>();
}
#endif

// The work done with the chosen kernel, which must run here (kernel_runs_here).
template <class work>
auto run_with_kernel([[maybe_unused]] hex_kernel kernel, const work& w) {
#if IHEX2SIM_X86_KERNELS
    if (kernel == hex_kernel::avx2) return run_avx2_kernel(w);
    if (kernel == hex_kernel::sse2) return run_baseline_kernel<hex_kernel::sse2>(w);
#endif
    return run_baseline_kernel<hex_kernel::portable>(w);
}

}  // namespace ihex2sim

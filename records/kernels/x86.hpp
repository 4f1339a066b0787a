// Whether this build has the x86-64 vector kernels: on x86-64, unless the build asks for the
// portable kernel alone (IHEX2SIM_PORTABLE_KERNEL), so that such a build uses no vector code
// of its own.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(IHEX2SIM_PORTABLE_KERNEL)
#define IHEX2SIM_X86_KERNELS 1
#else
#define IHEX2SIM_X86_KERNELS 0
#endif

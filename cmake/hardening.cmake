# The hardening Debian builds its packages with, each flag only where the compiler and linker
# of the target take it: cross compilers and MinGW-w64 support different sets.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# PIE: position-independent code, linked with -pie where the toolchain supports it.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The stack protector at the link too: MinGW-w64 takes its run-time checks from libssp, which
# the driver links only then.
check_cxx_compiler_flag(-fstack-protector-strong IHEX2SIM_HAS_STACK_PROTECTOR)
if(IHEX2SIM_HAS_STACK_PROTECTOR)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
endif()
# Probes of every page of a large stack frame. Windows probes them itself (___chkstk_ms), and
# GCC 12 for Windows fails on the flag in functions with exception tables.
if(NOT WIN32)
  check_cxx_compiler_flag(-fstack-clash-protection IHEX2SIM_HAS_STACK_CLASH_PROTECTION)
  if(IHEX2SIM_HAS_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
endif()
# Control-flow protection (Intel CET) exists on x86 only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  check_cxx_compiler_flag(-fcf-protection IHEX2SIM_HAS_CF_PROTECTION)
  if(IHEX2SIM_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
endif()

# Checked libc calls: level 3 where the compiler can size objects at run time, else 2. They
# need optimisation, so a Debug build goes without (its headers would warn on every file).
set(fortify_program "#include <cstring>
int main(int argc, char** argv) { char b[8]; std::memcpy(b, argv[0], static_cast<unsigned>(argc)); return b[0]; }")
set(fortify_flags "-O2 -U_FORTIFY_SOURCE")
if(IHEX2SIM_HAS_STACK_PROTECTOR)
  string(APPEND fortify_flags " -fstack-protector-strong")
endif()
set(CMAKE_REQUIRED_FLAGS "${fortify_flags} -D_FORTIFY_SOURCE=3")
check_cxx_source_compiles("${fortify_program}
#if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
#error no run-time object sizes
#endif" IHEX2SIM_HAS_FORTIFY_3)
if(IHEX2SIM_HAS_FORTIFY_3)
  set(fortify_level 3)
else()
  set(CMAKE_REQUIRED_FLAGS "${fortify_flags} -D_FORTIFY_SOURCE=2")
  check_cxx_source_compiles("${fortify_program}" IHEX2SIM_HAS_FORTIFY_2)
  if(IHEX2SIM_HAS_FORTIFY_2)
    set(fortify_level 2)
  endif()
endif()
unset(CMAKE_REQUIRED_FLAGS)
if(fortify_level)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
endif()

# Relocations read-only after start-up, and every symbol bound then.
check_linker_flag(CXX "LINKER:-z,relro,-z,now" IHEX2SIM_HAS_RELRO_NOW)
if(IHEX2SIM_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

# The ihex2sim CMake package, for firmware projects: find_package(ihex2sim) gives the programs
# as the imported targets ihex2sim::ihex2sim and ihex2sim::sim2ihex (found beside this file,
# wherever the package was installed or unpacked, or in the build folder that holds this file),
# and ihex2sim_add_sim(), which makes a SIM file from a firmware target's Intel HEX file as a
# step of the build.
if(CMAKE_VERSION VERSION_LESS 3.20)  # cmake_path
  set(ihex2sim_FOUND FALSE)
  set(ihex2sim_NOT_FOUND_MESSAGE "the ihex2sim package needs CMake 3.20 or later, not ${CMAKE_VERSION}")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ihex2sim-targets.cmake)

# ihex2sim_add_sim(TARGET HEXFILE [STRICT] [BASE ADDR] [OUTPUT SIMFILE] [OPTIONS ARG...])
#
# Adds the target TARGET_sim, built by default, that converts HEXFILE into SIMFILE after TARGET,
# the firmware target that makes HEXFILE (an executable whose POST_BUILD step runs objcopy with
# BYPRODUCTS HEXFILE, or a custom target that depends on or makes it); the conversion runs again
# when HEXFILE or the ihex2sim program changes. A relative HEXFILE or SIMFILE is in the current
# build folder; SIMFILE is by default HEXFILE's name with the extension .sim, there. STRICT
# (recommended for builds) passes --strict, BASE passes --base ADDR, OPTIONS passes further
# arguments as they are, before the file names.
function(ihex2sim_add_sim)
  set(usage "ihex2sim_add_sim(TARGET HEXFILE [STRICT] [BASE ADDR] [OUTPUT SIMFILE] [OPTIONS ARG...])")
  set(keywords STRICT BASE OUTPUT OPTIONS)
  if(ARGC LESS 2 OR ARGV1 IN_LIST keywords)
    message(FATAL_ERROR "ihex2sim_add_sim needs a firmware target and its HEX file: ${usage}")
  endif()
  set(firmware ${ARGV0})
  cmake_parse_arguments(PARSE_ARGV 2 sim "STRICT" "BASE;OUTPUT" "OPTIONS")
  if(sim_UNPARSED_ARGUMENTS)
    list(GET sim_UNPARSED_ARGUMENTS 0 unknown)
    message(FATAL_ERROR "ihex2sim_add_sim: unknown argument '${unknown}': ${usage}")
  endif()
  if("BASE" IN_LIST sim_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "ihex2sim_add_sim: BASE needs the address the image is linked at "
      "(hexadecimal, for example BASE 0x08000000)")
  endif()
  if("OUTPUT" IN_LIST sim_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "ihex2sim_add_sim: OUTPUT needs the name of the SIM file")
  endif()
  if(NOT TARGET ${firmware})
    message(FATAL_ERROR "ihex2sim_add_sim: '${firmware}' is not a target: define the firmware target "
      "that makes ${ARGV1} (add_executable or add_custom_target) before this call")
  endif()
  set(sim_target ${firmware}_sim)
  if(TARGET ${sim_target})
    message(FATAL_ERROR "ihex2sim_add_sim: the target ${sim_target} exists already: one call for "
      "each firmware target")
  endif()

  cmake_path(ABSOLUTE_PATH ARGV1 BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE OUTPUT_VARIABLE hex)
  if(NOT DEFINED sim_OUTPUT)
    cmake_path(GET hex STEM LAST_ONLY sim_OUTPUT)
    string(APPEND sim_OUTPUT .sim)
  endif()
  cmake_path(ABSOLUTE_PATH sim_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE OUTPUT_VARIABLE sim)
  cmake_path(GET sim PARENT_PATH sim_folder)
  file(MAKE_DIRECTORY ${sim_folder})

  set(options "")
  if(sim_STRICT)
    list(APPEND options --strict)
  endif()
  if(DEFINED sim_BASE)
    list(APPEND options --base ${sim_BASE})
  endif()
  list(APPEND options ${sim_OPTIONS})
  cmake_path(GET hex FILENAME hex_name)
  cmake_path(GET sim FILENAME sim_name)
  list(JOIN options " " shown_options)
  string(STRIP "ihex2sim ${shown_options}" shown_command)
  add_custom_command(OUTPUT ${sim}
    COMMAND ihex2sim::ihex2sim ${options} -- ${hex} ${sim}
    DEPENDS ${hex} ihex2sim::ihex2sim ${firmware}
    COMMENT "Converting ${hex_name} to ${sim_name} (${shown_command})"
    VERBATIM)
  add_custom_target(${sim_target} ALL DEPENDS ${sim})
endfunction()

# The installed CMake package, end to end, run with cmake -P by CTest:
#   CHECK=install: installs the project into WORK_DIR/installed and moves that folder to
#     WORK_DIR/unpacked, as an unpacked .tar.gz may be anywhere (the other checks use it);
#   CHECK=builds: tests/cmake_package finds the package there, as a 32-bit cross build would,
#     and builds its SIM files; a second build converts nothing, a changed HEX file converts
#     again, and so does a changed ihex2sim;
#   CHECK=refusals: each wrong call of ihex2sim_add_sim stops the configure with its message
#     and the caller's line, and a HEX file that --strict refuses fails the build, leaving no
#     SIM file.
# Also given: SOURCE_DIR, BUILD_DIR (the project's), WORK_DIR, GENERATOR and MAKE_PROGRAM.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/unpacked)

# Runs the command after OUT_VAR; OUT_VAR gets its standard output and error, and
# OUT_VAR_status its exit status.
function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_var} "${output}" PARENT_SCOPE)
  set(${out_var}_status "${status}" PARENT_SCOPE)
endfunction()

# Notes a failure; the check goes on, and fails at its end with every one noted.
function(fail)
  string(JOIN "" text ${ARGN})
  set_property(GLOBAL APPEND_STRING PROPERTY failures "\n${text}")
endfunction()

# Configures the project in SOURCE into BINARY against the unpacked package alone: the system's
# folders are not searched, so that an installed ihex2sim package cannot stand in for it (and
# the build tool is named, as it is not searched for either).
function(configure out_var source binary)
  run(output ${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${ARGN})
  set(${out_var} "${output}" PARENT_SCOPE)
  set(${out_var}_status "${output_status}" PARENT_SCOPE)
endfunction()

# Fails unless FILE holds the bytes HEX_BYTES (lower-case hexadecimal, no spaces).
function(expect_bytes file hex_bytes)
  if(NOT EXISTS ${file})
    fail("${file} was not made")
    return()
  endif()
  file(READ ${file} bytes HEX)
  if(NOT bytes STREQUAL hex_bytes)
    fail("${file} holds ${bytes}, not ${hex_bytes}")
  endif()
endfunction()

# Fails unless TEXT holds NEEDLE (WANTED true) or does not (false); WHAT names the text.
function(expect_text what text needle wanted)
  string(FIND "${text}" "${needle}" at)
  if(wanted AND at EQUAL -1)
    fail("${what} does not say '${needle}':\n${text}")
  elseif(NOT wanted AND NOT at EQUAL -1)
    fail("${what} says '${needle}':\n${text}")
  endif()
endfunction()

# Touches FILE until it is newer than OTHER: file systems keep times of a clock tick, and a
# build tool runs a step again only for an input that is newer than its output.
function(make_newer file other)
  foreach(attempt RANGE 100000)
    file(TOUCH ${file})
    if(NOT ${other} IS_NEWER_THAN ${file})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${file} does not get newer than ${other}")
endfunction()

# The SIM file of one record, 00 n+3 'B' address data FF FF FF, and the closing 00 00.
set(record_0000 ":0300000002003BC0\n")
set(sim_0000 "0006420000" "02003b" "ffffff" "0000")
set(record_0010 ":04001000DEADBEEFB4\n")
set(sim_0010 "0007420010" "deadbeef" "ffffff" "0000")
string(JOIN "" sim_0000 ${sim_0000})
string(JOIN "" sim_0010 ${sim_0010})
set(end_record ":00000001FF\n")

if(CHECK STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(output ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed)
  if(NOT output_status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
  endif()
  file(RENAME ${WORK_DIR}/installed ${prefix})

elseif(CHECK STREQUAL "builds")
  set(fixtures ${WORK_DIR}/fixtures)
  set(consumer ${WORK_DIR}/consumer)
  file(REMOVE_RECURSE ${fixtures} ${consumer})
  file(WRITE ${fixtures}/app.hex "${record_0000}${end_record}")
  file(WRITE ${fixtures}/image.hex ":020000040800F2\n${record_0010}${end_record}")
  file(WRITE ${fixtures}/stored.hex ":0300000002003BFF\n")  # wrong checksum, no end record

  # A cross build's pointer size and another build type than the package's Release.
  configure(output ${SOURCE_DIR}/tests/cmake_package ${consumer} -DFIXTURES=${fixtures}
    -DCMAKE_SIZEOF_VOID_P=4 -DCMAKE_BUILD_TYPE=Debug)
  if(NOT output_status EQUAL 0)
    message(FATAL_ERROR "the consumer project does not configure:\n${output}")
  endif()
  expect_text("the configure" "${output}" "ihex2sim: ${prefix}/bin/ihex2sim\n" TRUE)

  run(output ${CMAKE_COMMAND} --build ${consumer})
  if(NOT output_status EQUAL 0)
    message(FATAL_ERROR "the consumer project does not build:\n${output}")
  endif()
  expect_text("the first build" "${output}" "Converting app.hex to app.sim (ihex2sim --strict)" TRUE)
  expect_text("the first build" "${output}"
    "Converting image.hex to image-at-0.sim (ihex2sim --strict --base 08000000 --verbose)" TRUE)
  expect_text("the first build" "${output}" "ihex2sim: ${consumer}/sim/image-at-0.sim: 1 SIM record" TRUE)
  expect_text("the first build" "${output}" "Converting stored.hex to stored.sim (ihex2sim)" TRUE)
  expect_bytes(${consumer}/app.sim ${sim_0000})
  expect_bytes(${consumer}/sim/image-at-0.sim ${sim_0010})
  expect_bytes(${consumer}/stored.sim ${sim_0000})

  run(output ${CMAKE_COMMAND} --build ${consumer})
  expect_text("the second build" "${output}" "Converting" FALSE)

  file(WRITE ${fixtures}/app.hex "${record_0010}${end_record}")
  make_newer(${fixtures}/app.hex ${consumer}/app.sim)
  run(output ${CMAKE_COMMAND} --build ${consumer})
  expect_text("the build after app.hex changed" "${output}" "Converting app.hex" TRUE)
  expect_text("the build after app.hex changed" "${output}" "Converting image.hex" FALSE)
  expect_bytes(${consumer}/app.sim ${sim_0010})

  foreach(sim IN ITEMS app.sim sim/image-at-0.sim stored.sim)
    make_newer(${prefix}/bin/ihex2sim ${consumer}/${sim})
  endforeach()
  run(output ${CMAKE_COMMAND} --build ${consumer})
  foreach(hex IN ITEMS app image stored)
    expect_text("the build after ihex2sim changed" "${output}" "Converting ${hex}.hex" TRUE)
  endforeach()

elseif(CHECK STREQUAL "refusals")
  set(usage "ihex2sim_add_sim(TARGET HEXFILE [STRICT] [BASE ADDR] [OUTPUT SIMFILE] [OPTIONS ARG...])")
  # Each case: the calls from line 5 of a project that has the target fw, the message, and the
  # line of the call that it names.
  set(cases
    "ihex2sim_add_sim(fw)|ihex2sim_add_sim needs a firmware target and its HEX file: ${usage}|5"
    "ihex2sim_add_sim(fw STRICT BASE 08000000)|ihex2sim_add_sim needs a firmware target and its HEX file|5"
    "ihex2sim_add_sim(fw fw.hex STRICT BASE)|ihex2sim_add_sim: BASE needs the address the image is linked at|5"
    "ihex2sim_add_sim(fw fw.hex OUTPUT)|ihex2sim_add_sim: OUTPUT needs the name of the SIM file|5"
    "ihex2sim_add_sim(fw fw.hex STRICT 08000000)|ihex2sim_add_sim: unknown argument '08000000': ${usage}|5"
    "ihex2sim_add_sim(firmware fw.hex)|ihex2sim_add_sim: 'firmware' is not a target: define the firmware target that makes fw.hex|5"
    "ihex2sim_add_sim(fw fw.hex)\nihex2sim_add_sim(fw other.hex)|ihex2sim_add_sim: the target fw_sim exists already|6")
  set(number 0)
  foreach(case IN LISTS cases)
    math(EXPR number "${number} + 1")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 call)
    list(GET case 1 message)
    list(GET case 2 line)
    set(project ${WORK_DIR}/wrong_call_${number})
    file(REMOVE_RECURSE ${project})
    file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
      "project(wrong_call LANGUAGES NONE)\nfind_package(ihex2sim REQUIRED)\nadd_custom_target(fw)\n${call}\n")
    configure(output ${project} ${project}/build)
    if(output_status EQUAL 0)
      fail("${call}: the configure succeeds")
    endif()
    # CMake breaks long messages at spaces.
    string(REGEX REPLACE "[ \n]+" " " flowing "${output}")
    expect_text("${call}" "${flowing}" "${message}" TRUE)
    expect_text("${call}" "${output}" "CMakeLists.txt:${line} (ihex2sim_add_sim)" TRUE)
  endforeach()

  set(project ${WORK_DIR}/refused_hex_file)
  file(REMOVE_RECURSE ${project})
  file(WRITE ${project}/fw.hex ":0300000002003BFF\n${end_record}")
  file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
    "project(refused_hex_file LANGUAGES NONE)\nfind_package(ihex2sim REQUIRED)\nadd_custom_target(fw)\n"
    "ihex2sim_add_sim(fw ${project}/fw.hex STRICT)\n")
  configure(output ${project} ${project}/build)
  if(NOT output_status EQUAL 0)
    message(FATAL_ERROR "the project of a refused HEX file does not configure:\n${output}")
  endif()
  run(output ${CMAKE_COMMAND} --build ${project}/build)
  if(output_status EQUAL 0)
    fail("a HEX file with a wrong checksum builds under STRICT")
  endif()
  expect_text("the build of a wrong checksum" "${output}"
    "ihex2sim: ${project}/fw.hex:1: wrong checksum: found 0xFF, the record needs 0xC0" TRUE)
  if(EXISTS ${project}/build/fw.sim)
    fail("the refused build left ${project}/build/fw.sim")
  endif()

else()
  message(FATAL_ERROR "CHECK is install, builds or refusals, not '${CHECK}'")
endif()

get_property(failures GLOBAL PROPERTY failures)
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# Build helpers shared by every component.

set(VANTREL_WARNINGS -Wall -Wextra -Wpedantic -Werror)
# GCC 12 at -O3 reports overlapping copies and uninitialised members inside
# std::string's own inlined code (known false positives of that compiler);
# in Release builds they stay warnings instead of failing the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VANTREL_WARNINGS
       $<$<CONFIG:Release>:-Wno-error=restrict> $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized>)
endif()

if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code builds with every warning as an error; third-party headers are
# included as system headers and stay out of it.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE ${VANTREL_WARNINGS})
endfunction()

# The core never links Qt. Every library and program is core unless it says QT
# (user-interface code); test programs may link Qt when they are GUI tests.
# vantrel_check_core_targets() at the end of the configure step walks each
# core target's link closure and stops the build when Qt turns up in it.
function(vantrel_mark_core target)
  set_property(GLOBAL APPEND PROPERTY VANTREL_CORE_TARGETS ${target})
endfunction()

# Prints the chain from target to the first Qt library in its link closure,
# or nothing.
function(vantrel_qt_chain target out)
  set(queue ${target})
  set(seen "")
  set(parent_of_${target} "")
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${current} ${property})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(item IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^Qt[0-9]*::" OR item MATCHES "(^|/)libQt[0-9]")
        set(chain ${item} ${current})
        set(step ${current})
        while(parent_of_${step})
          set(step ${parent_of_${step}})
          list(APPEND chain ${step})
        endwhile()
        list(REVERSE chain)
        list(JOIN chain " -> " text)
        set(${out} "${text}" PARENT_SCOPE)
        return()
      endif()
      if(TARGET ${item} AND NOT item IN_LIST seen)
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          set(item ${aliased})
        endif()
        if(NOT DEFINED parent_of_${item})
          set(parent_of_${item} ${current})
        endif()
        list(APPEND queue ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(vantrel_check_core_targets)
  get_property(targets GLOBAL PROPERTY VANTREL_CORE_TARGETS)
  foreach(target IN LISTS targets)
    vantrel_qt_chain(${target} chain)
    if(chain)
      message(FATAL_ERROR
        "Core target '${target}' links Qt (${chain}). The core never links Qt: "
        "move the Qt part into a user-interface target declared with QT.")
    endif()
  endforeach()
endfunction()

# vantrel_library(name [STATIC|SHARED|MODULE] [QT] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# The include root is the source tree, so headers are named by their folder:
# #include "platform/os/log.h".
function(vantrel_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;MODULE;QT" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  elseif(ARG_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  vantrel_warnings(${name})
  if(NOT ARG_QT)
    vantrel_mark_core(${name})
  endif()
  if(ARG_MODULE)
    # Modules are found by file name ("OrvNetSource.so"), not as lib*.so.
    set_target_properties(${name} PROPERTIES PREFIX "")
  endif()
endfunction()

# vantrel_program(name [QT] SOURCES ... [LIBS ...])
function(vantrel_program name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vantrel_warnings(${name})
  if(NOT ARG_QT)
    vantrel_mark_core(${name})
  endif()
endfunction()

# vantrel_gtest(name SOURCES ... [LIBS ...] [LABELS unit|integration|gui|slow ...]
#               [GUI] [AUDIO_DISK] [NETNS] [TIMEOUT seconds] [ENV VAR=value ...])
# GUI tests get the offscreen Qt platform and a private runtime folder; every
# test gets a private suite folder and an explicit SDL audio driver so nothing
# touches the user's home or sound server. NETNS runs each test case as root of
# its own network namespace (platform/os/testing/in_netns), for tests that make
# veth pairs or send broadcasts.
function(vantrel_gtest name)
  cmake_parse_arguments(ARG "GUI;AUDIO_DISK;NETNS" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  vantrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_GUI)
    vantrel_mark_core(${name})
  endif()

  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  set(env
    "VANTREL_HOME=${scratch}/home"
    "VANTREL_MODULE_PATH=${CMAKE_BINARY_DIR}/bin"
    "VANTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "VANTREL_TEST_SCRATCH=${scratch}"
    "XDG_DATA_HOME=${scratch}/data"
    "XDG_CONFIG_HOME=${scratch}/config"
    "XDG_RUNTIME_DIR=${scratch}/run"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(ARG_AUDIO_DISK)
    list(APPEND env "SDL_AUDIODRIVER=disk")
  else()
    list(APPEND env "SDL_AUDIODRIVER=dummy")
  endif()
  set(labels ${ARG_LABELS})
  if(ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
    list(APPEND labels gui)
  endif()
  if(NOT labels)
    set(labels unit)
  endif()
  list(APPEND env ${ARG_ENV})
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()

  # Test discovery at build time runs the binary with this environment too.
  file(MAKE_DIRECTORY ${scratch}/run)
  file(CHMOD ${scratch}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

  # The runtime folder must exist with mode 0700 before Qt or the instance
  # locks look at it; a fixture test prepares the scratch folders.
  add_test(NAME ${name}.prepare
           COMMAND ${CMAKE_COMMAND} -DSCRATCH=${scratch} -P ${CMAKE_SOURCE_DIR}/cmake/PrepareScratch.cmake)
  set_tests_properties(${name}.prepare PROPERTIES FIXTURES_SETUP ${name}.scratch LABELS "${labels}")

  # The environment goes through a launcher: gtest_discover_tests cannot pass
  # list-valued properties, but it runs every test through the target's
  # emulator command.
  set(launcher "${CMAKE_COMMAND};-E;env;${env}")
  if(ARG_NETNS)
    list(APPEND launcher ${CMAKE_SOURCE_DIR}/platform/os/testing/in_netns)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} FIXTURES_REQUIRED ${name}.scratch)
  # Discovery hands PROPERTIES on as flat name/value pairs, so a list value
  # (two labels) would shift every pair after it. The labels are set by a
  # file ctest reads after the discovered tests, which names them in
  # ${name}_TESTS.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

function(vantrel_add_format_check)
  find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
  if(NOT CLANG_FORMAT)
    return()
  endif()
  add_custom_target(format-check
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/format --check
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Checking formatting with clang-format")
  add_custom_target(format
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/format
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Formatting with clang-format")
endfunction()

# Fuzz targets. With VANTREL_FUZZ (clang) each becomes a libFuzzer binary; in
# every other build it is linked with a small driver that replays the seed
# corpus, so the seeds and every crash found so far run as ordinary tests.
if(VANTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vantrel_fuzzer(name SOURCES ... LIBS ...): seeds live in fuzz/corpus/<name>/.
function(vantrel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(VANTREL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME ${name}.replay
             COMMAND ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name}.replay PROPERTIES LABELS unit)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vantrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# vantrel_version_record(target DESCRIPTION text)
# Gives a deliverable its version record: an ELF note (owner "Vantrel", type
# 1) of "Key=Value" lines that the manager's about box reads from the file,
# so no library needs an export for it. Values are the suite's own constant
# texts; they must not hold quotes or backslashes.
set(VANTREL_PRODUCT_VERSION "2.0")
set(VANTREL_BUILD "508130947")
function(vantrel_version_record target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(text "FileDescription=${ARG_DESCRIPTION}\\n")
  string(APPEND text "OriginalFileName=$<TARGET_FILE_NAME:${target}>\\n")
  string(APPEND text "ProductName=Vantrel\\n")
  string(APPEND text "InternalName=${target}\\n")
  string(APPEND text "FileVersion=${VANTREL_PRODUCT_VERSION}.${VANTREL_BUILD}\\n")
  string(APPEND text "ProductVersion=${VANTREL_PRODUCT_VERSION}\\n")
  string(APPEND text "LegalCopyright=Copyright (C) The Vantrel developers\\n")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.c)
  file(GENERATE OUTPUT ${source} CONTENT
"/* Generated: the version record of ${target}. */
#define VTL_RECORD \"${text}\"
struct vtl_version_note {
    unsigned namesz, descsz, type;
    char name[8];
    char desc[(sizeof(VTL_RECORD) + 3) & ~3u];
};
__attribute__((section(\".note.vantrel.version\"), used, aligned(4)))
static const struct vtl_version_note vtl_version_note = {8, sizeof(VTL_RECORD), 1, \"Vantrel\", VTL_RECORD};
")
  target_sources(${target} PRIVATE ${source})
endfunction()

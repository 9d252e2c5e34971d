# The tests of the Windows cross-build (tests/CMakeLists.txt includes this
# for it), each executable run under wine through CMAKE_CROSSCOMPILING_EMULATOR.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict)
endif()

# The helpers that need no POSIX: scratch folders, the corpus, the models.
add_library(test_support STATIC support/scratch_files.cpp support/corpus.cpp support/listing_model.cpp
            support/vcd_reader.cpp)
target_include_directories(test_support PUBLIC support)
target_link_libraries(test_support PUBLIC GTest::gtest)
target_compile_definitions(test_support PUBLIC
  RAVLO_PATH="$<TARGET_FILE:ravlo>"
  RAVLO_SIM_PATH="$<TARGET_FILE:ravlo-sim>"
  TESTS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# A folder's tests but those that run a program as a child process, and
# those that make their streams with glibc's own calls (fopencookie).
set(child_process_tests gameboy/vcd_trace_test.cpp basic/gwbasic_test.cpp sim/trace_test.cpp link/actions_test.cpp)
function(ravlo_windows_test_folder name)
  file(GLOB sources CONFIGURE_DEPENDS ${name}/*.cpp)
  foreach(test ${child_process_tests})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${test})
  endforeach()
  add_executable(${name}_tests ${sources} support/windows/binary_streams.cpp)
  target_link_libraries(${name}_tests PRIVATE test_support GTest::gtest_main ${ARGN})
  # A fresh wine prefix takes seconds to start: discovery is given time.
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()

set(GAMEBOY_INSIDES ${PROJECT_SOURCE_DIR}/gameboy)
ravlo_windows_test_folder(gameboy gameboy)
target_include_directories(gameboy_tests PRIVATE ${GAMEBOY_INSIDES})
ravlo_windows_test_folder(link ravlo_core)
ravlo_windows_test_folder(sim ravlo_core platform_sim)
add_library(bridge_protocol_headers INTERFACE)
target_include_directories(bridge_protocol_headers INTERFACE ${PROJECT_SOURCE_DIR}/firmware/include)
ravlo_windows_test_folder(bridge bridge_protocol_headers)
ravlo_windows_test_folder(basic gameboy)
target_include_directories(basic_tests PRIVATE ${GAMEBOY_INSIDES})
# The key decoder alone of the platform's tests: the others are a POSIX
# terminal's.
add_executable(platform_tests platform/key_decoder_test.cpp support/windows/binary_streams.cpp)
target_link_libraries(platform_tests PRIVATE GTest::gtest_main platform_console)
gtest_discover_tests(platform_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS platform)

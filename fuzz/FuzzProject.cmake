# FuzzProject.cmake: included right after the project() call of the top-level CMakeLists.txt
# when scripts/fuzz.sh configures the fuzz build (CMAKE_PROJECT_Orvex_INCLUDE). It instruments
# every library for libFuzzer's coverage and the sanitizers, and includes fuzz/CMakeLists.txt
# once the rest of the project is defined (deferred calls may not add subdirectories, so it is
# included in the top folder's scope), so the ordinary builds never see the fuzz targets.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang (CMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -g)
add_link_options(-fsanitize=address,undefined)
set(ORVEX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL include [[${ORVEX_FUZZ_DIR}/CMakeLists.txt]])")

# Small helpers shared by the folders' CMakeLists.txt files.

# orvex_sources(VAR DIR... [EXCLUDE file...]) collects the C++ sources of the given folders
# (relative to the current source folder) as normalized absolute paths, so that they compare
# equal to ${CMAKE_CURRENT_SOURCE_DIR}/name; EXCLUDE names files (relative to the current source
# folder) that another target builds. A folder without sources is an error.
function(orvex_sources var)
    cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
    set(result)
    foreach(dir ${S_UNPARSED_ARGUMENTS})
        set(folder ${dir})
        cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        string(REGEX REPLACE "/$" "" folder "${folder}")
        file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
        list(APPEND result ${found})
    endforeach()
    foreach(file ${S_EXCLUDE})
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        if(NOT file IN_LIST result)
            message(FATAL_ERROR "orvex_sources: ${file}, to be excluded, is not a source here")
        endif()
        list(REMOVE_ITEM result ${file})
    endforeach()
    if(NOT result)
        message(FATAL_ERROR "orvex_sources: no C++ sources in ${S_UNPARSED_ARGUMENTS}")
    endif()
    set(${var} ${result} PARENT_SCOPE)
endfunction()

# orvex_test(NAME SOURCES src... LIBS lib... [LABELS label...]) builds one GoogleTest binary and
# registers its tests with ctest; each test runs with the build folder as its working directory.
function(orvex_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "orvex_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${T_LIBS} test_support test_runner GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        ORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEX_BUILD_DIR="${CMAKE_BINARY_DIR}")
    include(GoogleTest)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${name}")
    # The discovered-tests script writes its properties unquoted, so a list of labels would
    # arrive as one label and stray property names; set the full list after it instead.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${label_script} "foreach(test IN LISTS ${name}_TESTS)\n"
        "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};${T_LABELS}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

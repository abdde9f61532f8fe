# Small helpers shared by the module and test folders.

# kvp_add_library(<target> SOURCES <files...> LIBS <deps...>)
# A static library of one module, its folder on the include path of whoever links it.
# A library without any .cpp yet is an interface library, so a module can grow file by file.
function(kvp_add_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(cpp ${ARG_SOURCES})
    list(FILTER cpp INCLUDE REGEX "\\.(cpp|qrc)$")
    if(cpp)
        add_library(${target} STATIC ${ARG_SOURCES})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_LIBS})
    endif()
endfunction()

# kvp_module_sources(<out-var> [MATCHING <regex>] [EXCLUDING <regex>])
# The .cpp and .h files of the calling folder (not its subfolders), filtered by file name.
function(kvp_module_sources out)
    cmake_parse_arguments(ARG "" "MATCHING;EXCLUDING" "" ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(result)
    foreach(f ${files})
        get_filename_component(name ${f} NAME)
        if(ARG_MATCHING AND NOT name MATCHES "${ARG_MATCHING}")
            continue()
        endif()
        if(ARG_EXCLUDING AND name MATCHES "${ARG_EXCLUDING}")
            continue()
        endif()
        list(APPEND result ${f})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# What every test process runs with: the sanitizers' options for the sanitizer build.
set(KVP_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0")

# kvp_add_tests(LIBS <deps...> [SOURCES <extra sources shared by every test>] [TIMEOUT s])
# One Qt Test executable per tst_*.cpp in the calling folder, each registered with CTest.
function(kvp_add_tests)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src} ${ARG_SOURCES})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_link_libraries(${name} PRIVATE Qt6::Test kvp_testsupport ${ARG_LIBS})
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${KVP_TEST_ENVIRONMENT}")
    endforeach()
endfunction()

# kvp_add_two_screen_test(<test executable>)
# Registers the test once more as <name>_twoscreens, run under an X server of its own with two
# screens of different sizes (1920 x 1080 and 1280 x 720), which Qt sees as two QScreens.
function(kvp_add_two_screen_test name)
    add_test(NAME ${name}_twoscreens
        COMMAND ${PROJECT_SOURCE_DIR}/tests/support/two-screens.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_twoscreens PROPERTIES TIMEOUT 300 ENVIRONMENT "${KVP_TEST_ENVIRONMENT}")
endfunction()

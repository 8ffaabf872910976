# kestrova_library(NAME DIR [QT] PUBLIC_DEPS ...): a static library of every source in DIR
# (not recursive), so adding a file needs no CMake edit. QT turns on moc and rcc for it.
function(kestrova_library name dir)
  cmake_parse_arguments(ARG "QT" "" "PUBLIC_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.qrc)
  file(GLOB cpps CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT cpps)
    set(stub ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${stub} "// ${dir} has no sources yet\n")
    list(APPEND srcs ${stub})
  endif()
  add_library(kestrova_${name} STATIC ${srcs})
  target_include_directories(kestrova_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(kestrova_${name} PUBLIC ${ARG_PUBLIC_DEPS})
  if(ARG_QT)
    set_target_properties(kestrova_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# kestrova_test(NAME DIR [QT] LIBS ...): one GoogleTest executable of every *.cpp in DIR.
# Tests run headless: widgets on the offscreen platform, data from tests/data, language
# files from resources/lang.
function(kestrova_test name dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT cpps)
    return()
  endif()
  add_executable(${name} ${cpps})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrova_testsupport GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # A multi-entry ENVIRONMENT passed through gtest_discover_tests gets split into separate
  # properties, so set it on the discovered tests after CTest has read them. Each test is
  # labelled with its program, so `ctest -L test_crawler` runs one program's tests.
  set(test_env "KESTROVA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;QT_QPA_PLATFORM=offscreen;KESTROVA_LANG_DIR=${PROJECT_SOURCE_DIR}/resources/lang")
  if(KESTROVA_TSAN)
    string(APPEND test_env ";TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  if(KESTROVA_ASAN)
    string(APPEND test_env ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
  file(WRITE ${env_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${test_env}\" LABELS ${name})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# Small helpers that keep every folder's CMake file a few lines long.

function(velmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(VELMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmar_units(target unit...): adds each unit, a .cpp and its .h named alike, to target.
function(velmar_units target)
  foreach(unit IN LISTS ARGN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${unit}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${unit}.h)
  endforeach()
endfunction()

# velmar_add_library(name [STATIC] SOURCES ... LIBS ...)
function(velmar_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  velmar_warnings(${name})
endfunction()

# velmar_add_test(name [WIDGETS] SOURCES ... [LIBS ...] [TIMEOUT seconds] [LABELS ...] [LAUNCHER command...])
# One test program is one CTest test with a time limit; programs run side by side under ctest -j.
# WIDGETS gives the program a QApplication (widget tests); otherwise it runs on a QGuiApplication.
# LAUNCHER runs the program through a command (for example one that provides a D-Bus session).
function(velmar_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE velmar_testmain_widgets)
  else()
    target_link_libraries(${name} PRIVATE velmar_testmain_gui)
  endif()
  _velmar_test_pch(${name} "${ARG_WIDGETS}" "${ARG_LIBS}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  velmar_warnings(${name})
  add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
  set(env "QT_QPA_PLATFORM=offscreen" "VELMAR_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  if(TARGET velmar-standin)
    list(APPEND env "VELMAR_STANDIN=$<TARGET_FILE:velmar-standin>")
    add_dependencies(${name} velmar-standin)
  endif()
  # Every program also carries its folder's name (unit, ui, integration) as a label, for ctest -L.
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${folder};${ARG_LABELS}" ENVIRONMENT "${env}")
endfunction()

# Every test program reuses a precompiled header of GoogleTest and the Qt headers tests include most:
# parsing them was most of a test's compile time. Qt's test library defines the folder of the test in
# each compile, so the header is built once per folder of tests and kind (with widgets or without).
set(VELMAR_TEST_PCH
  <gtest/gtest.h> <QString> <QStringList> <QObject> <QPointer> <QJsonObject> <QJsonArray> <QJsonValue>
  <QJsonDocument> <QDateTime> <QSettings> <QTest> <memory> <optional> <vector> <functional> <qcoro/qcorotask.h>)
set(VELMAR_TEST_WIDGETS_PCH <QWidget> <QLabel> <QBoxLayout> <QPushButton> <QLineEdit> <QApplication>)
function(_velmar_test_pch name widgets libs)
  # A test's libraries may bring their own definitions (the widgets', the stand-in's): programs share a
  # header only with others of the same folder, kind and libraries.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(key "${folder}")
  if(widgets)
    string(APPEND key "_widgets")
  endif()
  list(SORT libs)
  foreach(lib IN LISTS libs)
    string(MAKE_C_IDENTIFIER "${lib}" id)
    string(APPEND key "_${id}")
  endforeach()
  set(host velmar_pch_${key})
  if(NOT TARGET ${host})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${host}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The host of a shared precompiled header.\n")
    endif()
    add_library(${host} OBJECT ${stub})
    if(widgets)
      target_link_libraries(${host} PRIVATE velmar_testmain_widgets ${libs} GTest::gtest GTest::gmock)
      target_precompile_headers(${host} PRIVATE ${VELMAR_TEST_PCH} ${VELMAR_TEST_WIDGETS_PCH})
    else()
      target_link_libraries(${host} PRIVATE velmar_testmain_gui ${libs} GTest::gtest GTest::gmock)
      target_precompile_headers(${host} PRIVATE ${VELMAR_TEST_PCH})
    endif()
    velmar_warnings(${host})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${host})
endfunction()

# velmar_add_bench(name SOURCES ... [LIBS ...])
# With the tests, the suite runs the program once at a small catalog (every benchmark one iteration):
# it must end; its figures are judged only in Release, at the sizes DESIGN names.
function(velmar_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  velmar_warnings(${name})
  if(VELMAR_BUILD_TESTS)
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> --benchmark_min_time=0.000001)
    set(env "QT_QPA_PLATFORM=offscreen" "VELMAR_BENCH_ONCE=1" "VELMAR_BENCH_PRODUCTS=${VELMAR_BENCH_SMOKE_PRODUCTS}"
      "VELMAR_STANDIN=$<TARGET_FILE:velmar-standin>")
    add_dependencies(${name} velmar-standin)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS bench ENVIRONMENT "${env}")
  endif()
endfunction()

# Only https is accepted for the server, except on the machine itself.
function(velmar_check_base_url url)
  if(NOT url MATCHES "/api$")
    message(FATAL_ERROR "VELMAR_API_BASE_URL must end in /api: ${url}")
  endif()
  if(url MATCHES "^https://")
    return()
  endif()
  if(url MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?/")
    return()
  endif()
  message(FATAL_ERROR "VELMAR_API_BASE_URL must be https (plain http only for the loopback host): ${url}")
endfunction()

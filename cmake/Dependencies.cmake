# Every outside library the project uses, found once here so each folder's target can link it.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(httplib QUIET)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(EXSLT REQUIRED IMPORTED_TARGET libexslt)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)

set(KESTROVA_ENGINE_DEPS
  SQLite::SQLite3 CURL::libcurl ZLIB::ZLIB LibXml2::LibXml2 nlohmann_json::nlohmann_json
  PkgConfig::PCRE2 PkgConfig::IDN2 PkgConfig::MINIZIP PkgConfig::EXSLT ${CMAKE_DL_LIBS})

if(KESTROVA_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Charts Svg Test PrintSupport)
endif()
if(KESTROVA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KESTROVA_BENCH)
  find_package(benchmark QUIET)
endif()

# cpp-httplib (a compiled library in Debian): loopback listeners and the test fixture sites.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

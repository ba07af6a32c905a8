# Every library Velmora links, found from Debian's packages
# (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(date REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 glib-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(NOT EXISTS /usr/include/dtl/dtl.hpp)
  message(FATAL_ERROR "libdtl-dev is missing: run scripts/install-deps.sh")
endif()

add_library(velm_core_deps INTERFACE)
add_library(velm::core_deps ALIAS velm_core_deps)
target_link_libraries(velm_core_deps INTERFACE
  Threads::Threads OpenSSL::Crypto OpenSSL::SSL nlohmann_json::nlohmann_json
  fmt::fmt spdlog::spdlog date::date date::date-tz
  PkgConfig::SQLITE3 PkgConfig::CURL PkgConfig::ICU PkgConfig::LIBZIP
  PkgConfig::GIO PkgConfig::LIBSECRET PkgConfig::TOMLPP)

if(VELM_BUILD_UI)
  find_package(OpenGL REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  # The window's X11 name (WM_NAME) is written directly; see ui/shell/x11_name.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_library(velm_ui_deps INTERFACE)
  add_library(velm::ui_deps ALIAS velm_ui_deps)
  # Debian's libimgui.a carries the SDL2 and OpenGL 3 backends and the
  # FreeType font builder.
  target_link_libraries(velm_ui_deps INTERFACE
    PkgConfig::IMGUI PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::X11 OpenGL::GL ${CMAKE_DL_LIBS})
  target_compile_definitions(velm_ui_deps INTERFACE IMGUI_ENABLE_FREETYPE)
endif()

# The macOS check with Debian's clang-19, of Apple clang's generation (Xcode 16
# and 26): every C, C++ and Objective-C++ source built for Apple, compiled to an
# object under -Werror with the warnings Xcode turns on by default, against
# macOS 11's C headers (zig's), LLVM 19's C++ library headers with Apple's
# availability annotations on, and the model of Apple's Foundation and AppKit
# declarations (tests/macos_sdk_model). Nothing links: no macOS linker or
# framework is here, so a program's "link" only marks it built.
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)

find_program(MACOS_CLANG clang-19 REQUIRED)
find_program(MACOS_CLANGXX clang++-19 REQUIRED)
set(CMAKE_C_COMPILER ${MACOS_CLANG})
set(CMAKE_CXX_COMPILER ${MACOS_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${MACOS_CLANGXX})
find_program(CMAKE_AR llvm-ar-19 REQUIRED)
find_program(CMAKE_RANLIB llvm-ranlib-19 REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-19 REQUIRED)
foreach(lang C CXX OBJCXX)
  set(CMAKE_${lang}_COMPILER_TARGET ${CMAKE_OSX_ARCHITECTURES}-apple-macos11.0)
endforeach()

# LLVM's C++ library as Apple ships it: Debian's configuration of it, with the
# availability annotations that Debian turns off turned on again, so that a call
# that Apple's C++ library offers only on a later macOS is refused.
set(MACOS_LIBCXX /usr/lib/llvm-19/include/c++/v1)
set(MACOS_LIBCXX_CONFIG ${MACOS_TOOLS_CACHE}/check-macos/libcxx-config)
if(NOT EXISTS ${MACOS_LIBCXX}/__config_site)
  message(FATAL_ERROR "LLVM 19's C++ library headers are missing: run scripts/install-macos-check-tools")
endif()
file(READ ${MACOS_LIBCXX}/__config_site config_site)
string(REPLACE "#define _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"
  "/* Apple's availability annotations are on */" config_site "${config_site}")
file(CONFIGURE OUTPUT ${MACOS_LIBCXX_CONFIG}/__config_site CONTENT "${config_site}" @ONLY)

set(MACOS_SDK_MODEL ${CMAKE_CURRENT_LIST_DIR}/../../tests/macos_sdk_model)
cmake_path(NORMAL_PATH MACOS_SDK_MODEL)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${MACOS_SDK_MODEL} ${MACOS_LIBC_INCLUDE_DIRECTORIES})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${MACOS_LIBCXX_CONFIG} ${MACOS_LIBCXX}
  ${MACOS_HOST_HEADERS} ${MACOS_SDK_MODEL} ${MACOS_LIBC_INCLUDE_DIRECTORIES})
set(CMAKE_OBJCXX_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES})

# Xcode's default warnings for a new project (its build settings' defaults, the
# CLANG_WARN_* and GCC_WARN_* that are on), beyond the project's -Wall -Wextra
# -Wpedantic; availability checked at every call ("aggressive", Xcode's default).
set(MACOS_XCODE_WARNINGS
  "-Werror -Wunguarded-availability -Wunguarded-availability-new \
-Wblock-capture-autoreleasing -Wbool-conversion -Wcomma -Wconditional-uninitialized \
-Wconstant-conversion -Wdeprecated-declarations -Wdeprecated-implementations \
-Wdeprecated-objc-isa-usage -Wempty-body -Wenum-conversion -Winfinite-recursion \
-Wint-conversion -Wmove -Wnon-literal-null-conversion -Wobjc-literal-conversion \
-Wobjc-root-class -Wrange-loop-analysis -Wreturn-type -Wshorten-64-to-32 \
-Wstrict-prototypes -Wundeclared-selector -Wunreachable-code")
set(CMAKE_C_FLAGS_INIT "-nostdlibinc ${MACOS_XCODE_WARNINGS}")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -nostdinc++ ${MACOS_XCODE_WARNINGS}")
set(CMAKE_OBJCXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")

foreach(lang C CXX OBJCXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE "<CMAKE_COMMAND> -E touch <TARGET>")
endforeach()

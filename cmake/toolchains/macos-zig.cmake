# The macOS programs that link without Apple's frameworks (ptyhost, swaprename),
# cross-compiled and linked by zig 0.11 against its macOS 11 headers and libSystem
# stubs, for one architecture; scripts/macos-universal joins the two into universal
# files. zig's clang turns Apple's availability annotations of the C++ library off
# (_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS); they are turned on again, as
# Apple's toolchain has them.
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)

# zig keeps the C++ library it builds once per target (minutes) in this cache.
set(ENV{ZIG_GLOBAL_CACHE_DIR} ${MACOS_TOOLS_CACHE}/zig-cache)
set(ENV{ZIG_LOCAL_CACHE_DIR} ${MACOS_TOOLS_CACHE}/zig-cache)
# CMake takes one program as the compiler: a two-line script per language and
# target calls zig.
set(zig_wrappers ${MACOS_TOOLS_CACHE}/check-macos/zig-${MACOS_ZIG_ARCH})
foreach(pair "cc;CC" "c++;CXX")
  list(GET pair 0 command)
  list(GET pair 1 language)
  file(CONFIGURE OUTPUT ${zig_wrappers}/zig-${command} CONTENT "#!/bin/sh
ZIG_GLOBAL_CACHE_DIR='$ENV{ZIG_GLOBAL_CACHE_DIR}' ZIG_LOCAL_CACHE_DIR='$ENV{ZIG_LOCAL_CACHE_DIR}' \\
  exec '${MACOS_ZIG}' ${command} -target ${MACOS_ZIG_ARCH}-macos.11.0 \"$@\"
" @ONLY)
  file(CHMOD ${zig_wrappers}/zig-${command}
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER ${zig_wrappers}/zig-cc)
set(CMAKE_CXX_COMPILER ${zig_wrappers}/zig-c++)
set(CMAKE_OBJCXX_COMPILER ${zig_wrappers}/zig-c++)
# The Objective-C++ sources need Apple's frameworks, which zig lacks; this build makes
# only the programs that do without them, and CMake's trial of the language is skipped.
set(CMAKE_OBJCXX_COMPILER_WORKS TRUE)
find_program(CMAKE_AR llvm-ar-19 REQUIRED)
find_program(CMAKE_RANLIB llvm-ranlib-19 REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-19 REQUIRED)

set(MACOS_SDK_MODEL ${CMAKE_CURRENT_LIST_DIR}/../../tests/macos_sdk_model)
cmake_path(NORMAL_PATH MACOS_SDK_MODEL)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${MACOS_SDK_MODEL})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${MACOS_HOST_HEADERS} ${MACOS_SDK_MODEL})
set(CMAKE_OBJCXX_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES})
set(CMAKE_CXX_FLAGS_INIT "-Werror -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS")
set(CMAKE_OBJCXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
set(CMAKE_C_FLAGS_INIT "-Werror")
# zig's linker refuses the -v with which CMake learns the target's pointer size, so
# GNUInstallDirs could not choose a library folder by itself; macOS's is lib.
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries")

# appwarden's macOS layer on Linux against Debian's GNUstep (the gnustep preset), with
# the stand-ins of tests/macos_rules and tests/appwarden_gnustep, so that the layer
# runs here. GNUstep on Debian runs on GCC's Objective-C runtime, which has no ARC:
# the layer is built without it (appwarden/platform/CMakeLists.txt).
find_program(CMAKE_C_COMPILER clang REQUIRED)
find_program(CMAKE_CXX_COMPILER clang++ REQUIRED)
set(CMAKE_OBJC_COMPILER ${CMAKE_C_COMPILER})
set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})

# GNUstep's headers include GCC's Objective-C runtime headers, which clang's GNUstep
# mode reads with two differences, so a private copy is put in front: an inline
# function there reaches into `id`, which that mode keeps opaque (one cast), and
# blocks come from <Block.h> of libblocksruntime.
file(GLOB gcc_objc_runtime_headers /usr/lib/gcc/*/*/include/objc/runtime.h)
if(NOT gcc_objc_runtime_headers)
  message(FATAL_ERROR "GCC's Objective-C runtime headers are missing: run scripts/install-macos-check-tools")
endif()
list(SORT gcc_objc_runtime_headers COMPARE NATURAL)
list(GET gcc_objc_runtime_headers -1 gcc_objc_runtime_header)
cmake_path(GET gcc_objc_runtime_header PARENT_PATH gcc_objc)
set(GNUSTEP_OBJC_RUNTIME ${CMAKE_BINARY_DIR}/objc-runtime)
file(GLOB gcc_objc_headers ${gcc_objc}/*.h)
file(COPY ${gcc_objc_headers} DESTINATION ${GNUSTEP_OBJC_RUNTIME}/objc)
file(READ ${gcc_objc}/runtime.h runtime_h)
string(REPLACE "return object->class_pointer;"
  "return ((struct objc_object *)object)->class_pointer;" runtime_h "${runtime_h}")
file(WRITE ${GNUSTEP_OBJC_RUNTIME}/objc/runtime.h "${runtime_h}")
file(WRITE ${GNUSTEP_OBJC_RUNTIME}/objc/blocks_runtime.h "#include <Block.h>\n")

# GNUstep's own definitions, and the few AppKit interfaces that GNUstep does not
# declare, ahead of every Objective-C source.
set(GNUSTEP_MISSING_DECLARATIONS
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/appwarden_gnustep/gnustep_missing_declarations.h)
cmake_path(NORMAL_PATH GNUSTEP_MISSING_DECLARATIONS)
set(gnustep_objc_flags "-fobjc-runtime=gcc -fblocks -fobjc-exceptions -fexceptions \
-Wno-unused-parameter -isystem ${GNUSTEP_OBJC_RUNTIME} -isystem /usr/include/GNUstep \
-DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1 \
-D_NATIVE_OBJC_EXCEPTIONS -fconstant-string-class=NSConstantString \
-include ${GNUSTEP_MISSING_DECLARATIONS}")
set(CMAKE_OBJC_FLAGS_INIT "${gnustep_objc_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "${gnustep_objc_flags}")
# Every Objective-C object calls into the runtime as it loads.
set(CMAKE_OBJC_STANDARD_LIBRARIES_INIT "-lobjc")
set(CMAKE_OBJCXX_STANDARD_LIBRARIES_INIT "-lobjc")
# GoogleTest's folder is this system's own header folder, which must keep its place
# behind the C++ library's (CMakeLists.txt).
set(HOSTUTILS_HOST_INCLUDE_DIRECTORY /usr/include)

# Start-up layout of the static programs. A run of a static program faults in each
# 64 KiB stretch of code that it first touches, and a fault costs as much as a few
# thousand instructions (tens of microseconds on a virtual machine), so the functions
# that a typical run executes are placed together at the front of its code: the list
# that scripts/order-startup-functions writes beside the program. Only lld places
# sections by a list of symbols; glibc, expat and libmd come in whole objects, and this
# project's code is compiled with a section per function so that each can be placed.
# macOS's programs link the system's libraries dynamically, and are laid out as the
# linker does by default.
if(LINK_FULLY_STATIC)
  find_program(LLD_LINKER ld.lld)
  if(NOT LLD_LINKER)
    message(FATAL_ERROR "The static programs link with lld (Debian package lld); "
      "make deps installs it")
  endif()
endif()

# lay_out_startup_functions(TARGET LIST LIBRARY...): places the functions named in
# LIST first in TARGET's code, in that order, with each function of TARGET and of the
# named libraries of this project in a section of its own. A name that the program no
# longer has draws a linker warning and is left out: the list then needs writing again.
function(lay_out_startup_functions target list)
  if(NOT LINK_FULLY_STATIC)
    return()
  endif()
  foreach(compiled IN ITEMS ${target} ${ARGN})
    target_compile_options(${compiled} PRIVATE -ffunction-sections)
  endforeach()
  target_link_options(${target} PRIVATE -fuse-ld=lld "-Wl,--symbol-ordering-file=${list}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
endfunction()

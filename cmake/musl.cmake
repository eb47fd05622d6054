# Toolchain for the release: static x86-64 binaries against Debian's musl
# (musl-tools, musl-dev). C goes through musl-gcc; C++ is the host's g++
# with its own C++ headers in front of musl's C headers, linked by musl's
# start files and C library. The product uses only the C++ headers; the
# generator of the applet table, a build tool, also takes what it needs from
# the host's static C++ library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
execute_process(COMMAND g++ -dumpfullversion OUTPUT_VARIABLE kx_gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE kx_gxx_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -print-file-name=include OUTPUT_VARIABLE kx_gxx_include OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\\..*" "" kx_gxx_major "${kx_gxx_version}")
set(kx_musl /usr/lib/x86_64-linux-musl)
# The C++ headers were configured for glibc: its version test reads as "not
# glibc" and its locale type is musl's.
# The kernel's own headers (linux/, asm/, asm-generic/) come from the host,
# without its C library's headers beside them.
set(kx_kernel ${CMAKE_BINARY_DIR}/kernel-include)
if(NOT EXISTS ${kx_kernel}/linux)
  file(MAKE_DIRECTORY ${kx_kernel})
  file(CREATE_LINK /usr/include/linux ${kx_kernel}/linux SYMBOLIC)
  file(CREATE_LINK /usr/include/asm-generic ${kx_kernel}/asm-generic SYMBOLIC)
  file(CREATE_LINK /usr/include/${kx_gxx_machine}/asm ${kx_kernel}/asm SYMBOLIC)
endif()
set(CMAKE_CXX_FLAGS_INIT "'-D__GLIBC_PREREQ(a,b)=0' -D__locale_t=locale_t -nostdinc -isystem /usr/include/c++/${kx_gxx_major} -isystem /usr/include/${kx_gxx_machine}/c++/${kx_gxx_major} -isystem ${kx_gxx_include} -isystem /usr/include/x86_64-linux-musl -isystem ${kx_kernel}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# musl-gcc's own specs give the C++ link musl's start files and libraries.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> -specs ${kx_musl}/musl-gcc.specs <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_FIND_ROOT_PATH ${kx_musl})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Toolchain for the rule core as a WebAssembly module (wasm32-wasi, reactor model) with Debian's
# clang-14, lld-14, wasi-libc and libc++ for wasm32.  Use:
#   cmake -S . -B build/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasi.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake 3.25 has no WASI platform of its own; ours lives next to this file.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")

set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

# Debian spreads the WASI sysroot over /usr: headers in /usr/include/wasm32-wasi, libraries in
# /usr/lib/wasm32-wasi.  With --sysroot=/usr clang would also search /usr/include, the native
# headers, so the standard include folders are dropped and the two WASI ones named instead.
set(CMAKE_SYSROOT /usr)
set(wasi_flags "-nostdlibinc -isystem /usr/include/${triple}/c++/v1 -isystem /usr/include/${triple}")
set(CMAKE_C_FLAGS_INIT "${wasi_flags}")
set(CMAKE_CXX_FLAGS_INIT "${wasi_flags} -fno-exceptions")
# The include flags above reach the link line too, where clang has no use for them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wno-unused-command-line-argument")

# Only the module's own headers and libraries are searched for; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

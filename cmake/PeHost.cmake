# i386 Linux hosts for the 32-bit DLL, run under qemu-i386 on each CPU model: the stand-in for
# the Windows calls compiled for i386 (stdcall), the plug-in loader with its PE backend, the
# conformance suite and spihost, linked statically so that qemu-i386 needs no sysroot. The
# mingw32 build drives this one and registers its tests; it names the DLL (SPIQLM_PE_MODULE).
# These options come before every target; cmake/PeHostTests.cmake adds the tests after them.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  message(FATAL_ERROR "SPIQLM_PE_HOST is for i386 Linux (cmake/toolchain-i686-linux.cmake)")
endif()
enable_language(ASM)
# The DLL calls back into this code (the stand-in, progress callbacks) with the stack aligned as
# Windows code keeps it, to 4 bytes; so everything here realigns where it needs more.
add_compile_options(-mincoming-stack-boundary=2)
# 64-bit file positions, as on Windows: the stand-in serves files of 4 GiB and more.
add_compile_definitions(_FILE_OFFSET_BITS=64)
# The checked call addresses its state absolutely.
add_link_options(-static -no-pie)


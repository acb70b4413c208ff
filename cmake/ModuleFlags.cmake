# How the module's code and libqlm's are compiled: no exceptions, no RTTI, no static
# constructors, nothing of the C++ runtime, so the Windows DLL lives on the system's KERNEL32
# and msvcrt alone, and libqlm is a plain C library for its users.
set(SPIQLM_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden
  -fvisibility-inlines-hidden)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(SPIQLM_ARCH i386)
    # Every CPU runs the code outside the kernels, so it is built for the oldest one a system
    # that loads this DLL runs on: Windows 95, which takes its subsystem version 4.0 (what the
    # linker writes), runs on an 80386. Hence no cmov or multi-byte nop (Pentium Pro), no
    # bswap, xadd or cmpxchg (486), no MMX or SSE; cpuid runs only once the flags register
    # shows it exists. Tuning stays for today's CPUs. The kernels add their own instruction
    # sets. No unwind tables: 32-bit exceptions walk a chain of records on the stack, not
    # tables, and these would need libgcc's frame registration at start-up.
    list(APPEND SPIQLM_MODULE_FLAGS -march=i386 -mtune=generic -fno-asynchronous-unwind-tables
      -fno-unwind-tables)
  else()
    set(SPIQLM_ARCH amd64)
    # Unwind data for every function (.pdata and .xdata, read by Windows itself): a host's C++
    # exception from the progress callback unwinds through the module, and debuggers and crash
    # dumps walk the stack through it. With -fno-exceptions no function has a handler, so no
    # personality routine, and no import, comes with them.
    list(APPEND SPIQLM_MODULE_FLAGS -fasynchronous-unwind-tables)
  endif()
  # The module's file name: 64-bit viewers of this interface look for .sph, 32-bit ones for .spi,
  # so each finds only the module it can load.
  if(SPIQLM_ARCH STREQUAL i386)
    set(SPIQLM_MODULE_FILE spiQLM.spi)
  else()
    set(SPIQLM_MODULE_FILE spiQLM.sph)
  endif()
  # No stack protector: nothing that would pull in libgcc or libstdc++ DLLs or start-up code.
  list(APPEND SPIQLM_MODULE_FLAGS -fno-stack-protector -fno-ident)
endif()

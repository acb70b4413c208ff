# The i386 hosts' tests of the 32-bit DLL (see cmake/PeHost.cmake).
file(READ ${CMAKE_SOURCE_DIR}/tests/conformance/cases.txt SPIQLM_CASES_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/tests/conformance/cases_text.h.in
  ${CMAKE_BINARY_DIR}/generated/tests/conformance/cases_text.h @ONLY)
add_executable(conformance tests/conformance/conformance_main.cpp)
target_include_directories(conformance PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(conformance PRIVATE spiloader)
spiqlm_warnings(conformance)

add_executable(pe_loader_test tests/pe/pe_loader_test.cpp)
target_link_libraries(pe_loader_test PRIVATE spiloader)
spiqlm_warnings(pe_loader_test)

if(NOT SPIQLM_TESTS OR NOT SPIQLM_PE_MODULE)
  return()
endif()
# Registered in this folder alone, so the mingw32 build can include this folder's test file.
enable_testing()
find_program(QEMU_I386 qemu-i386 REQUIRED)
add_test(NAME pe_i386_loader
  COMMAND ${QEMU_I386} $<TARGET_FILE:pe_loader_test> ${SPIQLM_PE_MODULE})
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The CPU models and the kernel the DLL must choose on each: no SSE2; SSE2 and SSE3 but no SSSE3;
# SSSE3; AVX2 (twice: a real CPU's model and all that the emulator has).
set(models pentium3 coreduo core2duo Haswell max)
set(paths scalar sse2 ssse3 avx2 avx2)
foreach(model path IN ZIP_LISTS models paths)
  set(qemu ${QEMU_I386} -cpu ${model})
  # Every offset mod 16 of the stack at the calls, with the exports found both ways.
  foreach(offset 0 4 8 12)
    foreach(lookup name ordinal)
      set(test pe_i386_${model}_offset_${offset}_by_${lookup})
      set(args ${SPIQLM_PE_MODULE})
      if(lookup STREQUAL ordinal)
        list(APPEND args --ordinal)
      endif()
      add_test(NAME ${test} COMMAND ${qemu} $<TARGET_FILE:conformance> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT SPIQLM_PE_STACK_OFFSET=${offset})
    endforeach()
  endforeach()
  add_test(NAME pe_i386_${model}_kernel
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/pe/dll_trace.py ${QEMU_I386} ${model}
      $<TARGET_FILE:spihost> ${SPIQLM_PE_MODULE} ${CMAKE_SOURCE_DIR}/samples/logo.qlm ${path}
      ${CMAKE_BINARY_DIR}/trace)
  add_test(NAME pe_i386_${model}_spihost_decode
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/sample_decode.py
      ${CMAKE_SOURCE_DIR}/samples/logo.qlm ${CMAKE_BINARY_DIR}/logo-${model} ${SPIQLM_PE_MODULE}
      -- ${qemu} $<TARGET_FILE:spihost>)
endforeach()

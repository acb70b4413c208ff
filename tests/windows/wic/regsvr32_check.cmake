# regsvr32 QlmWic.dll, a QLM stream decoded through WIC alone, regsvr32 /u: the registry dumped
# before and after must be the same. Run from the build folder, where QlmWic.dll lies.
function(run)
  execute_process(COMMAND ${WINE} ${PREFIX} ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit status ${status}")
  endif()
endfunction()

# A run that died half-way, or wine_wic's, may have left keys of ours in the shared prefix.
run(regsvr32 /u /s QlmWic.dll)
run(${TEST} --dump ${DUMPS}/registry-before.txt)
run(regsvr32 /s QlmWic.dll)
run(${TEST} --registered)
run(regsvr32 /u /s QlmWic.dll)
run(${TEST} --dump ${DUMPS}/registry-after.txt)
file(READ ${DUMPS}/registry-before.txt before)
file(READ ${DUMPS}/registry-after.txt after)
if(NOT before STREQUAL after)
  execute_process(COMMAND diff ${DUMPS}/registry-before.txt ${DUMPS}/registry-after.txt)
  message(FATAL_ERROR "regsvr32 /u left the registry changed")
endif()
message(STATUS "regsvr32 /u left the registry as it found it")

set(SPIQLM_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wcast-align -Wnon-virtual-dtor -Wold-style-cast -Wnull-dereference)
# Errors only where asked (the presets and CI): packagers build with compilers and modes we
# never tried, whose new warnings must not stop their build.
if(SPIQLM_WERROR)
  list(APPEND SPIQLM_WARNINGS -Werror)
endif()

function(spiqlm_warnings target)
  target_compile_options(${target} PRIVATE ${SPIQLM_WARNINGS})
endfunction()

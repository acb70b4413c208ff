# The Windows release: a version resource in the module and in spihost.exe, and a zip archive
# of both with a README, made by cpack (see docs/building.md); for 64-bit Windows also the
# installer (cmake/WindowsInstaller.cmake), which cpack puts beside the archive.

# Each resource is compiled on its own, so none of the targets' C++ options reach windres.
function(spiqlm_version_resource target type description original internal)
  set(SPIQLM_RC_TYPE ${type})
  set(SPIQLM_RC_DESCRIPTION ${description})
  set(SPIQLM_RC_ORIGINAL ${original})
  set(SPIQLM_RC_INTERNAL ${internal})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  add_library(${target}_version OBJECT ${rc})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version>)
endfunction()

spiqlm_version_resource(spiQLM VFT_DLL "Quillmere to DIB filter" ${SPIQLM_MODULE_FILE} spiQLM)
spiqlm_version_resource(spihost VFT_APP "spiQLM command-line host" spihost.exe spihost)

if(SPIQLM_ARCH STREQUAL i386)
  set(SPIQLM_RELEASE_NAME win32)
  set(SPIQLM_RELEASE_BITS 32)
else()
  set(SPIQLM_RELEASE_NAME win64)
  set(SPIQLM_RELEASE_BITS 64)
endif()
# The codec for the Windows Imaging Component (desktop/wic/, added before this file) goes into
# the 64-bit archive beside the module, registered by hand with regsvr32.
set(SPIQLM_README_WIC "")
if(TARGET QlmWic)
  string(CONCAT SPIQLM_README_WIC "\n"
    "Windows itself: QlmWic.dll\n"
    "--------------------------\n"
    "QlmWic.dll lets Explorer show thumbnails and dimensions of QLM pictures, and\n"
    "every program that opens pictures through the Windows Imaging Component\n"
    "read them. Put it where it is to stay and, from an administrator's prompt:\n"
    "\n"
    "  regsvr32 QlmWic.dll      registers it where it lies (do not move it later)\n"
    "  regsvr32 /u QlmWic.dll   removes every key it wrote; then delete the file\n"
    "\n"
    "spiQLM-${PROJECT_VERSION}-setup-x64.exe does both, into Program Files.\n")
endif()
# Windows' own editors of every age read CRLF. configure_file() ends only the template's own
# lines so, so the text is filled in first, then every line of it ended anew.
function(spiqlm_windows_text template output)
  configure_file(${template} ${output}.lf @ONLY)
  configure_file(${output}.lf ${output} @ONLY NEWLINE_STYLE CRLF)
endfunction()
spiqlm_windows_text(${CMAKE_SOURCE_DIR}/packaging/README.txt.in
  ${CMAKE_BINARY_DIR}/generated/README.txt)

# Only this component goes into the archive: whatever else the project installs stays out.
install(TARGETS spiQLM spihost RUNTIME DESTINATION . COMPONENT release)
if(TARGET QlmWic)
  # The DLL alone, never an import library.
  install(FILES $<TARGET_FILE:QlmWic> DESTINATION . COMPONENT release)
endif()
install(FILES ${CMAKE_BINARY_DIR}/generated/README.txt DESTINATION . COMPONENT release)
# The project has no license file today; once it has one, the archive carries it.
set(SPIQLM_LICENSE "")
foreach(name LICENSE LICENSE.txt LICENSE.md COPYING)
  if(NOT SPIQLM_LICENSE AND EXISTS ${CMAKE_SOURCE_DIR}/${name})
    set(SPIQLM_LICENSE ${CMAKE_SOURCE_DIR}/${name})
  endif()
endforeach()
if(SPIQLM_LICENSE)
  install(FILES ${SPIQLM_LICENSE} DESTINATION . RENAME LICENSE.txt COMPONENT release)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME spiQLM)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(SPIQLM_ARCHIVE_NAME spiQLM-${PROJECT_VERSION}-${SPIQLM_RELEASE_NAME})
set(CPACK_PACKAGE_FILE_NAME ${SPIQLM_ARCHIVE_NAME})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};spiQLM;release;/")
if(SPIQLM_ARCH STREQUAL amd64)
  include(cmake/WindowsInstaller.cmake)
endif()
include(CPack)

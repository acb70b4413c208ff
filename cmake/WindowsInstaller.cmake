# The 64-bit installer, spiQLM-VERSION-setup-x64.exe (packaging/installer.nsi), made with NSIS in
# the build and put beside the archive by cpack. It carries both plug-in modules: the 64-bit one
# of this build and the 32-bit one, built here from the same sources with the 32-bit toolchain
# (the same bytes as the win32 archive's), plus spihost.exe, a README and the codec when the
# build has it.
find_program(SPIQLM_MAKENSIS makensis)
if(NOT SPIQLM_MAKENSIS)
  message(FATAL_ERROR "makensis not found: the 64-bit Windows build makes the installer with "
    "NSIS (scripts/install-deps.sh test installs it)")
endif()

# Only the module: no tests, and none of the 32-bit build's other targets.
include(ExternalProject)
set(SPIQLM_MODULE32 ${CMAKE_BINARY_DIR}/win32-module/spiQLM.spi)
ExternalProject_Add(win32_module
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/win32-module
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw32.cmake
    -DCMAKE_BUILD_TYPE=Release -DSPIQLM_TESTS=OFF -DSPIQLM_WERROR=${SPIQLM_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target spiQLM
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SPIQLM_MODULE32}
  INSTALL_COMMAND "")

set(wic_line "")
set(wic_text "")
set(wic_define)
set(wic_depends)
if(TARGET QlmWic)
  set(wic_line "  QlmWic.dll   the Windows Imaging Component codec, registered by the installer")
  string(CONCAT wic_text "\n"
    "Windows itself: QlmWic.dll\n"
    "--------------------------\n"
    "The installer registered QlmWic.dll here, as \"regsvr32 QlmWic.dll\" does:\n"
    "Explorer shows thumbnails and dimensions of QLM pictures, and programs that\n"
    "open pictures through the Windows Imaging Component read them. Uninstalling\n"
    "unregisters it (\"regsvr32 /u\") before deleting it.\n")
  set(wic_define -DWIC=$<TARGET_FILE:QlmWic>)
  set(wic_depends QlmWic)
endif()
set(SPIQLM_INSTALLED_WIC_LINE ${wic_line})
set(SPIQLM_INSTALLED_WIC_TEXT ${wic_text})
set(SPIQLM_INSTALLED_README ${CMAKE_BINARY_DIR}/generated/installed/README.txt)
spiqlm_windows_text(${CMAKE_SOURCE_DIR}/packaging/INSTALLED.txt.in ${SPIQLM_INSTALLED_README})

set(SPIQLM_INSTALLER_NAME spiQLM-${PROJECT_VERSION}-setup-x64.exe)
set(SPIQLM_INSTALLER ${CMAKE_BINARY_DIR}/${SPIQLM_INSTALLER_NAME})
set(script ${CMAKE_SOURCE_DIR}/packaging/installer.nsi)
add_custom_command(OUTPUT ${SPIQLM_INSTALLER}
  COMMAND ${SPIQLM_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DOUTFILE=${SPIQLM_INSTALLER}
    -DMODULE64=$<TARGET_FILE:spiQLM> -DMODULE32=${SPIQLM_MODULE32} -DHOST=$<TARGET_FILE:spihost>
    -DREADME=${SPIQLM_INSTALLED_README} ${wic_define} ${script}
  DEPENDS ${script} ${SPIQLM_INSTALLED_README} spiQLM spihost ${SPIQLM_MODULE32} win32_module
    ${wic_depends}
  COMMENT "Making ${SPIQLM_INSTALLER_NAME}"
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${SPIQLM_INSTALLER})

# cpack's package step copies it beside the archive (build/release with the presets).
set(CPACK_SPIQLM_INSTALLER ${SPIQLM_INSTALLER})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/CopyInstaller.cmake)

# The Debian package, made by cpack from the desktop build (configured for /usr, see the desktop
# preset): spihost and the plug-in module, libqlm with its development files, the gdk-pixbuf
# loader, the Qt plug-ins, the MIME type, the thumbnailer and the manual page, in one package.
#
# Nothing runs at installation but Debian's triggers: gdk-pixbuf's on its loader folder, which
# rewrites loaders.cache; shared-mime-info's on /usr/share/mime/packages; and ldconfig's, which
# the shlibs file asks for. So removal leaves nothing behind either.
set(SPIQLM_DEBIAN_VERSION ${PROJECT_VERSION}-1)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/spiqlm)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${CMAKE_BINARY_DIR}/generated/debian/changelog @ONLY)
# Debian keeps changelogs and manual pages compressed, without a time stamp in the gzip header.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/generated/debian/changelog
    > ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/generated/debian/changelog)
add_custom_target(debian_files ALL DEPENDS ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz
  ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${doc} COMPONENT debian)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME spiqlm COMPONENT debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spiqlm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The spiQLM developers")
set(CPACK_PACKAGE_CONTACT "The spiQLM developers <developers@spiqlm.invalid>")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QLM images on the desktop: library, converter and plug-ins")
set(CPACK_PACKAGE_DESCRIPTION "QLM pictures open in every GTK and Qt program that reads pictures, and get
thumbnails in file managers: a gdk-pixbuf loader, Qt 5 and Qt 6 image
plug-ins, the image/x-qlm MIME type and a thumbnailer.

spihost converts QLM pictures to and from PNG, BMP, PPM and the formats it
reads (JPEG, WebP, TIFF, GIF). libqlm, with its header, pkg-config file and
CMake package, reads and writes the format for other programs.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/lib/spiqlm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through its trigger: CPack's own postinst and postrm would call it directly.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Staged through DESTDIR, so the install steps meant for a live system (the loader cache, the
# MIME database) leave the package to its triggers.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
# The desktop preset builds the `desktop` target alone; the package's own files come with it.
add_dependencies(desktop debian_files spihost_manual_gz)

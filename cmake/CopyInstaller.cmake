# Run by cpack after it made the archive: the installer, built with everything else, goes beside
# it in the package directory.
file(COPY ${CPACK_SPIQLM_INSTALLER} DESTINATION ${CPACK_PACKAGE_DIRECTORY})

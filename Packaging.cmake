# The Debian package: cmake --build build/release --target package makes
# chromaxis_VERSION_ARCH.deb from what the install rules install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chromaxis)
set(CPACK_PACKAGE_VENDOR "The Chromaxis developers")
set(CPACK_PACKAGE_CONTACT "${CHROMAXIS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour distribution maps of BMP pictures")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them, added to
# the window's Japanese font: without it the error boxes and dialog texts,
# which are Japanese, may have no font to draw them in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-ipafont-gothic)
# The Python module needs NumPy to be imported, and Dask for its sums; the
# programs need neither.
if(CHROMAXIS_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-numpy)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
endif()
# Below the summary line, which CPack puts first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Chromaxis loads a BMP picture and shows it at its natural size. Analyse
turns it into a distribution map: a 256 x 256 picture whose pixel at
column x and row y counts the picture's pixels with the value x in one
chosen colour channel and y in another, the count held in a third
channel and stopping at 255. Whatever the view shows can be saved as a
24-bit BMP file.
.
The command-line tool chromaxis-map makes the same maps without a display.")

include(CPack)

# The Debian package, built from an install of the build folder:
#   cpack -G DEB --config build/CPackConfig.cmake     -> quelvar_4.0_<arch>.deb
# tools/package.sh builds it and checks it with dpkg-deb and lintian.

set(CPACK_PACKAGE_NAME quelvar)
set(CPACK_PACKAGE_VENDOR "the Quelvar developers")
set(CPACK_PACKAGE_CONTACT "The Quelvar developers <quelvar@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calculator for CNC custom-macro expressions")
# Lines under 80 characters, as Debian's policy asks of a description; no square bracket,
# which would join the lines of this CMake list.
set(CPACK_PACKAGE_DESCRIPTION
  "Quelvar evaluates the custom-macro expressions of Fanuc-type CNC controls
exactly as the control computes them: square brackets, #n macro variables,
word operators such as EQ, MOD and XOR, functions such as SIN and FUP, and
the two-argument ATAN. Angles are in degrees, empty variables are told apart
from zero, and the 999 macro variables are kept between runs.

The package holds the calculator window, quelvar, the command-line evaluator,
quelvar-eval, which gives the same results, and quelvar-run, which runs macro
programs and writes the blocks the control would execute.")
set(CPACK_RESOURCE_FILE_LICENSE ${QUELVAR_ROOT}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quelvar.github.io/")
# The libraries the programs link, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window falls back on these when the control's own fonts are missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-urw-base35")
# Files and folders owned by root, 0644 and 0755, whatever the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)

# Packages made by CPack from the install rules: a Debian package on Linux
# (cpack -G DEB in a build tree) and a .zip of the program folder for
# Windows (cpack -G ZIP in the Windows tree).
set(CPACK_PACKAGE_NAME kob)
set(CPACK_PACKAGE_VERSION 3.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "modal screen text editor with Japanese text support")
set(CPACK_PACKAGE_CONTACT "kob developers <kob@localhost>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(KOB_WINDOWS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF) # the files at the top of the zip
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION editors)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "modal screen text editor with Japanese text support
 kob edits text in EUC-JP, JIS, Shift JIS, UTF-8 and UTF-16, reads members of
 archives and files on FTP servers, and recovers interrupted edits from its
 swap files. With kob-grep, which searches in the same encodings and inside
 archives, and kob-launcher, which starts the program its rules assign to a
 file.")
  set(deps "libc6, libstdc++6, libgcc-s1, libarchive13, libcurl4, zlib1g")
  if(KOB_SANITIZE) # a package of the sanitizer build, for testing
    string(APPEND deps ", libasan8, libubsan1")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${deps}")
endif()
include(CPack)

# Package tests: install and remove the .deb (as root), or unpack the .zip
# into a new folder and run it under Wine.
if(KOB_TESTS)
  if(KOB_WINDOWS)
    add_test(NAME win.package.zip COMMAND ${CMAKE_SOURCE_DIR}/tests/package/zip-test
             ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/tests/harness/wine-run)
    set_tests_properties(win.package.zip PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
  else()
    add_test(NAME package.deb COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb-test ${CMAKE_BINARY_DIR})
    set_tests_properties(package.deb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  endif()
endif()

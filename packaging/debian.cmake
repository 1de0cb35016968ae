# The files installed beside the executable, and the Debian package of them
# all: `cpack -G DEB` in the build directory writes kestrel_VERSION_ARCH.deb.

# Manual pages and changelogs are installed compressed, as Debian keeps them,
# and without a time stamp, so that the same sources give the same package.
find_program(KESTREL_GZIP gzip)
set(KESTREL_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
if(KESTREL_GZIP)
  foreach(name IN ITEMS kestrel.1 packaging/changelog)
    get_filename_component(base ${name} NAME)
    add_custom_command(OUTPUT ${KESTREL_PACKAGING_DIR}/${base}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${name} ${KESTREL_PACKAGING_DIR}/${base}
      COMMAND ${KESTREL_GZIP} -9nf ${KESTREL_PACKAGING_DIR}/${base}
      DEPENDS ${PROJECT_SOURCE_DIR}/${name}
      VERBATIM)
  endforeach()
  add_custom_target(compressed-docs ALL
    DEPENDS ${KESTREL_PACKAGING_DIR}/kestrel.1.gz ${KESTREL_PACKAGING_DIR}/changelog.gz)
  install(FILES ${KESTREL_PACKAGING_DIR}/kestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KESTREL_PACKAGING_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES kestrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE KESTREL_LICENSE_TEXT)
configure_file(packaging/copyright.in ${KESTREL_PACKAGING_DIR}/copyright @ONLY)
install(FILES ${KESTREL_PACKAGING_DIR}/copyright docs/reference.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES completion/kestrel.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME kestrel)

# An automatic Vim package: Debian's Vim finds it on its packpath. It claims no
# file names, so it only offers the kestrel filetype.
set(KESTREL_VIM_PACKAGE ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/pack/dist-bundle/start/kestrel)
install(FILES editors/vim/syntax/kestrel.vim DESTINATION ${KESTREL_VIM_PACKAGE}/syntax)
install(FILES editors/vim/ftplugin/kestrel.vim DESTINATION ${KESTREL_VIM_PACKAGE}/ftplugin)

if(KESTREL_STATIC AND NOT KESTREL_SANITIZE)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrel)
endif()

set(KESTREL_PACKAGE_MAINTAINER "The kestrel developers <kestrel@users.noreply.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "The kestrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-pass assembler for the Intel 8086")
set(CPACK_PACKAGE_DESCRIPTION [=[
kestrel turns one 8086 source file, and the files it includes, into a flat
binary or a DOS .COM program, with an optional listing of every line, its
address and its bytes. It suits boot sectors, DOS programs and size-coded
demos.

The package also holds the language reference, Vim syntax highlighting and
bash completion.]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The dependencies of a dynamically linked executable (KESTREL_STATIC=OFF).
find_program(KESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

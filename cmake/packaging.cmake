# Installs the program with its font, launcher, simulator, desktop entry, AppStream metainfo,
# icon, manual pages, udev rule and the Debian documentation files, and describes the Debian
# package that CPack builds from it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()
set(PKG_LIBDIR lib/quivaldor-sdl)
set(PKG_LIBDIR_ABS ${CMAKE_INSTALL_PREFIX}/${PKG_LIBDIR})
set(PKG_DOCDIR share/doc/quivaldor-sdl)
set(CPACK_PACKAGE_NAME quivaldor-sdl)
# The version is the one of the newest changelog entry, so the two cannot disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog PKG_CHANGELOG_TOP LIMIT_COUNT 1)
string(REGEX REPLACE "^[^(]*\\(([^)]+)\\).*$" "\\1" CPACK_PACKAGE_VERSION "${PKG_CHANGELOG_TOP}")
# The project's own address, the one its commits carry.
set(QUIVALDOR_MAINTAINER "The Quivaldor panel developers <maintainers@users.noreply.c-seed-ce54779c.example>"
    CACHE STRING "Maintainer field of the Debian package")
# The project's home, under the same domain; the metainfo and the package name it.
set(QUIVALDOR_HOMEPAGE "https://users.noreply.c-seed-ce54779c.example/quivaldor-sdl"
    CACHE STRING "Homepage of the project in the package and its AppStream metainfo")

configure_file(packaging/quivaldor-sdl.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl @ONLY)
configure_file(packaging/quivaldor-radiosim.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim @ONLY)
configure_file(packaging/org.quivaldor.panel.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/org.quivaldor.panel.metainfo.xml @ONLY)

# Debian wants the changelog and the manual pages compressed with gzip -9n: the highest
# compression, and no name or time stamp in the header, so the package is reproducible.
set(PKG_GZIPPED)
foreach(source packaging/changelog packaging/quivaldor-sdl.1 packaging/quivaldor-radiosim.1)
  get_filename_component(name ${source} NAME)
  set(target ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${target}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND PKG_GZIPPED ${target})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${PKG_GZIPPED})

install(TARGETS quivaldor_sdl RUNTIME DESTINATION ${PKG_LIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/${FONT_NAME} ${CMAKE_BINARY_DIR}/panel_facts.py DESTINATION ${PKG_LIBDIR})
install(PROGRAMS tools/demo tools/portns.py tools/radiosim.py DESTINATION ${PKG_LIBDIR}/tools)
install(FILES tools/nodisplay.py DESTINATION ${PKG_LIBDIR}/tools)
install(PROGRAMS launcher/quivaldor_launcher.py DESTINATION ${PKG_LIBDIR}/launcher)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim
        DESTINATION bin)
install(FILES packaging/quivaldor-sdl.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.quivaldor.panel.metainfo.xml DESTINATION share/metainfo)
install(FILES packaging/quivaldor-sdl.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/60-quivaldor-sdl.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl.1.gz ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim.1.gz
        DESTINATION share/man/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${PKG_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "${QUIVALDOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUIVALDOR_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop control panel for a serial FM radio board")
# The extended description, each line within 80 characters; CPack indents it.
set(CPACK_PACKAGE_DESCRIPTION "A small window shows the tuned frequency, the channel and the serial device of
an FM radio board driven by a microcontroller, and its buttons send the board
volume, channel and seek commands. The board is found on the usual serial
port names, or on any device given with --port; --list-ports tells which
serial devices are present and whether the user may open them.

Includes a simulated radio board for trying the panel without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's architecture is the one the compiler builds for, as Debian names it, so a
# cross build is labelled for its target and dpkg-shlibdeps reads that target's libraries.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE PKG_TARGET_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-architecture -t ${PKG_TARGET_TRIPLET} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE PKG_ARCH_STATUS)
if(NOT PKG_ARCH_STATUS EQUAL 0 OR CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "")
  message(FATAL_ERROR "No Debian architecture for the compiler's target '${PKG_TARGET_TRIPLET}'")
endif()
# The launcher and the tools are Python; the private /dev is made with the kernel's own
# calls, so no command of util-linux or mount is needed. Where SDL 1.2 is sdl12-compat
# (libsdl1.2debian 1.2.50 and later) the program opens its window through SDL2's Wayland
# driver in a Wayland session, and that driver needs EGL, which SDL2's package does not
# bring; classic SDL 1.2 needs none, so a system that has it gets no EGL for the panel.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, libsdl1.2debian (<< 1.2.50) | libegl1")
# A refusal of the launcher started from the menu shows in the first message window present.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin | zenity | kdialog | x11-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

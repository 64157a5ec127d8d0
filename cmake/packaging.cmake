# Installs the program with its font, launcher, simulator, desktop entry, icon and udev rule,
# and describes the Debian package that CPack builds from it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()
set(PKG_LIBDIR lib/quivaldor-sdl)
set(PKG_LIBDIR_ABS ${CMAKE_INSTALL_PREFIX}/${PKG_LIBDIR})

configure_file(packaging/quivaldor-sdl.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl @ONLY)
configure_file(packaging/quivaldor-radiosim.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim @ONLY)

install(TARGETS quivaldor_sdl RUNTIME DESTINATION ${PKG_LIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/${FONT_NAME} DESTINATION ${PKG_LIBDIR})
install(PROGRAMS tools/demo tools/portns.py tools/radiosim.py DESTINATION ${PKG_LIBDIR}/tools)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim
        DESTINATION bin)
install(FILES packaging/quivaldor-sdl.desktop DESTINATION share/applications)
install(FILES packaging/quivaldor-sdl.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/60-quivaldor-sdl.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quivaldor-sdl)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Quivaldor panel developers <panel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop control panel for a serial FM radio board")
set(CPACK_PACKAGE_DESCRIPTION "Shows the tuned frequency, channel and serial device of an FM radio board and sends its volume, channel and seek commands. Includes a simulated radio board for trying it without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, util-linux, mount")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

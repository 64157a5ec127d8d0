# Installs the program with a link to its font, the launcher, the simulator, the desktop
# entry, the AppStream metainfo, the icon, the manual pages and the udev rule, as the Debian
# package in debian/ ships them (dh's CMake build system runs this install).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()
set(PKG_LIBDIR lib/quivaldor-sdl)
set(PKG_LIBDIR_ABS ${CMAKE_INSTALL_PREFIX}/${PKG_LIBDIR})
# The project's home; the metainfo names it, as debian/control does.
set(QUIVALDOR_HOMEPAGE "https://users.noreply.c-seed-ce54779c.example/quivaldor-sdl"
    CACHE STRING "Homepage of the project in its AppStream metainfo")

configure_file(packaging/quivaldor-sdl.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl @ONLY)
configure_file(packaging/quivaldor-radiosim.in ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim @ONLY)
configure_file(packaging/org.quivaldor.panel.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/org.quivaldor.panel.metainfo.xml @ONLY)

install(TARGETS quivaldor_sdl RUNTIME DESTINATION ${PKG_LIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/panel_facts.py DESTINATION ${PKG_LIBDIR})
# The font is a link to the system's file, not a copy, so that its fixes reach the panel
# with the font package's; dh_link makes the link relative.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${PKG_LIBDIR_ABS}\")
  file(CREATE_LINK \"${FONT_SOURCE}\" \"\$ENV{DESTDIR}${PKG_LIBDIR_ABS}/${FONT_NAME}\" SYMBOLIC)")
# The launcher and the tools sit beside the package they share, which each imports from its
# own folder, as in the tree.
install(PROGRAMS tools/quivaldor_launcher.py tools/demo tools/portns.py tools/radiosim.py
        DESTINATION ${PKG_LIBDIR}/tools)
install(DIRECTORY tools/quivaldor DESTINATION ${PKG_LIBDIR}/tools
        FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/quivaldor-sdl ${CMAKE_BINARY_DIR}/packaging/quivaldor-radiosim
        DESTINATION bin)
install(FILES packaging/quivaldor-sdl.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.quivaldor.panel.metainfo.xml DESTINATION share/metainfo)
install(FILES packaging/quivaldor-sdl.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/60-quivaldor-sdl.rules DESTINATION lib/udev/rules.d)
install(FILES packaging/quivaldor-sdl.1 packaging/quivaldor-radiosim.1 DESTINATION share/man/man1)

# Installing Varnolis like any desktop program (cmake --install, or the .deb that CPack makes):
#
#   bin/                              varnolis, varnolis-cli, varnolis-convert, varnolis-cdda
#   lib/varnolis/DLL/                 the converter libraries
#   share/varnolis/                   language files (*.lng), the manual and its pictures
#   share/applications/               the menu entry
#   share/icons/hicolor/*/apps/       the icon
#   share/metainfo/                   the AppStream description
#   share/man/man1/                   the manual page of varnolis-cli
#
# The build folder mirrors share/varnolis/ (build/share/varnolis), so a program started from
# build/bin finds the shipped language files exactly where an installed one does.
set(VARNOLIS_APP_ID org.varnolis.Varnolis)
set(VARNOLIS_SHARE_FILES "")
file(GLOB VARNOLIS_LANGUAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*.lng)
list(APPEND VARNOLIS_SHARE_FILES ${VARNOLIS_LANGUAGE_FILES})
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/manual.html)
  list(APPEND VARNOLIS_SHARE_FILES ${PROJECT_SOURCE_DIR}/docs/manual.html)
endif()
foreach(file ${VARNOLIS_SHARE_FILES})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/share/varnolis/${name} COPYONLY)
endforeach()

foreach(program varnolis varnolis-cli varnolis-convert varnolis-cdda)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
get_property(VARNOLIS_INSTALLED_CONVERTERS GLOBAL PROPERTY VARNOLIS_CONVERTERS)
if(VARNOLIS_INSTALLED_CONVERTERS)
  install(TARGETS ${VARNOLIS_INSTALLED_CONVERTERS} LIBRARY DESTINATION lib/varnolis/DLL)
endif()
install(FILES ${VARNOLIS_SHARE_FILES} DESTINATION share/varnolis)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION share/varnolis
    FILES_MATCHING PATTERN "*.png")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/dist/${VARNOLIS_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/${VARNOLIS_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/${VARNOLIS_APP_ID}.svg
  DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/varnolis-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${VARNOLIS_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/dist/varnolis-cli.1 DESTINATION share/man/man1)

# The Debian package: its library dependencies are computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolis)
set(CPACK_PACKAGE_VENDOR "Varnolis")
set(CPACK_PACKAGE_CONTACT "Varnolis developers <varnolis@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk cataloguer with full-text search")
set(CPACK_PACKAGE_DESCRIPTION
  "Varnolis keeps a catalogue of disks (CDs, DVDs, USB sticks, network shares, folders): \
every file's path, size and date, the words of names and contents, archive members and \
thumbnails, searchable without the disk. It comes with a desktop program and a command-line \
tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps also looks at the converter libraries, which link nothing of ours.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Installing HX730: the program with the two libraries it loads, found beside it through a relative
# run path, and the desktop entry and icon that put it in a desktop's application menu. All of it is
# the install component HX730 (cmake --install build --component HX730 installs it alone).

file(RELATIVE_PATH hx730_lib_from_bin
  "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(HX730 PROPERTIES INSTALL_RPATH "$ORIGIN/${hx730_lib_from_bin}")

install(TARGETS HX730 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT HX730)
install(TARGETS vorlix-hw vorlix-m LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT HX730 NAMELINK_SKIP)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/HX730.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME vorlix-hx730.svg
  COMPONENT HX730)

# The entry names the program by its installed path, which is known only when installing (the
# prefix may be given to cmake --install).
set(hx730_desktop_template ${CMAKE_CURRENT_SOURCE_DIR}/hx730.desktop.in)
install(CODE "
  set(HX730_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/HX730\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(HX730_PROGRAM \"${CMAKE_INSTALL_BINDIR}/HX730\")
  endif()
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/hx730.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\"${hx730_desktop_template}\" \"\${entry}\" @ONLY)
" COMPONENT HX730)

# Pictures drawn at build time, then what `cmake --install` puts on a Linux desktop: the program,
# the visualizer it starts, its help text, a menu entry and the icon (scalable, and 256 px for
# desktops that want pixels).
include(${PROJECT_SOURCE_DIR}/resources/images.cmake)
include(GNUInstallDirs)

# The help command looks beside the executable first, so a build tree has the text there too.
add_custom_command(TARGET sonetra POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/readme_eng.txt $<TARGET_FILE_DIR:sonetra>/readme_eng.txt
  VERBATIM)

install(TARGETS sonetra sonetra-vis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/readme_eng.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sonetra)
install(FILES ${PROJECT_SOURCE_DIR}/resources/sonetra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SONETRA_IMAGES_DIR}/images/sonetra.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${SONETRA_IMAGES_DIR}/images/sonetra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

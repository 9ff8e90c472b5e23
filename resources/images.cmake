# The player's pictures are drawn from the SVG sources in resources/art at build time and compiled
# into sonetra_resources as the resource bundle "images".
find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
find_program(IMAGEMAGICK_CONVERT_PROGRAM convert REQUIRED)

set(SONETRA_IMAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/images_gen)
set(SONETRA_IMAGE_FILES
  images/sonetra_50x50.png images/AboutLogo.png images/thumb.png images/sonetra.png images/sonetra.svg
  images/rec_animation.gif images/logo_animation.gif
  images/win/sonetra_tray_inactive.png images/win/sonetra_tray_active.png
  images/win/sonetra_tray_error.png)
list(TRANSFORM SONETRA_IMAGE_FILES PREPEND ${SONETRA_IMAGES_DIR}/ OUTPUT_VARIABLE SONETRA_IMAGE_OUTPUTS)
file(GLOB SONETRA_ART CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/art/*.svg)

add_custom_command(
  OUTPUT ${SONETRA_IMAGE_OUTPUTS}
  COMMAND sh ${PROJECT_SOURCE_DIR}/resources/render-images.sh ${PROJECT_SOURCE_DIR}/resources/art ${SONETRA_IMAGES_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/render-images.sh ${SONETRA_ART}
  COMMENT "Drawing the player's pictures"
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/resources/images.qrc.in ${SONETRA_IMAGES_DIR}/images.qrc COPYONLY)
set_source_files_properties(${SONETRA_IMAGES_DIR}/images.qrc PROPERTIES SKIP_AUTORCC ON)
qt5_add_resources(SONETRA_IMAGES_RCC ${SONETRA_IMAGES_DIR}/images.qrc)
set_source_files_properties(${SONETRA_IMAGES_RCC} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(sonetra_resources PRIVATE ${SONETRA_IMAGES_RCC})

# The renderer for a cross build: the program given in ZOLVETRA_HOST_SVG_PNG, or else this
# folder built with the build machine's own compiler and Qt (the host Qt has Qt SVG; the target's
# may not) into the build tree, before anything renders. Sets ZOLVETRA_SVG_PNG_COMMAND and
# ZOLVETRA_SVG_PNG_DEPENDS in the caller's scope.
set(ZOLVETRA_HOST_SVG_PNG "" CACHE FILEPATH "zolvetra-svg-png built for the build machine")
if(ZOLVETRA_HOST_SVG_PNG)
  set(ZOLVETRA_SVG_PNG_COMMAND ${ZOLVETRA_HOST_SVG_PNG})
  set(ZOLVETRA_SVG_PNG_DEPENDS ${ZOLVETRA_HOST_SVG_PNG})
  return()
endif()

include(ExternalProject)
set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_program ${host_dir}/svg_png/zolvetra-svg-png)
ExternalProject_Add(zolvetra_host_svg_png
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host
  BINARY_DIR ${host_dir}
  # No toolchain file: the host's compilers, the host's Qt.
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${host_program}
  BUILD_ALWAYS TRUE)
set(ZOLVETRA_SVG_PNG_COMMAND ${host_program})
set(ZOLVETRA_SVG_PNG_DEPENDS zolvetra_host_svg_png ${host_program})

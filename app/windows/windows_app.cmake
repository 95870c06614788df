# The Windows program: the MIDI mapper as its system port, a window program (no console of its
# own), the icon and version in the .exe, and the font it draws with compiled in.
target_sources(zolvetra PRIVATE platform_sound_windows.cpp)
set_target_properties(zolvetra PROPERTIES WIN32_EXECUTABLE TRUE)
# The same source gives the same .exe: no link time in its header.
target_link_options(zolvetra PRIVATE -Wl,--no-insert-timestamp)

# The icon file: the small drawing at 16 and 24 pixels, the full one at 32, 48 and 256, rendered
# on the build machine and packed by ImageMagick.
set(ico_pngs "")
foreach(size 16 24 32 48 256)
  if(size LESS 32)
    set(svg ${PROJECT_SOURCE_DIR}/assets/icon-16.svg)
  else()
    set(svg ${PROJECT_SOURCE_DIR}/assets/icon.svg)
  endif()
  set(png ${CMAKE_CURRENT_BINARY_DIR}/ico/icon-${size}.png)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ico)
  zolvetra_render_png(${png} ${svg} ${size} ${size})
  list(APPEND ico_pngs ${png})
endforeach()
find_program(ZOLVETRA_CONVERT convert REQUIRED)
set(ZOLVETRA_ICO ${CMAKE_CURRENT_BINARY_DIR}/zolvetra.ico)
add_custom_command(OUTPUT ${ZOLVETRA_ICO}
  COMMAND ${ZOLVETRA_CONVERT} ${ico_pngs} ${ZOLVETRA_ICO}
  DEPENDS ${ico_pngs}
  COMMENT "Packing the icon file"
  VERBATIM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/zolvetra.rc.in ${CMAKE_CURRENT_BINARY_DIR}/zolvetra.rc @ONLY)
target_sources(zolvetra PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/zolvetra.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/zolvetra.rc PROPERTIES OBJECT_DEPENDS ${ZOLVETRA_ICO})

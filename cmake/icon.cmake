# The program's icon: one drawing, rendered by rsvg-convert at whatever
# sizes a platform asks for.
set(KWV_ICON_SVG ${PROJECT_SOURCE_DIR}/app/pictures/kwv3r5n84h-programer.svg)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# kwv_icon_pngs(OUT SIZE...): renders the icon at each size into the current
# build folder; OUT names the PNG files, in the order of the sizes.
function(kwv_icon_pngs out)
  set(pngs)
  foreach(size ${ARGN})
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${KWV_ICON_SVG} -o ${png}
                       DEPENDS ${KWV_ICON_SVG})
    list(APPEND pngs ${png})
  endforeach()
  set(${out} ${pngs} PARENT_SCOPE)
endfunction()

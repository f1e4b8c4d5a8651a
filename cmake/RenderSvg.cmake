# Renders an SVG drawing to a square PNG with librsvg's converter when the build is configured,
# again only when the drawing is newer than the picture; the drawing is a dependency of the
# configuration, so that an edited one is rendered anew.
#
#   tessarlink_render_svg(<drawing.svg> <picture.png> <size in pixels>)
function(tessarlink_render_svg drawing picture size)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${drawing})
    if(EXISTS ${picture} AND NOT ${drawing} IS_NEWER_THAN ${picture})
        return()
    endif()
    get_filename_component(directory ${picture} DIRECTORY)
    file(MAKE_DIRECTORY ${directory})
    execute_process(COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${picture} ${drawing} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "rsvg-convert could not render ${drawing} at ${size} pixels")
    endif()
endfunction()

# Install rules: the programs, and on Linux the menu entry, the AppStream data and the icon in the
# theme's sizes. The Debian packages are made from them by debian/ (scripts/package); the Windows
# installer and zip by scripts/windows-package.

include(GNUInstallDirs)

set(tessarlink_app_id de.tessarlink.Config)
set(tessarlink_packaging ${PROJECT_SOURCE_DIR}/packaging)

foreach(program IN ITEMS tessarlink-config tessarlink-sim tessarlink-cli)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

if(UNIX AND NOT APPLE AND TARGET tessarlink-config)
    install(FILES ${tessarlink_packaging}/${tessarlink_app_id}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${tessarlink_packaging}/${tessarlink_app_id}.metainfo.xml
                   ${CMAKE_CURRENT_BINARY_DIR}/packaging/${tessarlink_app_id}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${tessarlink_app_id}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${tessarlink_packaging}/README DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessarlink-config)

    # The icon is drawn once as SVG; the theme's PNG sizes are rendered from it at build time.
    # Below 24 pixels a plainer drawing stays legible, as the program's own window icon does.
    set(icon_large_sizes 24 32 48 64 128 256)
    set(icon_small_sizes 16 22)
    set(icon_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging/icons)
    set(icon_outputs)
    foreach(size IN LISTS icon_small_sizes icon_large_sizes)
        list(APPEND icon_outputs ${icon_directory}/${size}x${size}/tessarlink-config.png)
    endforeach()
    add_executable(tessarlink-render-icon ${tessarlink_packaging}/RenderIcon.cpp)
    target_link_libraries(tessarlink-render-icon PRIVATE Qt6::Gui Qt6::Svg tessarlink_warnings)
    add_custom_command(
        OUTPUT ${icon_outputs}
        COMMAND tessarlink-render-icon ${tessarlink_packaging}/tessarlink-config-small.svg ${icon_directory}
                tessarlink-config ${icon_small_sizes}
        COMMAND tessarlink-render-icon ${tessarlink_packaging}/tessarlink-config.svg ${icon_directory}
                tessarlink-config ${icon_large_sizes}
        DEPENDS tessarlink-render-icon ${tessarlink_packaging}/tessarlink-config.svg
                ${tessarlink_packaging}/tessarlink-config-small.svg
        COMMENT "Rendering the program's icon")
    add_custom_target(tessarlink-icons ALL DEPENDS ${icon_outputs})
    foreach(size IN LISTS icon_small_sizes icon_large_sizes)
        install(FILES ${icon_directory}/${size}x${size}/tessarlink-config.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${tessarlink_packaging}/tessarlink-config.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # What a package needs built, and nothing else.
    add_custom_target(tessarlink-installables DEPENDS tessarlink-icons)
    foreach(program IN ITEMS tessarlink-config tessarlink-sim tessarlink-cli)
        if(TARGET ${program})
            add_dependencies(tessarlink-installables ${program})
        endif()
    endforeach()

    # The validators of the menu entry and the AppStream data, for scripts/test.
    find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
    find_program(APPSTREAMCLI appstreamcli)
    if(DESKTOP_FILE_VALIDATE)
        add_test(NAME packaging_desktop_file
                 COMMAND ${DESKTOP_FILE_VALIDATE} ${tessarlink_packaging}/${tessarlink_app_id}.desktop)
        set_tests_properties(packaging_desktop_file PROPERTIES LABELS packaging)
    endif()
    if(APPSTREAMCLI)
        add_test(NAME packaging_metainfo
                 COMMAND ${APPSTREAMCLI} validate --no-net --explain
                         ${CMAKE_CURRENT_BINARY_DIR}/packaging/${tessarlink_app_id}.metainfo.xml)
        set_tests_properties(packaging_metainfo PROPERTIES LABELS packaging)
    endif()
endif()

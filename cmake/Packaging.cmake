# Install rules and the package: on Linux a Debian package with the program, the simulator, the
# command-line companion, the menu entry, the AppStream data and the icon in the theme's sizes.
#
#   cpack -G DEB            (in a build directory; scripts/package does it all)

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

    # What a package needs built, and nothing else: scripts/package builds only this.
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

set(CPACK_PACKAGE_NAME tessarlink-config)
set(CPACK_PACKAGE_VENDOR Tessarlink)
set(CPACK_PACKAGE_CONTACT "Tessarlink")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set up the Tessarlink RS232-to-Bluetooth adapter")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tessarlink.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION comm)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The summary is the first line of the description; this is the rest.
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Tessarlink Config finds the Tessarlink adapter on a serial port, reads and writes its\n"
        "configuration, searches for Bluetooth devices in range, asks them for their services\n"
        "and installs one as the target of the adapter's master mode.\n"
        "\n"
        "The package also holds tessarlink-sim, a simulated adapter on a pseudo-terminal,\n"
        "for trying the program without the hardware. Serial ports belong to the group\n"
        "dialout, whose members may use them; nothing in the package needs root at run time.")
    # The libraries come from the programs themselves; Qt's platform plugins (the display
    # connection, the offscreen platform of a run without one) are loaded, not linked.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
    # German texts on the toolkit's own buttons.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()

include(CPack)

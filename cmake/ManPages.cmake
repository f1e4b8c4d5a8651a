# The manual pages of the three programs: configured with the project's version, installed with
# the programs they describe, and checked against the programs' own help (tools/check-man-pages).

include(GNUInstallDirs)

set(tessarlink_man_programs tessarlink-config tessarlink-cli tessarlink-sim)
set(tessarlink_man_pages)
foreach(program IN LISTS tessarlink_man_programs)
    configure_file(${PROJECT_SOURCE_DIR}/doc/man/${program}.1.in ${PROJECT_BINARY_DIR}/doc/man/${program}.1
                   @ONLY)
    list(APPEND tessarlink_man_pages ${PROJECT_BINARY_DIR}/doc/man/${program}.1)
    # Windows has no manual pages.
    if(TARGET ${program} AND NOT WIN32)
        install(FILES ${PROJECT_BINARY_DIR}/doc/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()

# Every option and command of a help is in its page, the page holds no option that the help has
# lost, and man renders each page without a warning. A program that is not built is named with
# no executable: its page is left out, and options of it in the other pages are not checked.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND NOT WIN32)
    set(man_page_programs)
    foreach(program IN LISTS tessarlink_man_programs)
        if(TARGET ${program})
            list(APPEND man_page_programs --program ${program}=$<TARGET_FILE:${program}>)
        else()
            list(APPEND man_page_programs --program ${program}=)
        endif()
    endforeach()
    add_test(NAME man_pages
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check-man-pages ${man_page_programs}
                     ${tessarlink_man_pages})
    set_tests_properties(man_pages PROPERTIES LABELS packaging)

    # The check on pages with faults: a fixture of one fault of each kind, and the companion's
    # real page with an option renamed.
    if(TARGET tessarlink-cli)
        add_test(NAME man_pages_finds_faults
                 COMMAND sh ${PROJECT_SOURCE_DIR}/tests/fixtures/man-pages/finds-faults.sh
                         ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check-man-pages
                         ${PROJECT_BINARY_DIR}/doc/man/tessarlink-cli.1 $<TARGET_FILE:tessarlink-cli>)
        set_tests_properties(man_pages_finds_faults PROPERTIES LABELS packaging)
    endif()
endif()

# Runs one QtTest program under Wine for CTest: QtTest's own log does not reach a pipe there,
# so the program writes it to a file, which is printed after.
#
#   cmake -DWINE=<wine> -DPROGRAM=<test.exe> -DLOG=<file> -P QtTestUnderWine.cmake
# Wine hands the host's QT_* variables to no Windows program; WINEQT_* arrive as QT_*.
if(DEFINED ENV{QT_QPA_PLATFORM})
    set(ENV{WINEQT_QPA_PLATFORM} "$ENV{QT_QPA_PLATFORM}")
endif()
file(REMOVE ${LOG})
execute_process(COMMAND ${WINE} ${PROGRAM} -o "Z:${LOG},txt" RESULT_VARIABLE result)
if(EXISTS ${LOG})
    file(READ ${LOG} text)
    message("${text}")
else()
    message("${PROGRAM} wrote no log")
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()

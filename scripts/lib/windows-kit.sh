# Sourced by the Windows scripts: finds Qt for Windows (the MinGW-w64 kit) and says how the
# program's cross build is configured and how Wine finds the kit's DLLs.
#
#   windows_kit_find        sets qt_kit to the kit's folder; returns 1 with the reason in
#                           qt_kit_missing when there is none
#   windows_gui_configure   configures build/mingw-gui with it
#   windows_kit_runtime     exports WINEPATH and Qt's plugin and font folders for programs run
#                           from the build (as WINEQT_*: set WINEQT_QPA_PLATFORM, not QT_QPA_PLATFORM)
#
# Where the kit comes from, first found first:
#   $TESSARLINK_QT_MINGW            an unpacked kit, or its .tar.xz
#   build/qt6-mingw                 unpacked or built here before
#   ../shared/qt6-mingw/qt6-mingw.tar.xz beside the clone
#   TESSARLINK_BUILD_QT_KIT=1       built from Debian's source by scripts/windows-qt-kit (~35 min)

windows_kit_find() {
    local local_kit=$root/build/qt6-mingw archive=
    qt_kit=
    qt_kit_missing=
    if [ -n "${TESSARLINK_QT_MINGW:-}" ]; then
        if [ -f "$TESSARLINK_QT_MINGW/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
            qt_kit=$TESSARLINK_QT_MINGW
            return 0
        elif [ -f "$TESSARLINK_QT_MINGW" ]; then
            archive=$TESSARLINK_QT_MINGW
        else
            qt_kit_missing="TESSARLINK_QT_MINGW names no kit and no archive of one"
            return 1
        fi
    fi
    if [ -z "$archive" ] && [ -f "$local_kit/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
        qt_kit=$local_kit
        return 0
    fi
    if [ -z "$archive" ] && [ -f "$root/../shared/qt6-mingw/qt6-mingw.tar.xz" ]; then
        archive=$root/../shared/qt6-mingw/qt6-mingw.tar.xz
    fi
    if [ -n "$archive" ]; then
        echo "Unpacking the Qt kit for Windows into build/qt6-mingw"
        rm -rf "$local_kit" "$local_kit.unpack"
        mkdir -p "$local_kit.unpack"
        tar -xf "$archive" -C "$local_kit.unpack"
        mv "$local_kit.unpack/qt6-mingw" "$local_kit"
        rmdir "$local_kit.unpack"
        qt_kit=$local_kit
        return 0
    fi
    if [ "${TESSARLINK_BUILD_QT_KIT:-0}" = 1 ]; then
        "$root/scripts/windows-qt-kit"
        qt_kit=$local_kit
        return 0
    fi
    qt_kit_missing="no Qt kit for Windows (set TESSARLINK_QT_MINGW to one or its .tar.xz, or TESSARLINK_BUILD_QT_KIT=1 to build it from Debian's source, about 35 minutes)"
    return 1
}

windows_gui_configure() {
    cmake -S "$root" -B "$root/build/mingw-gui" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$qt_kit/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARLINK_WERROR=ON \
        -DGTest_DIR="$root/build/mingw/googletest/install/lib/cmake/GTest" >/dev/null
}

# The MinGW runtime the kit's DLLs were linked against.
windows_runtime_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

# Wine keeps the host's QT_* variables from Windows programs (they would name host paths); a
# variable WINEQT_* reaches them as QT_*. The offscreen platform reads fonts from a folder of its
# own on Windows: DejaVu, as the Linux builds draw with.
windows_kit_runtime() {
    local dir path="Z:$qt_kit/bin"
    for dir in "${windows_runtime_dirs[@]}"; do
        path+=";Z:$dir"
    done
    export WINEPATH=$path
    export WINEQT_PLUGIN_PATH="Z:$qt_kit/plugins"
    export WINEQT_QPA_FONTDIR="Z:/usr/share/fonts/truetype/dejavu"
}

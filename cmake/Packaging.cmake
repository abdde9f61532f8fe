# Install rules and the Debian package (cpack -G DEB in the build folder, or scripts/kvp package).
#
# The package installs the desk to /usr/bin with its desktop entry, the project files' MIME type, icons in the hicolor theme,
# AppStream metainfo, a man page, the copyright file and the changelog. There are no maintainer
# scripts: the icon cache and the menu are refreshed by the dpkg triggers of the packages that
# own them.

include(GNUInstallDirs)

set(KVP_APP_ID "com.orlenby.KestruneVideoPlayer")
set(KVP_PACKAGE_NAME "kestrune-videoplayer")
set(KVP_HOMEPAGE_URL "https://orlenby.example/kestrune-videoplayer" CACHE STRING "The desk's home page")
set(KVP_BUGTRACKER_URL "https://orlenby.example/kestrune-videoplayer/support" CACHE STRING "Where to report problems")
set(KVP_RELEASE_DATE "2026-12-21" CACHE STRING "Date of this release (yyyy-MM-dd), for the metainfo")
set(KVP_MAINTAINER "Orlenby <support@orlenby.example>" CACHE STRING "The package's maintainer")

set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${KVP_PACKAGE_NAME})

install(TARGETS kestrune-videoplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_src}/${KVP_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The project files' type (*.tov); shared-mime-info's trigger updates the database.
install(FILES ${packaging_src}/${KVP_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${KVP_APP_ID}.xml)

configure_file(${packaging_src}/${KVP_APP_ID}.metainfo.xml.in ${packaging_out}/${KVP_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${KVP_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG as drawn, and PNG renderings for desktops and menus that want bitmaps.
set(app_icon_svg ${PROJECT_SOURCE_DIR}/src/resources/icon/app-icon.svg)
install(FILES ${app_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KVP_APP_ID}.svg)
find_program(RSVG_CONVERT rsvg-convert)
set(packaging_outputs)
if(RSVG_CONVERT)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${packaging_out}/icons/${size}x${size}/${KVP_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${app_icon_svg}
            DEPENDS ${app_icon_svg} VERBATIM)
        list(APPEND packaging_outputs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the package gets no PNG icons")
endif()

# Debian wants man pages and changelogs compressed, reproducibly (no name, no time stamp).
foreach(item "kestrune-videoplayer.1;${CMAKE_INSTALL_MANDIR}/man1;kestrune-videoplayer.1.gz"
             "changelog;${doc_dir};changelog.gz")
    list(GET item 0 source)
    list(GET item 1 destination)
    list(GET item 2 compressed)
    add_custom_command(OUTPUT ${packaging_out}/${compressed}
        COMMAND gzip -9n -c ${packaging_src}/${source} > ${packaging_out}/${compressed}
        DEPENDS ${packaging_src}/${source})
    list(APPEND packaging_outputs ${packaging_out}/${compressed})
    install(FILES ${packaging_out}/${compressed} DESTINATION ${destination})
endforeach()
install(FILES ${packaging_src}/copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
add_custom_target(kvp_packaging_data ALL DEPENDS ${packaging_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KVP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlenby")
set(CPACK_PACKAGE_CONTACT ${KVP_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video cartwall for live events and broadcast")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KVP_HOMEPAGE_URL})
# The long description; CPack puts the summary above it and formats the lines for Debian.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kestrune Marlowen Co Video Player is a cartwall desk: media files (videos,
audio files and still pictures) sit on pads in grids, one grid per board, and
a click on a pad or its key puts the media on the program output, a frameless
window on a display of the operator's choice, mirrored by a program monitor.

Playlists crossfade between two decks on the GPU; a preview monitor shows
content off air; an emergency button cuts to a fallback picture or clip;
colour bars, countdown timers and an as-run log of every play complete it.
After a crash the desk offers to reopen the last project or start in safe
mode.")
# The libraries the desk links are found by dpkg-shlibdeps. What Qt and Mesa load at run time
# is invisible to it: the SVG icon and image plugins, the other image-format plugins, the
# platform plugins, Mesa's GL drivers, the cursor library Xlib loads for cursor themes, the
# GStreamer plugins through which Qt Multimedia lists the sound devices (pulseaudio) and video
# devices (video4linux2), and the fonts the style sheets name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(run_time_packages
    libqt6svg6 qt6-image-formats-plugins qt6-qpa-plugins
    libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libxcursor1
    gstreamer1.0-plugins-good fonts-dejavu-core)
list(JOIN run_time_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)

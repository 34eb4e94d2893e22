# Install rules of the deliverables and tools (the package library installs itself from
# pkglib/CMakeLists.txt). `cmake --install build --prefix P` lays them out as:
#   P/bin/                      pkgtool, vumo-host, tactyl-installer, hdiutil
#   P/lib/TactylPlugin.so       the installer hook, where tactyl-installer looks (../lib)
#   P/lib/orvex/plugins/OrvexVumosLoader.aip/   the plug-in bundle
#   P/share/orvex/media/        the installation medium (Plugins.qdmg, Setup.xml)
#   P/share/orvex/examples/     the example Vumo documents
#   P/share/man/man1/           a man page for each tool
#   P/share/bash-completion/completions/   bash completion for each tool
# Targets are named here rather than in their folders so that each folder's owner keeps its
# CMakeLists.txt.
include(GNUInstallDirs)

set(ORVEX_INSTALL_PLUGINS_DIR ${CMAKE_INSTALL_LIBDIR}/orvex/plugins)
set(ORVEX_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/orvex)

install(TARGETS pkgtool vumo-host tactyl-installer hdiutil
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
foreach(tool pkgtool vumo-host tactyl-installer hdiutil)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/${tool}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
endforeach()

install(TARGETS TactylPlugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT hook)

set(bundle OrvexVumosLoader.aip)
install(TARGETS OrvexVumosLoader
    LIBRARY DESTINATION ${ORVEX_INSTALL_PLUGINS_DIR}/${bundle}/Contents/Linux
    COMPONENT plugin)
install(DIRECTORY ${ORVEX_PLUGINS_DIR}/${bundle}/Contents/Resources
    DESTINATION ${ORVEX_INSTALL_PLUGINS_DIR}/${bundle}/Contents COMPONENT plugin)

install(FILES ${ORVEX_MEDIA_DIR}/Plugins.qdmg ${ORVEX_MEDIA_DIR}/Setup.xml
    DESTINATION ${ORVEX_INSTALL_DATA_DIR}/media COMPONENT media)

install(DIRECTORY ${ORVEX_EXAMPLES_DIR}/ DESTINATION ${ORVEX_INSTALL_DATA_DIR}/examples
    COMPONENT examples FILES_MATCHING PATTERN "*.vumo" PATTERN CMakeFiles EXCLUDE)

# deliverables: everything installed above, which is also everything the README's commands use
# (the tools, the hook, the plug-in bundle, the medium, the examples); scripts/demo.sh builds it,
# so that every command of the README runs after it without building the tests.
add_custom_target(deliverables)
add_dependencies(deliverables pkglib_shared pkglib_static pkgtool vumo-host tactyl-installer
    hdiutil TactylPlugin OrvexVumosLoader installation_media examples)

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
# CMakeLists.txt; a target that is not part of this tree yet is skipped.
include(GNUInstallDirs)

set(ORVEX_INSTALL_PLUGINS_DIR ${CMAKE_INSTALL_LIBDIR}/orvex/plugins)
set(ORVEX_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/orvex)

foreach(tool pkgtool vumo-host tactyl-installer hdiutil)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    endif()
endforeach()

foreach(tool pkgtool vumo-host tactyl-installer hdiutil)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/${tool}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
endforeach()

if(TARGET TactylPlugin)
    install(TARGETS TactylPlugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT hook)
endif()

if(TARGET OrvexVumosLoader)
    set(bundle OrvexVumosLoader.aip)
    install(TARGETS OrvexVumosLoader
        LIBRARY DESTINATION ${ORVEX_INSTALL_PLUGINS_DIR}/${bundle}/Contents/Linux
        COMPONENT plugin)
    install(DIRECTORY ${ORVEX_PLUGINS_DIR}/${bundle}/Contents/Resources
        DESTINATION ${ORVEX_INSTALL_PLUGINS_DIR}/${bundle}/Contents COMPONENT plugin)
endif()

if(TARGET installation_media)
    install(FILES ${ORVEX_MEDIA_DIR}/Plugins.qdmg ${ORVEX_MEDIA_DIR}/Setup.xml
        DESTINATION ${ORVEX_INSTALL_DATA_DIR}/media COMPONENT media)
endif()

if(TARGET examples)
    install(DIRECTORY ${ORVEX_EXAMPLES_DIR}/ DESTINATION ${ORVEX_INSTALL_DATA_DIR}/examples
        COMPONENT examples FILES_MATCHING PATTERN "*.vumo" PATTERN CMakeFiles EXCLUDE)
endif()

# deliverables: everything installed above, which is also everything the README's commands use
# (the tools, the hook, the plug-in bundle, the medium, the examples); scripts/demo.sh builds it,
# so that every command of the README runs after it without building the tests.
add_custom_target(deliverables)
foreach(target pkglib_shared pkglib_static pkgtool vumo-host tactyl-installer hdiutil TactylPlugin
        OrvexVumosLoader installation_media examples)
    if(TARGET ${target})
        add_dependencies(deliverables ${target})
    endif()
endforeach()

# `cmake --install`: the library archive, the public headers under include/velk (a program
# includes "velk.h" as it does in a source build, or <velk/velk.h>), a CMake package
# (find_package(Velk) gives velk::velk and velk::cp932) and a pkg-config file (velk).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELK_INSTALL_INCLUDE ${CMAKE_INSTALL_INCLUDEDIR}/velk)
set(VELK_INSTALL_PACKAGE ${CMAKE_INSTALL_LIBDIR}/cmake/Velk)
target_include_directories(velk INTERFACE $<INSTALL_INTERFACE:${VELK_INSTALL_INCLUDE}>
                                          $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

foreach(header ${VELK_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${header} DESTINATION ${VELK_INSTALL_INCLUDE}/${folder})
endforeach()

set_target_properties(velk_cp932 PROPERTIES EXPORT_NAME cp932)
install(TARGETS velk velk_cp932 EXPORT VelkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT VelkTargets NAMESPACE velk:: DESTINATION ${VELK_INSTALL_PACKAGE})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelkConfig.cmake INSTALL_DESTINATION ${VELK_INSTALL_PACKAGE})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VelkConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VelkConfigVersion.cmake
        DESTINATION ${VELK_INSTALL_PACKAGE})

# The static library needs its dependencies on every link line: they are required, not private.
set(VELK_PC_FOLDER ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELK_PC_TO_PREFIX /prefix/${VELK_PC_FOLDER} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velk.pc DESTINATION ${VELK_PC_FOLDER})

# The project's licence and the third-party notices, which every deliverable carries: LICENSE,
# THIRD-PARTY-NOTICES and the licence texts in LICENSES/.

set(TARVEL_LICENCE_FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)
file(GLOB TARVEL_LICENCE_TEXTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSES/*.txt)

# tarvel_copy_licence_files(<target> <folder>)
# Copies the licence and the notices into <folder> (a bundle's Contents/Resources, or the folder of a program)
# whenever <target> is built and one of them has changed. LICENSES/ is copied afresh each time, so that a text
# removed from the repository does not linger in a bundle.
function(tarvel_copy_licence_files target folder)
  set(outputs)
  foreach(file ${TARVEL_LICENCE_FILES})
    get_filename_component(name ${file} NAME)
    list(APPEND outputs ${folder}/${name})
  endforeach()
  foreach(file ${TARVEL_LICENCE_TEXTS})
    get_filename_component(name ${file} NAME)
    list(APPEND outputs ${folder}/LICENSES/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}/LICENSES
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/LICENSES
    COMMAND ${CMAKE_COMMAND} -E copy ${TARVEL_LICENCE_FILES} ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${TARVEL_LICENCE_TEXTS} ${folder}/LICENSES
    DEPENDS ${TARVEL_LICENCE_FILES} ${TARVEL_LICENCE_TEXTS}
    COMMENT "Copying the licence and the notices into ${folder}"
    VERBATIM)
  add_custom_target(${target}_licence_files DEPENDS ${outputs})
  add_dependencies(${target} ${target}_licence_files)
endfunction()

# tarvel_install_licence_files(<destination>)
# Installs the licence and the notices into <destination> (relative to the install prefix).
function(tarvel_install_licence_files destination)
  install(FILES ${TARVEL_LICENCE_FILES} DESTINATION ${destination})
  install(FILES ${TARVEL_LICENCE_TEXTS} DESTINATION ${destination}/LICENSES)
endfunction()

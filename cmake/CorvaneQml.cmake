# corvane_add_qml_files(<target> <folder> FILES <files...> [SINGLETONS <files...>])
# Adds the QML files of a subfolder to the QML module declared in the current folder, each at
# the module's root. Call it in the folder that calls qt_add_qml_module: the rules compiling QML
# depend on the module's generated type information, and Makefile generators only see that
# file's rule in the folder that declares it.
function(corvane_add_qml_files target folder)
  cmake_parse_arguments(ARG "" "" "FILES;SINGLETONS" ${ARGN})
  set(paths)
  foreach(file ${ARG_FILES})
    set_source_files_properties(${folder}/${file} PROPERTIES QT_RESOURCE_ALIAS ${file})
    list(APPEND paths ${folder}/${file})
  endforeach()
  foreach(file ${ARG_SINGLETONS})
    set_source_files_properties(${folder}/${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  qt_target_qml_sources(${target} QML_FILES ${paths})
endfunction()

# add_vst_plugin(NAME source...): a VST 2 plug-in library that exports only
# `main`, built from the given sources, the host binding and whatever the
# caller links in afterwards.
set(VST_PLUGIN_DIR ${CMAKE_CURRENT_LIST_DIR})

function(add_vst_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  target_link_libraries(${name} PRIVATE vst_binding)
  if(WIN32)
    # `main` at ordinal 1, C linkage, from the module-definition file; the
    # mingw runtime is linked in so no runtime DLL has to be found.
    target_sources(${name} PRIVATE ${VST_PLUGIN_DIR}/exports.def ${PROJECT_SOURCE_DIR}/binding/dll_main.cpp)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${VST_PLUGIN_DIR}/exports.map -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${VST_PLUGIN_DIR}/exports.map)
  endif()
endfunction()

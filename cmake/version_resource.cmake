# kwv_version_resource(TARGET DESCRIPTION): builds into a Windows program
# its version resource (what Explorer's Details tab and installers show):
# the project's version and the application's name, publisher and
# copyright, from the top-level CMakeLists.txt, in the Polish block
# (code page 1250).
set(KWV_VERSION_RC_IN ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(kwv_version_resource target description)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(DESCRIPTION "${description}")
  set(NAME ${name})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${KWV_VERSION_RC_IN} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

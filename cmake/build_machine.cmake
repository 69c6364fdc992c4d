# What a cross build takes from the build machine's own packages: sources
# or headers that it builds with the cross compiler.

# kwv_build_machine_path(VAR DEFAULT FILE PACKAGE WHAT): the folder VAR (a
# cache entry, DEFAULT unless named with -DVAR=) that holds WHAT, which
# Debian's package PACKAGE installs; stops when FILE is not in it.
function(kwv_build_machine_path var default file package what)
  set(${var} ${default} CACHE PATH "${what}, for a cross build")
  if(NOT EXISTS ${${var}}/${file})
    message(FATAL_ERROR "No ${what} in ${${var}}: install the package ${package}, or name them "
                        "with -D${var}=")
  endif()
endfunction()

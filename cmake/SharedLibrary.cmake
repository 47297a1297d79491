# vorlix_shared_library(<target> VERSION <version> SOVERSION <number> [EXPORT_MAP <file>])
#
# What every shared library of the tree has in common: its version and SONAME, no undefined symbol
# left for the loader to find (except under sanitizers, whose run-time only programs link), and
# optionally a version script that limits the dynamic symbol table.

include_guard(GLOBAL)

function(vorlix_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;SOVERSION;EXPORT_MAP" "")
  if(NOT arg_VERSION OR arg_SOVERSION STREQUAL "" OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorlix_shared_library(${target} VERSION <version> SOVERSION <number> "
                        "[EXPORT_MAP <file>])")
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${arg_VERSION} SOVERSION ${arg_SOVERSION})
  if(NOT VORLIX_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(arg_EXPORT_MAP)
    cmake_path(ABSOLUTE_PATH arg_EXPORT_MAP BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORT_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORT_MAP})
  endif()
endfunction()

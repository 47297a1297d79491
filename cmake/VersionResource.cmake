# vorlix_add_version_resource(<target>
#     STRING_TABLE <key> <name> <value> [<name> <value>...]
#     [STRING_TABLE <key> <name> <value> ...])
#
# Attaches a version resource to an executable or shared library: one string table per
# STRING_TABLE, keyed by eight hex digits (language and code page, e.g. "040904E4"), each with its
# named texts (e.g. FileVersion "1.0.1.0"). The texts land in the ELF section ".vorlix.version",
# which the class-library layer's GetFileVersionInfoW and VerQueryValueW read back from the file.
# Texts are CMake list items, so they cannot hold a semicolon.

include_guard(GLOBAL)

# A C++ UTF-16 literal of the text followed by a separate u"\0", so that no escape can run on into
# the next text.
function(_vorlix_utf16_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "u\"${text}\" u\"\\0\"" PARENT_SCOPE)
endfunction()

function(vorlix_add_version_resource target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vorlix_add_version_resource: no target ${target}")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "vorlix_add_version_resource: ${target} is a ${type}; "
                        "only a linked program or shared library can carry a version resource")
  endif()
  get_target_property(done ${target} VORLIX_VERSION_RESOURCE)
  if(done)
    message(FATAL_ERROR "vorlix_add_version_resource: ${target} already has a version resource")
  endif()

  set(entries "")
  set(table "")
  set(pending_name "")
  set(have_name FALSE)
  set(expect_key FALSE)
  set(count 0)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "STRING_TABLE")
      if(expect_key OR have_name)
        message(FATAL_ERROR "vorlix_add_version_resource: STRING_TABLE ${table} of ${target} "
                            "ends before its key or a value")
      endif()
      set(expect_key TRUE)
    elseif(expect_key)
      if(NOT arg MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
        message(FATAL_ERROR "vorlix_add_version_resource: string table key \"${arg}\" of ${target} "
                            "is not eight hex digits")
      endif()
      set(table "${arg}")
      set(expect_key FALSE)
    elseif(table STREQUAL "")
      message(FATAL_ERROR "vorlix_add_version_resource: \"${arg}\" of ${target} comes before STRING_TABLE")
    elseif(NOT have_name)
      if(arg STREQUAL "" OR arg MATCHES "\\\\")
        message(FATAL_ERROR "vorlix_add_version_resource: value name \"${arg}\" of ${target} "
                            "is empty or holds a backslash")
      endif()
      set(pending_name "${arg}")
      set(have_name TRUE)
    else()
      _vorlix_utf16_literal(key_literal "${table}")
      _vorlix_utf16_literal(name_literal "${pending_name}")
      _vorlix_utf16_literal(value_literal "${arg}")
      string(APPEND entries "    ${key_literal} ${name_literal} ${value_literal}\n")
      set(have_name FALSE)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(expect_key OR have_name OR count EQUAL 0)
    message(FATAL_ERROR "vorlix_add_version_resource: ${target} needs STRING_TABLE <key> "
                        "followed by <name> <value> pairs")
  endif()

  set(content "// Version resource of ${target}, written by vorlix_add_version_resource; do not edit.
// UTF-16 texts in triples (string table key, value name, value), each NUL-terminated; the
// array's own terminator is the empty table key that ends the list.
[[gnu::used, gnu::retain, gnu::section(\".vorlix.version\")]]
static const char16_t vorlixVersionResource[] =
${entries}    ;
")
  # Written only when it changes, so that an unchanged resource does not relink the target.
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp")
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${file}" "${content}")
  endif()
  target_sources(${target} PRIVATE "${file}")
  set_target_properties(${target} PROPERTIES VORLIX_VERSION_RESOURCE TRUE)
endfunction()

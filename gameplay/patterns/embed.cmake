# Level pattern documents: every gameplay/patterns/data/<name>.json becomes a header
# <build>/pattern_data/<name>_json.h holding `inline constexpr char <name>_json[]`, so the
# documents are part of the binary and an edited JSON file is re-embedded on the next build.
#
# The same file is the conversion script: run with -P and IN, OUT and NAME set.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" content)
  # The document is the file's text without the final line break that editors add.
  string(REGEX REPLACE "\r?\n$" "" content "${content}")
  string(FIND "${content}" ")pelko_json\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${IN} contains the raw-string delimiter )pelko_json\"")
  endif()
  file(WRITE "${OUT}"
    "// Generated from ${IN}; edit the JSON file, not this one.\n"
    "#pragma once\n"
    "inline constexpr char ${NAME}_json[] = R\"pelko_json(${content})pelko_json\";\n")
  return()
endif()

set(pelko_pattern_data_dir ${CMAKE_CURRENT_BINARY_DIR}/pattern_data)
file(GLOB pelko_pattern_json CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/data/*.json)
set(pelko_pattern_headers)
foreach(json ${pelko_pattern_json})
  get_filename_component(name ${json} NAME_WE)
  set(header ${pelko_pattern_data_dir}/${name}_json.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DIN=${json} -DOUT=${header} -DNAME=${name}
            -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    DEPENDS ${json} ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    COMMENT "Embedding level patterns ${name}.json"
    VERBATIM)
  list(APPEND pelko_pattern_headers ${header})
endforeach()
target_sources(pelko_gameplay PRIVATE ${pelko_pattern_headers})
target_include_directories(pelko_gameplay PRIVATE ${pelko_pattern_data_dir})
# Also for builds that skip the dependency scan (make <target>/fast).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pattern_documents.cpp PROPERTIES
  OBJECT_DEPENDS "${pelko_pattern_headers}")

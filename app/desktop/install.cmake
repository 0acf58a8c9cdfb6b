# Runs at install time: the desktop entry names the installed binary by its full path, which is
# only known once the prefix is (cmake --install --prefix may differ from the configured one).
set(bin "${CMAKE_INSTALL_PREFIX}/${PELKO_BINDIR}/pelko-jump")
if(NOT IS_ABSOLUTE "${bin}")
  get_filename_component(bin "${bin}" ABSOLUTE)
endif()
# Desktop-entry quoting: the path in double quotes, with " ` $ and \ escaped.
string(REPLACE "\\" "\\\\" quoted "${bin}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
set(PELKO_EXEC "\"${quoted}\"")
configure_file("${PELKO_DESKTOP_IN}" "${PELKO_DESKTOP_STAGE}/pelko-jump.desktop" @ONLY)
file(INSTALL "${PELKO_DESKTOP_STAGE}/pelko-jump.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${PELKO_DATADIR}/applications")

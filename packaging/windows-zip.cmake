# The Windows zip: cpack -G ZIP in the cross-build (build-windows/) makes
# ravlo-VERSION-win64.zip, one folder of that name holding both programs,
# the bridge board's firmware to flash (firmware/ravlo-bridge.hex), the
# manual as plain text, the README and the Windows guide, the licence and
# the example programs.
install(TARGETS ravlo ravlo-sim RUNTIME DESTINATION .)

# The manual page as text, rendered by groff, without the overstrikes a
# terminal's pager takes: Notepad shows it as it is.
find_program(RAVLO_GROFF groff REQUIRED)
set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/ravlo-manual.txt)
add_custom_command(OUTPUT ${manual_text}
                   COMMAND ${RAVLO_GROFF} -man -Tutf8 -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/doc/ravlo.1 > ${manual_text}
                   DEPENDS doc/ravlo.1 VERBATIM)
add_custom_target(manual ALL DEPENDS ${manual_text})
install(FILES ${manual_text} DESTINATION .)
install(FILES README.md LICENSE doc/windows.md DESTINATION .)
install(DIRECTORY examples/ DESTINATION examples FILES_MATCHING PATTERN "*.bas")

set(CPACK_PACKAGE_NAME ravlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ravlo-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# kelvoran_install_man_pages(PAGE...): installs manual pages into
# share/man/man1 with every @PREFIX@ replaced by the prefix they are
# installed under, known only at install time (`cmake --install --prefix`
# included), so that a page names the paths of its own install.
function(kelvoran_install_man_pages)
  foreach(page IN LISTS ARGN)
    get_filename_component(source ${page} ABSOLUTE)
    get_filename_component(name ${page} NAME)
    set(filled ${CMAKE_CURRENT_BINARY_DIR}/man-installed/${name})
    install(CODE "
      file(READ [[${source}]] text)
      string(REPLACE @PREFIX@ \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
      file(WRITE [[${filled}]] \"\${text}\")")
    install(FILES ${filled} DESTINATION share/man/man1)
  endforeach()
endfunction()

# kelvoran_install_man_pages(PAGE...): installs manual pages into
# share/man/man1 with every @PREFIX@ replaced by the prefix they are
# installed under, known only at install time (`cmake --install --prefix`
# included), so that a page names the paths of its own install. The filled
# page is written straight to its destination: an install by another user
# (sudo) leaves nothing of its own in the build tree.
function(kelvoran_install_man_pages)
  foreach(page IN LISTS ARGN)
    get_filename_component(source ${page} ABSOLUTE)
    get_filename_component(name ${page} NAME)
    install(CODE "
      file(READ [[${source}]] text)
      string(REPLACE @PREFIX@ \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
      set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1/${name}\")
      message(STATUS \"Installing: \${page}\")
      file(WRITE \"\${page}\" \"\${text}\")
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${page}\")")
  endforeach()
endfunction()

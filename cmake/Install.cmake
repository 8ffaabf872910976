# What `cmake --install` puts under the prefix. The program finds its language files and issue
# descriptions in ../share/kestrova beside bin/, so the layout is fixed: bin/ and share/.
find_program(GZIP_PROGRAM gzip REQUIRED)

install(TARGETS kestrova-update RUNTIME DESTINATION bin)
install(DIRECTORY resources/lang resources/errors DESTINATION share/kestrova)

# Manual pages and the changelog are installed compressed, as Debian wants them.
set(kestrova_docs ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/changelog.in ${kestrova_docs}/changelog @ONLY)
set(kestrova_gz)
foreach(doc kestrova.1 kestrova-update.1 changelog)
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${doc})
    set(src ${PROJECT_SOURCE_DIR}/packaging/${doc})
  else()
    set(src ${kestrova_docs}/${doc})
  endif()
  add_custom_command(OUTPUT ${kestrova_docs}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${src} > ${kestrova_docs}/${doc}.gz
    DEPENDS ${src})
  list(APPEND kestrova_gz ${kestrova_docs}/${doc}.gz)
endforeach()
add_custom_target(kestrova_docs ALL DEPENDS ${kestrova_gz})
install(FILES ${kestrova_docs}/kestrova-update.1.gz DESTINATION share/man/man1)
install(FILES ${kestrova_docs}/changelog.gz packaging/copyright DESTINATION share/doc/kestrova)

if(KESTROVA_GUI)
  install(TARGETS kestrova RUNTIME DESTINATION bin)
  install(FILES ${kestrova_docs}/kestrova.1.gz DESTINATION share/man/man1)
  install(FILES packaging/kestrova.desktop DESTINATION share/applications)
  install(FILES ${KESTROVA_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size IN LISTS KESTROVA_ICON_SIZES)
    install(FILES ${KESTROVA_ICON_DIR}/${size}x${size}/apps/kestrova.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

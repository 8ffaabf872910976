# The XPath 3.1 / XQuery helper: a Java class driving Saxon-HE, compiled into a jar beside the
# executables when a Java compiler and Saxon are there at build time. Without them the program
# runs the installed source through Java's source launcher.
set(KESTROVA_SAXON_JAR /usr/share/java/Saxon-HE.jar CACHE FILEPATH "Saxon-HE jar to compile the XQuery helper against")
set(kestrova_query_server_src ${PROJECT_SOURCE_DIR}/html/java/KestrovaQueryServer.java)
set(kestrova_query_server_jar ${CMAKE_BINARY_DIR}/kestrova-query-server.jar)
find_program(KESTROVA_JAVAC javac)
find_program(KESTROVA_JAR jar)
target_compile_definitions(kestrova_html PRIVATE KESTROVA_QUERY_SERVER_SOURCE="${kestrova_query_server_src}")
if(KESTROVA_JAVAC AND KESTROVA_JAR AND EXISTS ${KESTROVA_SAXON_JAR})
  set(classes ${CMAKE_BINARY_DIR}/query-server-classes)
  add_custom_command(OUTPUT ${kestrova_query_server_jar}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${KESTROVA_JAVAC} -nowarn --release 11 -cp ${KESTROVA_SAXON_JAR} -d ${classes} ${kestrova_query_server_src}
    COMMAND ${KESTROVA_JAR} cf ${kestrova_query_server_jar} -C ${classes} .
    DEPENDS ${kestrova_query_server_src}
    COMMENT "Compiling the XQuery helper")
  add_custom_target(kestrova_query_server ALL DEPENDS ${kestrova_query_server_jar})
  add_dependencies(kestrova_html kestrova_query_server)
  target_compile_definitions(kestrova_html PRIVATE KESTROVA_QUERY_SERVER_JAR="${kestrova_query_server_jar}")
  install(FILES ${kestrova_query_server_jar} DESTINATION share/kestrova)
else()
  message(STATUS "No javac/jar or Saxon-HE: the XQuery helper runs from its source")
endif()
install(FILES ${kestrova_query_server_src} DESTINATION share/kestrova)

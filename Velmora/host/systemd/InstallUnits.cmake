# Run by cmake --install: writes the units with the paths of the prefix they are
# installed under, then installs them with the socket unit, and the app's group.
set(VELMORA_COMMAND "${CMAKE_INSTALL_PREFIX}/bin/velmora")
set(VELMORA_DOC "${CMAKE_INSTALL_PREFIX}/share/doc/brimvale/README.md")
foreach(unit velmora.service velmora@.service)
  configure_file("${velmora_units_source}/${unit}.in" "${velmora_units_staging}/${unit}" @ONLY)
endforeach()
file(INSTALL "${velmora_units_source}/velmora.socket" "${velmora_units_staging}/velmora.service"
     "${velmora_units_staging}/velmora@.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${velmora_units_source}/brimvale.conf" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d")

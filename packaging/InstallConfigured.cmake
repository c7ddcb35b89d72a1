# Runs at install time (install(SCRIPT)), when the prefix is final: writes the
# systemd units and the thumbnailer with the program folder under it, and puts the machine's
# SERVER.INI where dpkg keeps a configuration file across upgrades (/etc for
# the package's /usr), read through a link in the program folder. Needs
# LQ_DEPLOY_DIR, LQ_WORK_DIR, LQ_SERVER_INI, LQ_THUMBNAILER_IN and LQ_INSTALL_PROGRAM_DIR from the
# install(CODE) before it.
set(LQ_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/${LQ_INSTALL_PROGRAM_DIR}")
foreach(_unit "ofdservice.service;lib/systemd/user" "ofdservice@.service;lib/systemd/system")
  list(GET _unit 0 _name)
  list(GET _unit 1 _folder)
  file(READ "${LQ_DEPLOY_DIR}/systemd/${_name}.in" _text)
  string(CONFIGURE "${_text}" _text @ONLY)
  file(WRITE "${LQ_WORK_DIR}/${_name}" "${_text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_folder}" TYPE FILE
       FILES "${LQ_WORK_DIR}/${_name}")
endforeach()

# File managers run the thumbnailer by its full path.
file(READ "${LQ_THUMBNAILER_IN}" _text)
string(CONFIGURE "${_text}" _text @ONLY)
file(WRITE "${LQ_WORK_DIR}/lqreader.thumbnailer" "${_text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/thumbnailers" TYPE FILE
     FILES "${LQ_WORK_DIR}/lqreader.thumbnailer")

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(_etc /etc/lqreader)
else()
  set(_etc "${CMAKE_INSTALL_PREFIX}/etc/lqreader")
endif()
file(INSTALL DESTINATION "${_etc}" TYPE FILE FILES "${LQ_SERVER_INI}")
file(REMOVE "${LQ_WORK_DIR}/SERVER.INI")
file(CREATE_LINK "${_etc}/SERVER.INI" "${LQ_WORK_DIR}/SERVER.INI" SYMBOLIC)
file(INSTALL DESTINATION "${LQ_PROGRAM_DIR}" TYPE FILE FILES "${LQ_WORK_DIR}/SERVER.INI")

# Runs at install time (install(SCRIPT)): writes the systemd units with the
# program folder under the final prefix and installs them. Needs LQ_DEPLOY_DIR,
# LQ_UNIT_WORK_DIR and LQ_INSTALL_PROGRAM_DIR from the install(CODE) before it.
set(LQ_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/${LQ_INSTALL_PROGRAM_DIR}")
foreach(_unit "ofdservice.service;lib/systemd/user" "ofdservice@.service;lib/systemd/system")
  list(GET _unit 0 _name)
  list(GET _unit 1 _folder)
  file(READ "${LQ_DEPLOY_DIR}/systemd/${_name}.in" _text)
  string(CONFIGURE "${_text}" _text @ONLY)
  file(WRITE "${LQ_UNIT_WORK_DIR}/${_name}" "${_text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_folder}" TYPE FILE
       FILES "${LQ_UNIT_WORK_DIR}/${_name}")
endforeach()

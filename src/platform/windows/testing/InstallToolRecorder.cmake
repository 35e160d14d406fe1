# Puts the recording program where the Wine prefix's system directory has netsh.exe,
# route.exe and PowerShell. Run by CTest: cmake -DRECORDER=... -DSYSTEM32=... -P this.
foreach(tool netsh.exe route.exe WindowsPowerShell/v1.0/powershell.exe)
  get_filename_component(folder ${SYSTEM32}/${tool} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${RECORDER} ${SYSTEM32}/${tool})
endforeach()

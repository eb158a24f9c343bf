# Gives a test binary fresh private folders: the suite folder, XDG folders and
# a runtime folder with mode 0700 (Qt refuses anything looser).
file(REMOVE_RECURSE ${SCRATCH})
foreach(sub home data config)
  file(MAKE_DIRECTORY ${SCRATCH}/${sub})
endforeach()
file(MAKE_DIRECTORY ${SCRATCH}/run)
file(CHMOD ${SCRATCH}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

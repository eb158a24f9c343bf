# Configures the probe project twice: a clean core passes, a core target that
# reaches Qt fails with a message naming the target and the chain.
foreach(case clean linked)
  set(work ${WORK}/${case})
  file(REMOVE_RECURSE ${work})
  set(link OFF)
  if(case STREQUAL "linked")
    set(link ON)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${VANTREL_CMAKE_DIR}/tests/qt_check -B ${work}
            -DVANTREL_CMAKE_DIR=${VANTREL_CMAKE_DIR} -DPROBE_LINK_QT=${link}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "clean" AND NOT result EQUAL 0)
    message(FATAL_ERROR "a core target without Qt was refused:\n${output}")
  endif()
  if(case STREQUAL "linked")
    if(result EQUAL 0)
      message(FATAL_ERROR "a core target linking Qt was accepted")
    endif()
    # CMake wraps long messages; compare with the line breaks folded.
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    if(NOT flat MATCHES "Core target 'probe_middle' links Qt \\(probe_middle -> probe_ui -> Qt6::Core\\)")
      message(FATAL_ERROR "unexpected message:\n${output}")
    endif()
  endif()
endforeach()

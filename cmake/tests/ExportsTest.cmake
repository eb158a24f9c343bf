# Fails unless the shared library LIBRARY defines exactly the dynamic symbols
# in EXPECTED (a ;-list), as `nm -D --defined-only` shows them.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND found ${name})
endforeach()
list(SORT found)
list(SORT EXPECTED)
if(NOT "${found}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${LIBRARY} exports [${found}], expected [${EXPECTED}]")
endif()

# cmake -DGROFF=groff -DINPUT=tally.1 -DOUTPUT=TALLY.1.TXT -P manual-text.cmake
# The manual page as plain ASCII text (no overstrikes, no escapes) whose lines
# end in CR LF, for Windows.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${INPUT}
  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "formatting ${INPUT} failed: ${errors}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

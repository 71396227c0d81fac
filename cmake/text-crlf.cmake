# cmake -DINPUT=file -DOUTPUT=file.txt -P text-crlf.cmake
# A text file with its lines ended by CR LF, which every Notepad reads.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

# Writes OUTPUT: a C++ file defining CurrentVersionDate as the current date
# and time (run by tarnivo_add_build_date at build time).
string(TIMESTAMP Now "%Y/%m/%d %H:%M:%S")
file(WRITE "${OUTPUT}"
  "// Generated at build time; see cmake/TarnivoBuildDate.cmake.\n"
  "extern const char CurrentVersionDate[];\n"
  "const char CurrentVersionDate[] = \"${Now}\";\n")

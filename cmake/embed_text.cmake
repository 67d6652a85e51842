# Turns a text file into a C++ source defining `const char* const <name>` holding it.
file(READ ${IN} CONTENT)
set(DELIM "__LWK_TEXT__")
file(WRITE ${OUT} "// Generated from schema.sql; edit that file instead.\nnamespace db { extern const char* const SCHEMA_SQL; const char* const SCHEMA_SQL = R\"${DELIM}(${CONTENT})${DELIM}\"; }\n")
